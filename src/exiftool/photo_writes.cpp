#include "exiftool/photo_writes.h"

#include "util/decimal.h"

#include <charconv>
#include <optional>
#include <set>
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
  auto read = TRY(load_read_values(db, photo_id));
  const ReadValues* known = read ? &*read : nullptr;
  bool sidecar_exists = !direct && file_metadata_readable(sidecar_path(photo.path));
  auto plan = plan_photo_save(photo, direct, sidecar_exists, known);
  bool wrote = !plan.runs.empty();
  if (wrote) remove_stale_exiftool_temp(direct ? fs::path(photo.path) : sidecar_path(photo.path));
  for (auto& args : plan.runs) TRY_VOID(run_exiftool_owned(std::move(args)));
  if (wrote) TRY_VOID(store_read_values(db, photo_id, values_after_save(photo, known, direct, sidecar_exists)));
  auto clean = TRY(db.prepare("UPDATE photos SET dirty = 0 WHERE id = ?1"));
  return clean.bind(1, photo_id).run();
}

// The read values describe what the target holds: the photo alone for a direct save, the photo
// with its existing sidecar laid over it for a sidecar save.
bool describes_target(const ReadValues& read, bool direct, bool sidecar_exists) {
  return direct ? !read.from_sidecar : read.from_sidecar && sidecar_exists;
}

bool fields_differ(const Photo& photo, const Photo& read) {
  for (const auto& field : editable_members()) {
    bool differs = std::visit(
        [&](auto member) { return (photo.*member).has_value() && photo.*member != read.*member; }, field.member);
    if (differs) return true;
  }
  return false;
}

std::set<std::string> folded_names(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (std::string name : names) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out.insert(std::move(name));
  }
  return out;
}

// The photo's sidecar values laid over the photo's own; the photo file alone when there is no
// sidecar or it holds no XMP. A photo that cannot be read beside a sidecar is read from the
// sidecar alone.
Result<PhotoMeta> read_photo_meta(const fs::path& photo, const std::optional<fs::path>& sidecar) {
  auto records = read_metadata_batch({photo});
  if (!sidecar) {
    if (!records) return fail(records.error());
    if (records->empty()) return fail(fmt("exiftool returned nothing for {}", photo.string()));
    return std::move(records->front());
  }
  if (!records || records->empty()) {
    auto alone = TRY(read_metadata_batch({*sidecar}));
    if (alone.empty()) return fail(fmt("exiftool returned nothing for {}", sidecar->string()));
    alone.front().from_sidecar = true;
    return std::move(alone.front());
  }
  auto over = TRY(read_sidecar_batch({*sidecar}));
  PhotoMeta meta = std::move(records->front());
  if (!over.empty() && over.front()) lay_sidecar_over(meta, *over.front());  // else it holds no XMP
  return meta;
}

// The keywords of a "-j -XMP-dc:Subject" run: those of its first element.
std::vector<std::string> keywords_from_subject(std::string_view standard_output) {
  auto lists = subject_keyword_lists(standard_output, false);
  return lists.empty() ? std::vector<std::string>() : std::move(lists.front());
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

std::vector<std::string> field_write_args(const Photo& p, bool direct, const Photo* unchanged_from) {
  std::vector<std::string> args;
  auto wanted = [&](auto member) {
    return (p.*member).has_value() && !(unchanged_from && unchanged_from->*member == p.*member);
  };
  auto text = [&](std::string_view tag, std::optional<std::string> Photo::*member) {
    if (wanted(member)) args.push_back(tag_arg(tag, *(p.*member)));
  };
  auto real = [&](std::string_view tag, std::optional<double> Photo::*member) {
    if (wanted(member)) args.push_back(tag_arg(tag, format_plain_double(*(p.*member))));
  };
  auto integer = [&](std::string_view tag, std::optional<int64_t> Photo::*member) {
    if (wanted(member)) args.push_back(tag_arg(tag, std::to_string(*(p.*member))));
  };
  text("LensModel", &Photo::lens);
  real("FocalLength", &Photo::focal_length);
  real("FNumber", &Photo::aperture);
  real("ExposureTime", &Photo::shutter_speed);
  integer("ISO", &Photo::iso);
  text("Copyright", &Photo::copyright);
  text("Artist", &Photo::artist);
  // EXIF keeps coordinates unsigned with a separate hemisphere letter, and ExifTool does not set
  // it from a signed value: without it a direct save would turn south into north (and west into
  // east) or keep the camera's old letter. XMP sidecars hold signed values and need none.
  auto coordinate = [&](std::string_view tag, std::optional<double> Photo::*member, const char* negative,
                        const char* positive) {
    if (!wanted(member)) return;
    real(tag, member);
    if (direct) args.push_back(tag_arg(fmt("{}Ref", tag), *(p.*member) < 0 ? negative : positive));
  };
  coordinate("GPSLatitude", &Photo::gps_lat, "S", "N");
  coordinate("GPSLongitude", &Photo::gps_lon, "W", "E");
  text("DateTimeOriginal", &Photo::date_taken);
  text("Title", &Photo::title);
  text("Description", &Photo::caption);
  integer("Rating", &Photo::rating);
  text("Label", &Photo::color_label);
  return args;
}

ReadValues read_values_of(const PhotoMeta& meta) {
  ReadValues values;
  values.from_sidecar = meta.from_sidecar;
  Photo& f = values.fields;
  f.lens = meta.lens;
  f.focal_length = meta.focal_length;
  f.aperture = meta.aperture;
  f.shutter_speed = meta.shutter_speed;
  f.iso = meta.iso;
  f.copyright = meta.copyright;
  f.artist = meta.artist;
  f.gps_lat = meta.gps_lat;
  f.gps_lon = meta.gps_lon;
  f.date_taken = meta.date_taken;
  f.title = meta.title;
  f.caption = meta.caption;
  f.rating = meta.rating;
  f.color_label = meta.color_label;
  values.keywords = meta.keywords;
  return values;
}

bool same_keywords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return folded_names(a) == folded_names(b);
}

