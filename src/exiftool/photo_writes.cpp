#include "exiftool/photo_writes.h"

#include "util/decimal.h"

#include <charconv>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "catalog/keywords.h"
#include "exiftool/metadata.h"
#include "exiftool/runner.h"
#include "util/format.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool file_metadata_readable(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

std::string tag_arg(std::string_view tag, std::string_view value) { return fmt("-{}={}", tag, value); }

std::vector<std::string> run_args(bool direct, std::vector<std::string> middle, const fs::path& target) {
  std::vector<std::string> args;
  args.reserve(middle.size() + 2);
  if (!direct) args.emplace_back("-overwrite_original");
  for (auto& a : middle) args.push_back(std::move(a));
  args.push_back(exiftool_path_arg(target));
  return args;
}

std::vector<std::string> create_sidecar_args(const Photo& photo) {
  return {"-o", exiftool_path_arg(sidecar_path(photo.path)), exiftool_path_arg(photo.path)};
}

std::string failure_filename(Db& db, int64_t photo_id) {
  auto stmt = db.prepare("SELECT filename FROM photos WHERE id = ?1");
  if (stmt) {
    stmt->bind(1, photo_id);
    auto name = query_row(*stmt, [](Stmt& row) { return row.text(0); });
    if (name) return *name;
  }
  return fmt("photo #{}", std::to_string(photo_id));
}

Status save_one(Db& db, int64_t photo_id, bool direct) {
  Photo photo = TRY(load_photo(db, photo_id));
  bool sidecar_exists = !direct && file_metadata_readable(sidecar_path(photo.path));
  remove_stale_exiftool_temp(direct ? fs::path(photo.path) : sidecar_path(photo.path));
  for (auto& args : plan_photo_save(photo, direct, sidecar_exists).runs) TRY_VOID(run_exiftool_owned(std::move(args)));
  auto clean = TRY(db.prepare("UPDATE photos SET dirty = 0 WHERE id = ?1"));
  return clean.bind(1, photo_id).run();
}

// The "Subject" entries of the first object of ExifTool's JSON output, each as its text.
// ExifTool leaves every value that looks like a number unquoted (and writes true/false bare), so
// a keyword such as 2024 or 1e3 arrives as a JSON number; it is kept by its literal text, which
// only a streaming parse still sees. Nested arrays or objects inside the list are skipped.
class SubjectSax {
 public:
  std::vector<std::string> names;