SavePlan plan_photo_save(const Photo& photo, bool direct, bool sidecar_exists, const ReadValues* read) {
  SavePlan plan;
  const Photo* unchanged_from = nullptr;
  bool write_keywords = true;
  if (read) {
    bool keywords_changed = !read->keywords || !same_keywords(photo.keywords, *read->keywords);
    if (!keywords_changed && !fields_differ(photo, read->fields)) return plan;
    if (describes_target(*read, direct, sidecar_exists)) {
      unchanged_from = &read->fields;
      write_keywords = keywords_changed;
    }
  }
  fs::path target = direct ? fs::path(photo.path) : sidecar_path(photo.path);
  auto fields = field_write_args(photo, direct, unchanged_from);
  if (!direct && !sidecar_exists) plan.runs.push_back(create_sidecar_args(photo));
  if (!fields.empty()) plan.runs.push_back(run_args(direct, std::move(fields), target));
  if (!write_keywords) return plan;
  plan.runs.push_back(run_args(direct, {"-XMP-dc:Subject="}, target));
  if (!photo.keywords.empty()) {
    std::vector<std::string> adds;
    for (const auto& keyword : photo.keywords) adds.push_back(fmt("-{}+={}", "XMP-dc:Subject", keyword));
    plan.runs.push_back(run_args(direct, std::move(adds), target));
  }
  return plan;
}

ReadValues values_after_save(const Photo& photo, const ReadValues* read, bool direct, bool sidecar_existed) {
  ReadValues after;
  after.from_sidecar = !direct;
  bool known = read && describes_target(*read, direct, sidecar_existed);
  for (const auto& field : editable_members()) {
    std::visit(
        [&](auto member) {
          after.fields.*member = (photo.*member).has_value() ? photo.*member
                                 : known                     ? read->fields.*member
                                                             : std::nullopt;
        },
        field.member);
  }
  after.keywords = photo.keywords;
  return after;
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
  std::optional<fs::path> sidecar;
  if (!direct) {
    fs::path candidate = sidecar_path(path);
    if (file_metadata_readable(candidate)) sidecar = std::move(candidate);
  }
  PhotoMeta meta = TRY(read_photo_meta(path, sidecar));

  // The keywords of the sidecar when it was read: a save into it may have emptied them.
  fs::path keyword_source = sidecar && meta.from_sidecar ? *sidecar : fs::path(path);
  auto subject_output = TRY(read_exiftool_output({"-j", "-XMP-dc:Subject", exiftool_path_arg(keyword_source)}));
  TRY(parse_exiftool_output(subject_output));  // a JSON array, or the reader's message
  meta.keywords = keywords_from_subject(subject_output);

  auto update = TRY(db.prepare(
      "UPDATE photos SET make = ?1, model = ?2, lens = ?3, date_taken = ?4, gps_lat = ?5, gps_lon = ?6,\n"
      "         aperture = ?7, shutter_speed = ?8, iso = ?9, focal_length = ?10, width = ?11, height = ?12,\n"
      "         copyright = ?13, artist = ?14, title = ?15, caption = ?16, rating = ?17, color_label = ?18,\n"
      "         raw_exif_json = ?19, place = NULL, dirty = 0, read_values = ?21 WHERE id = ?20"));
  update.bind(1, meta.make).bind(2, meta.model).bind(3, meta.lens).bind(4, meta.date_taken);
  update.bind(5, meta.gps_lat).bind(6, meta.gps_lon).bind(7, meta.aperture).bind(8, meta.shutter_speed);
  update.bind(9, meta.iso).bind(10, meta.focal_length).bind(11, meta.width).bind(12, meta.height);
  update.bind(13, meta.copyright).bind(14, meta.artist).bind(15, meta.title).bind(16, meta.caption);
  update.bind(17, meta.rating).bind(18, meta.color_label).bind(19, meta.raw_exif_json).bind(20, photo_id);
  update.bind(21, read_values_json(read_values_of(meta)));
  TRY_VOID(update.run());
  return replace_photo_keywords(db, photo_id, meta.keywords);
}