  bool null() { return scalar(std::nullopt); }
  bool boolean(bool v) { return scalar(std::string(v ? "true" : "false")); }
  // The parser gives signed integers only for texts with a minus sign, so a signed 0 was "-0".
  bool number_integer(json::number_integer_t v) { return scalar(v == 0 ? "-0" : std::to_string(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(std::to_string(v)); }
  bool number_float(json::number_float_t, const std::string& text) { return scalar(text); }
  bool string(std::string& v) { return scalar(std::move(v)); }
  bool binary(json::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) {
    if (subject_value_ && depth_ == 2) {
      subject_value_ = false;
      in_list_ = true;
      names.clear();
    }
    return open();
  }
  bool key(std::string& k) {
    if (depth_ == 2 && element_ == 0) subject_value_ = k == "Subject";
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool scalar(std::optional<std::string> text) {
    if (subject_value_ && depth_ == 2) {
      subject_value_ = false;
      names.clear();
      if (text) names.push_back(std::move(*text));
    } else if (in_list_ && depth_ == 3 && text) {
      names.push_back(std::move(*text));
    }
    return true;
  }
  bool open() {
    if (subject_value_ && depth_ == 2) {  // an object as the value: no keywords
      subject_value_ = false;
      names.clear();
    }
    if (++depth_ == 2) ++element_;
    return true;
  }
  bool close() {
    if (depth_-- == 3) in_list_ = false;
    return true;
  }

  int depth_ = 0;
  int element_ = -1;
  bool subject_value_ = false;
  bool in_list_ = false;
};

std::vector<std::string> keywords_from_subject(std::string_view standard_output) {
  SubjectSax sax;
  json::sax_parse(utf8_lossy(standard_output), &sax);
  return std::move(sax.names);
}

}  // namespace

bool is_direct_write_mode(Db& db) {
  auto stmt = db.prepare("SELECT value FROM app_settings WHERE key = 'write_mode'");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto value = stmt->optional_text(0);
  return value && *value && **value == "direct";
}

fs::path sidecar_path(const fs::path& photo) {
  fs::path out = photo;
  out.replace_extension("xmp");
  return out;
}

std::vector<std::string> field_write_args(const Photo& p, bool direct) {
  std::vector<std::string> args;
  auto text = [&](std::string_view tag, const std::optional<std::string>& v) {
    if (v) args.push_back(tag_arg(tag, *v));
  };
  auto real = [&](std::string_view tag, const std::optional<double>& v) {
    if (v) args.push_back(tag_arg(tag, format_plain_double(*v)));
  };
  auto integer = [&](std::string_view tag, const std::optional<int64_t>& v) {
    if (v) args.push_back(tag_arg(tag, std::to_string(*v)));
  };
  text("LensModel", p.lens);
  real("FocalLength", p.focal_length);
  real("FNumber", p.aperture);
  real("ExposureTime", p.shutter_speed);
  integer("ISO", p.iso);
  text("Copyright", p.copyright);
  text("Artist", p.artist);
  // EXIF keeps coordinates unsigned with a separate hemisphere letter, and ExifTool does not set
  // it from a signed value: without it a direct save would turn south into north (and west into
  // east) or keep the camera's old letter. XMP sidecars hold signed values and need none.
  auto coordinate = [&](std::string_view tag, const std::optional<double>& v, const char* negative,
                        const char* positive) {
    if (!v) return;
    real(tag, v);
    if (direct) args.push_back(tag_arg(fmt("{}Ref", tag), *v < 0 ? negative : positive));
  };
  coordinate("GPSLatitude", p.gps_lat, "S", "N");
  coordinate("GPSLongitude", p.gps_lon, "W", "E");
  text("DateTimeOriginal", p.date_taken);
  text("Title", p.title);
  text("Description", p.caption);
  integer("Rating", p.rating);
  text("Label", p.color_label);
  return args;
}

SavePlan plan_photo_save(const Photo& photo, bool direct, bool sidecar_exists) {
  SavePlan plan;
  fs::path target = direct ? fs::path(photo.path) : sidecar_path(photo.path);
  auto fields = field_write_args(photo, direct);
  if (!direct && !sidecar_exists) plan.runs.push_back(create_sidecar_args(photo));
  if (!fields.empty()) plan.runs.push_back(run_args(direct, std::move(fields), target));
  plan.runs.push_back(run_args(direct, {"-XMP-dc:Subject="}, target));
  if (!photo.keywords.empty()) {
    std::vector<std::string> adds;
    for (const auto& keyword : photo.keywords) adds.push_back(fmt("-{}+={}", "XMP-dc:Subject", keyword));
    plan.runs.push_back(run_args(direct, std::move(adds), target));
  }
  return plan;
}

SaveResult write_photos_to_files(Db& db, const std::vector<int64_t>& photo_ids, bool direct) {
  SaveResult result;
  for (int64_t id : photo_ids) {
    auto saved = save_one(db, id, direct);
    if (saved) {
      ++result.updated;
    } else {
      result.failures.push_back({id, failure_filename(db, id), saved.error()});
    }
  }
  return result;
}

Status reload_photo_from_file(Db& db, int64_t photo_id, bool direct) {
  std::string path;
  {
    // Only a missing row is "not found"; a failing statement is the catalog's own error.
    auto stmt = TRY(db.prepare("SELECT path FROM photos WHERE id = ?1"));
    stmt.bind(1, photo_id);
    if (!TRY(stmt.step())) return fail(std::string("Photo not found"));
    path = TRY(stmt.text(0));
  }
  fs::path source = path;
  if (!direct) {
    fs::path sidecar = sidecar_path(path);
    if (file_metadata_readable(sidecar)) source = sidecar;
  }

  auto records = TRY(read_metadata_batch({source}));
  if (records.empty()) return fail(fmt("exiftool returned nothing for {}", source.string()));
  const PhotoMeta& meta = records.front();

  auto subject_output = TRY(read_exiftool_output({"-j", "-XMP-dc:Subject", exiftool_path_arg(source)}));
  TRY(parse_exiftool_output(subject_output));  // a JSON array, or the reader's message
  auto keywords = keywords_from_subject(subject_output);

  auto update = TRY(db.prepare(
      "UPDATE photos SET make = ?1, model = ?2, lens = ?3, date_taken = ?4, gps_lat = ?5, gps_lon = ?6,\n"
      "         aperture = ?7, shutter_speed = ?8, iso = ?9, focal_length = ?10, width = ?11, height = ?12,\n"
      "         copyright = ?13, artist = ?14, title = ?15, caption = ?16, rating = ?17, color_label = ?18,\n"
      "         raw_exif_json = ?19, place = NULL, dirty = 0 WHERE id = ?20"));
  update.bind(1, meta.make).bind(2, meta.model).bind(3, meta.lens).bind(4, meta.date_taken);
  update.bind(5, meta.gps_lat).bind(6, meta.gps_lon).bind(7, meta.aperture).bind(8, meta.shutter_speed);
  update.bind(9, meta.iso).bind(10, meta.focal_length).bind(11, meta.width).bind(12, meta.height);
  update.bind(13, meta.copyright).bind(14, meta.artist).bind(15, meta.title).bind(16, meta.caption);
  update.bind(17, meta.rating).bind(18, meta.color_label).bind(19, meta.raw_exif_json).bind(20, photo_id);
  TRY_VOID(update.run());
  return replace_photo_keywords(db, photo_id, keywords);
}
