#include "exiftool/photo_writes.h"

#include "util/decimal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "catalog/keywords.h"
#include "catalog/photo_fields.h"
#include "exiftool/batch.h"
#include "exiftool/metadata.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "lib/export_leftovers.h"
#include "util/files.h"
#include "util/format.h"
#include "util/unicode.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool file_metadata_readable(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

std::string tag_arg(std::string_view tag, std::string_view value) { return fmt("-{}={}", tag, value); }

std::string value_text(const std::string& text) { return text; }
std::string value_text(double value) { return format_plain_double(value); }
std::string value_text(int64_t value) { return std::to_string(value); }

// The hemisphere letters of a coordinate tag, for a negative and a positive value. EXIF keeps
// coordinates unsigned with a separate hemisphere letter, and ExifTool does not set it from a
// signed value: without it a direct save would turn south into north (and west into east) or
// keep the camera's old letter. XMP sidecars hold signed values and need none.
std::optional<std::pair<const char*, const char*>> hemisphere_letters(std::string_view tag) {
  if (tag == "GPSLatitude") return std::pair("S", "N");
  if (tag == "GPSLongitude") return std::pair("W", "E");
  return std::nullopt;
}

std::vector<std::string> run_args(bool overwrite_original, std::vector<std::string> middle, const fs::path& target) {
  std::vector<std::string> args;
  args.reserve(middle.size() + 2);
  if (overwrite_original) args.emplace_back("-overwrite_original");
  for (auto& a : middle) args.push_back(std::move(a));
  args.push_back(exiftool_path_arg(target));
  return args;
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

// Numbers go through EXIF rationals and back: equal up to what those keep.
bool same_value(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return a == b;
  return std::abs(*a - *b) <= 1e-7 * std::max(std::abs(*a), std::abs(*b));
}
template <class T>
bool same_value(const std::optional<T>& a, const std::optional<T>& b) {
  return a == b;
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

// The runs of a save into `target`: the fields whose value differs from what the target gives
// (every field with a value when that is not known), then the keyword steps when the keyword
// sets differ. `create_from` first makes the target as a sidecar copied from that photo.
SavePlan plan_runs(const Photo& photo, WriteMode mode, const fs::path& target,
                   const std::optional<fs::path>& create_from, const FileMetadata* held, bool overwrite_original,
                   KeywordTags keyword_tags = KeywordTags::Xmp) {
  SavePlan plan;
  auto fields = field_write_args(photo, mode, held);
  bool write_keywords = !held || !same_keywords(photo.keywords, held->keywords);
  if (fields.empty() && !write_keywords) return plan;
  if (create_from) plan.runs.push_back({"-o", exiftool_path_arg(target), exiftool_path_arg(*create_from)});
  if (!fields.empty()) plan.runs.push_back(run_args(overwrite_original, std::move(fields), target));
  if (!write_keywords) return plan;
  std::vector<std::string_view> tags{"XMP-dc:Subject"};
  if (keyword_tags != KeywordTags::Xmp) tags.push_back("IPTC:Keywords");
  std::vector<std::string> clears;
  // ExifTool's recipe: every IPTC value copied onto itself is re-encoded, not just re-labelled.
  if (keyword_tags == KeywordTags::XmpAndUtf8Iptc) {
    clears = {"-tagsFromFile", "@", "-IPTC:all", "-IPTC:CodedCharacterSet=UTF8"};
  }
  for (auto tag : tags) clears.push_back(fmt("-{}=", tag));
  plan.runs.push_back(run_args(overwrite_original, std::move(clears), target));
  if (!photo.keywords.empty()) {
    std::vector<std::string> adds;
    for (auto tag : tags) {
      for (const auto& keyword : photo.keywords) adds.push_back(fmt("-{}+={}", tag, keyword));
    }
    plan.runs.push_back(run_args(overwrite_original, std::move(adds), target));
  }
  return plan;
}

// The IPTC group of a read record ("-j -g -n"); an empty object when it has none.
json iptc_group(const PhotoMeta& meta) {
  json object = json::parse(meta.raw_exif_json, nullptr, false);
  if (!object.is_object() || !object.contains("IPTC") || !object["IPTC"].is_object()) return json::object();
  return std::move(object["IPTC"]);
}

// What ExifTool's Latin (Windows Latin 1, the IPTC encoding of a file that names none) holds.
bool fits_windows_latin1(std::string_view text) {
  static constexpr char32_t EXTRA[] = {0x20ac, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030,
                                       0x0160, 0x2039, 0x0152, 0x017d, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
                                       0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x017e, 0x0178};
  for (char32_t c : decode_utf8(text)) {
    if (c < 0x80 || (c >= 0xa0 && c <= 0xff)) continue;
    if (std::find(std::begin(EXTRA), std::end(EXTRA), c) == std::end(EXTRA)) return false;
  }
  return true;
}

// ExifTool reads and writes IPTC as Latin unless its CodedCharacterSet invokes another coding
// ("ESC %", UTF-8 among them).
bool iptc_is_latin(const json& iptc) {
  auto charset = iptc.find("CodedCharacterSet");
  return charset == iptc.end() || !charset->is_string() || !charset->get<std::string>().starts_with("\x1b%");
}

// Where a file holds IPTC keywords, a save into the file itself keeps them in step with XMP.
// ExifTool turns what Latin lacks into "?": such keywords need the IPTC in UTF-8.
KeywordTags keyword_tags_for(const Photo& photo, const json& iptc) {
  if (!iptc.contains("Keywords")) return KeywordTags::Xmp;
  if (!iptc_is_latin(iptc) || std::all_of(photo.keywords.begin(), photo.keywords.end(), fits_windows_latin1)) {
    return KeywordTags::XmpAndIptc;
  }
  return KeywordTags::XmpAndUtf8Iptc;
}

using IptcLimits = std::unordered_map<std::string, size_t>;

// The byte limit of each IPTC text by tag name, from ExifTool's own tables ("-listx"); read
// once. A name in two records keeps the smaller limit.
Result<const IptcLimits*> iptc_text_limits() {
  static std::mutex mutex;
  static std::optional<IptcLimits> limits;
  std::lock_guard lock(mutex);
  if (limits) return &*limits;
  std::string xml = TRY(read_exiftool_here({"-listx", "-IPTC:all"}));
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return fail(std::string("exiftool gave no readable IPTC tag list"));
  IptcLimits found;
  for (pugi::xml_node table : doc.child("taginfo").children("table")) {
    if (std::string_view(table.attribute("g0").value()) != "IPTC") continue;
    for (pugi::xml_node tag : table.children("tag")) {
      size_t count = tag.attribute("count").as_ullong();
      if (std::string_view(tag.attribute("type").value()) != "string" || count == 0) continue;
      auto [at, added] = found.emplace(tag.attribute("name").value(), count);
      if (!added) at->second = std::min(at->second, count);
    }
  }
  limits = std::move(found);
  return &*limits;
}

// ExifTool cuts an IPTC text longer than its limit short, with only a warning. A save whose
// keywords would not fit, or whose re-encoding as UTF-8 would leave another text of the file
// too long (a Latin letter beyond ASCII takes two bytes; another program may have written one
// past its limit already), writes nothing.
Status check_iptc_can_hold(const Photo& photo, const json& iptc, KeywordTags keyword_tags) {
  const IptcLimits& limits = *TRY(iptc_text_limits());
  bool latin = keyword_tags == KeywordTags::XmpAndIptc && iptc_is_latin(iptc);
  if (auto limit = limits.find("Keywords"); limit != limits.end()) {
    for (const auto& keyword : photo.keywords) {
      size_t bytes = latin ? decode_utf8(keyword).size() : keyword.size();
      if (bytes > limit->second) {
        return fail(fmt("couldn't save: the file's IPTC cannot hold the keyword \"{}\" (at most {} bytes)", keyword,
                        std::to_string(limit->second)));
      }
    }
  }
  if (keyword_tags != KeywordTags::XmpAndUtf8Iptc) return {};
  for (const auto& [tag, value] : iptc.items()) {
    auto limit = limits.find(tag);
    if (tag == "Keywords" || limit == limits.end()) continue;
    for (const json& entry : value.is_array() ? value : json::array({value})) {
      if (!entry.is_string()) continue;
      const auto& text = entry.get_ref<const std::string&>();
      if (text.size() > limit->second) {
        return fail(fmt("couldn't save: the file's IPTC {} would not fit in UTF-8 (at most {} bytes)", tag,
                        std::to_string(limit->second)));
      }
    }
  }
  return {};
}

// Photos that write into the same file run in one chain, in their given order. Every photo
// writes only into its own sidecar or its own file, and a RAW and a JPEG of one name share
// the sidecar, so the sidecar path names the chain in both modes.
std::vector<std::vector<size_t>> chains_by_target(const std::vector<std::string>& photo_paths) {
  std::vector<std::string> keys;
  keys.reserve(photo_paths.size());
  for (const auto& path : photo_paths) keys.push_back(sidecar_path(path).string());
  return group_by_key(keys);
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

// ---- one save: read the target, write what differs, read it back ----

// ExifTool's summary of a write: "    1 image files updated" (or "created").
int64_t files_written(std::string_view output) {
  int64_t written = 0;
  for (size_t at = 0; at < output.size();) {
    size_t end = std::min(output.find('\n', at), output.size());
    std::string_view line = trim(output.substr(at, end - at));
    at = end + 1;
    int64_t count = 0;
    auto [rest, parsed] = std::from_chars(line.data(), line.data() + line.size(), count);
    if (parsed != std::errc()) continue;
    std::string_view words(rest, static_cast<size_t>(line.data() + line.size() - rest));
    if (words == " image files updated" || words == " image files created") written += count;
  }
  return written;
}

// A run that gives a tag a value (the last argument is the target); clearing a list that is
// already empty rightly changes nothing.
bool sets_values(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (args[i].starts_with('-') && eq != std::string::npos && eq + 1 < args[i].size()) return true;
  }
  return false;
}

Result<ProcessOutput> run_here(const std::vector<std::string>& args) {
  if (auto* session = BoundSession::current()) return session->run(args);
  return launch_exiftool(args);
}

// ExifTool's remark without its "Warning: [minor] " lead and the file name it ends with.
std::string exiftool_remark(std::string_view error_output) {
  std::string text(trim(utf8_lossy(error_output)));
  text = text.substr(0, text.find('\n'));
  for (std::string_view lead : {"Warning: ", "Error: ", "[minor] "}) {
    if (text.starts_with(lead)) text.erase(0, lead.size());
  }
  if (auto dash = text.rfind(" - "); dash != std::string::npos) text.resize(dash);
  return text;
}

// What the runs of one save met: whether one left the file as it was, and ExifTool's remark.
struct WriteNotes {
  bool unchanged = false;
  std::string remark;
};

Status write_run(const std::vector<std::string>& args, WriteNotes& notes) {
  auto output = TRY(run_here(args));
  if (!output.success()) return fail("exiftool failed: " + std::string(trim(utf8_lossy(output.standard_error))));
  if (notes.remark.empty()) notes.remark = exiftool_remark(output.standard_error);
  // ExifTool leaves a file with a minor fault as it was rather than mend it. It could be told to
  // (-m), but mending may drop values of the file (one of two duplicate XMP properties), so the
  // photo fails with ExifTool's remark instead.
  if (sets_values(args) && files_written(output.standard_output) == 0) notes.unchanged = true;
  return {};
}

Status write_runs(const SavePlan& plan, WriteNotes& notes) {
  for (const auto& args : plan.runs) TRY_VOID(write_run(args, notes));
  return {};
}

std::string_view readable_field_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
      {"focalLength", "focal length"}, {"shutterSpeed", "shutter speed"}, {"iso", "ISO"},
      {"gpsLat", "latitude"},          {"gpsLon", "longitude"},           {"dateTaken", "date taken"},
      {"colorLabel", "color label"}};
  for (const auto& [json_name, readable] : NAMES) {
    if (json_name == name) return readable;
  }
  return name;
}

Status save_failure(std::string_view reason, const WriteNotes& notes) {
  std::string message = fmt("couldn't save: {}", reason);
  if (!notes.remark.empty()) message += " \u2014 ExifTool: " + notes.remark;
  return fail(message);
}

// After the runs: every value the catalog holds is what the target now gives, else the reason.
// `holder` names the target ("the file", "the sidecar").
Status check_written(const Photo& photo, const FileMetadata& before, const FileMetadata& after, const WriteNotes& notes,
                     std::string_view holder) {
  std::optional<std::string> reason;
  for (const auto& field : editable_members()) {
    if (reason) break;
    std::visit(
        [&](auto member) {
          const auto& wanted = photo.*member;
          if (!wanted || same_value(wanted, after.*member)) return;
          std::string_view name = readable_field_name(field.name);
          reason = same_value(before.*member, after.*member) ? fmt("{} kept its old {}", holder, name)
                                                             : fmt("{} does not show the saved {}", holder, name);
        },
        field.member);
  }
  if (!reason && !same_keywords(photo.keywords, after.keywords)) {
    reason = same_keywords(before.keywords, after.keywords) ? fmt("{} kept its old keywords", holder)
                                                            : fmt("{} does not show the saved keywords", holder);
  }
  if (!reason && notes.unchanged) reason = fmt("ExifTool left {} unchanged", holder);
  if (!reason) return {};
  return save_failure(*reason, notes);
}

// After a save that wrote the file's IPTC keywords: they are the catalog's (the read-back of
// the reading rules sees only XMP), and a re-encoding left every other IPTC value as it was.
// ExifTool cuts a value longer than its IPTC limit short, with only a warning.
Status check_iptc_written(const Photo& photo, const fs::path& file, KeywordTags keyword_tags, const json& was,
                          const PhotoMeta& after, const WriteNotes& notes) {
  auto output = TRY(read_exiftool_here({"-j", "-IPTC:Keywords", exiftool_path_arg(file)}));
  TRY(parse_exiftool_output(output));
  auto lists = subject_keyword_lists(output, false);
  if (!same_keywords(photo.keywords, lists.empty() ? std::vector<std::string>() : lists.front())) {
    return save_failure("the file does not show the saved keywords in IPTC", notes);
  }
  if (keyword_tags != KeywordTags::XmpAndUtf8Iptc) return {};
  json now = iptc_group(after);
  for (const auto& [tag, value] : was.items()) {
    if (tag == "Keywords" || tag == "CodedCharacterSet") continue;
    if (now.value(tag, json()) != value) return save_failure(fmt("the file does not keep its IPTC {}", tag), notes);
  }
  return {};
}

// A run writing the catalog's values of the fields the save left alone that the write moved.
// ExifTool derives some values from tags a save writes (a Pentax lens it picks by the focal
// length): written, their own tag is what the reading rules take.
SavePlan pin_moved_fields(const Photo& photo, const FileMetadata& before, const FileMetadata& after,
                          const fs::path& target, bool overwrite_original) {
  Photo moved = photo;
  for (const auto& field : editable_members()) {
    std::visit(
        [&](auto member) {
          auto& value = moved.*member;
          if (!same_value(before.*member, value) || same_value(after.*member, value)) value.reset();
        },
        field.member);
  }
  SavePlan plan;
  auto fields = field_write_args(moved, WriteMode::Direct, &after);
  if (!fields.empty()) plan.runs.push_back(run_args(overwrite_original, std::move(fields), target));
  return plan;
}

Result<PhotoMeta> read_alone(const fs::path& file) {
  auto records = TRY(read_metadata_batch({file}));
  if (records.empty()) return fail(fmt("exiftool returned nothing for {}", file.string()));
  return std::move(records.front());
}

Result<PhotoMeta> read_laid_over(const PhotoMeta& photo, const fs::path& sidecar) {
  auto over = TRY(read_sidecar_batch({sidecar}));
  PhotoMeta meta = photo;
  if (!over.empty() && over.front()) lay_sidecar_over(meta, *over.front());  // else it holds no XMP
  return meta;
}

Status require_present(const fs::path& file) {
  if (file_metadata_readable(file)) return {};
  return fail(fmt("couldn't save: {} is missing", file.string()));
}

// Into a file itself (the photo, or an export copy). `before_writing` runs between the read
// and the writes.
Status save_into_file(const Photo& photo, const fs::path& file, bool overwrite_original,
                      const std::function<Status()>& before_writing = {}) {
  TRY_VOID(require_present(file));
  PhotoMeta before = TRY(read_alone(file));
  if (before_writing) TRY_VOID(before_writing());
  Photo aimed = photo;
  aimed.path = file.string();
  json held_iptc = iptc_group(before);
  KeywordTags keyword_tags = keyword_tags_for(photo, held_iptc);
  bool writes_iptc = keyword_tags != KeywordTags::Xmp && !same_keywords(photo.keywords, before.keywords);
  auto plan = plan_runs(aimed, WriteMode::Direct, file, std::nullopt, &before, overwrite_original, keyword_tags);
  if (plan.runs.empty()) return {};
  if (writes_iptc) TRY_VOID(check_iptc_can_hold(photo, held_iptc, keyword_tags));
  remove_stale_exiftool_temp(file);
  WriteNotes notes;
  TRY_VOID(write_runs(plan, notes));
  PhotoMeta after = TRY(read_alone(file));
  if (auto pin = pin_moved_fields(aimed, before, after, file, overwrite_original); !pin.runs.empty()) {
    TRY_VOID(write_runs(pin, notes));
    after = TRY(read_alone(file));
  }
  TRY_VOID(check_written(photo, before, after, notes, "the file"));
  if (!writes_iptc) return {};
  return check_iptc_written(photo, file, keyword_tags, held_iptc, after, notes);
}

// Into the photo's existing sidecar, read laid over the photo as every read of it is. The
// photo itself is never written here, so its own values are read once.
Status save_into_sidecar(const Photo& photo, const fs::path& sidecar) {
  auto own = read_metadata_batch({fs::path(photo.path)});
  bool readable = own && !own->empty();
  auto read_target = [&]() -> Result<PhotoMeta> {
    return readable ? read_laid_over(own->front(), sidecar) : read_photo_meta(photo.path, sidecar);
  };
  PhotoMeta before = TRY(read_target());
  auto plan = plan_runs(photo, WriteMode::Sidecar, sidecar, std::nullopt, &before, true);
  if (plan.runs.empty()) return {};
  remove_stale_exiftool_temp(sidecar);
  WriteNotes notes;
  TRY_VOID(write_runs(plan, notes));
  PhotoMeta after = TRY(read_target());
  return check_written(photo, before, after, notes, "the sidecar");
}

// A new sidecar: made under a working name beside its place, written, read back, flushed and
// only then named, never over a file that took the name meanwhile. A kill leaves at most the
// working file, which the next save in the folder or the next start removes. When nothing
// differs from the photo no sidecar is made; else the copy is read as it will be read (laid over
// the photo), since a photo whose groups disagree gives its copy other values than its own.
Status save_new_sidecar(const Photo& photo, const fs::path& sidecar) {
  TRY_VOID(require_present(photo.path));
  PhotoMeta own = TRY(read_alone(photo.path));
  if (plan_runs(photo, WriteMode::Sidecar, sidecar, std::nullopt, &own, true).runs.empty()) return {};
  fs::path working = sidecar_working_path(sidecar);
  auto made = [&]() -> Status {
    WriteNotes notes;
    TRY_VOID(write_run({"-o", exiftool_path_arg(working), exiftool_path_arg(photo.path)}, notes));
    PhotoMeta before = TRY(read_laid_over(own, working));
    TRY_VOID(write_runs(plan_runs(photo, WriteMode::Sidecar, working, std::nullopt, &before, true), notes));
    PhotoMeta after = TRY(read_laid_over(own, working));
    TRY_VOID(check_written(photo, before, after, notes, "the sidecar"));
    if (Status flushed = flush_to_disk(working); !flushed) return fail("couldn't save: " + flushed.error());
    if (Status moved = move_no_replace(working, sidecar); !moved) {
      return fail(fmt("couldn't save: {} appeared beside the photo during the save", sidecar.filename().string()));
    }
    return {};
  }();
  if (!made) {
    remove_ignoring_errors(working);
    remove_ignoring_errors(exiftool_temp_path(working));
  }
  return made;
}

// The clean marks of a batch, committed in groups rather than one transaction per photo: a
// crash loses at most the marks of one group, whose files are written already and which the
// next save finds holding the catalog's values. A group ends after a few hundred photos or a
// fraction of a second, so a long batch keeps what it has done.
class CleanMarks {
 public:
  CleanMarks(Db& db, std::vector<Status>& outcomes) : db_(db), outcomes_(outcomes) {}
  ~CleanMarks() { commit(); }

  void mark(size_t index, int64_t photo_id) {
    if (!group_) {
      auto begun = Transaction::begin(db_);
      if (!begun) {
        outcomes_[index] = fail(begun.error());
        return;
      }
      group_.emplace(std::move(*begun));
      started_ = std::chrono::steady_clock::now();
    }
    auto clean = db_.prepare("UPDATE photos SET dirty = 0 WHERE id = ?1");
    Status marked = clean ? clean->bind(1, photo_id).run() : Status(fail(clean.error()));
    if (Status going = group_->keep_going(marked); !going) {
      outcomes_[index] = going;
      fail_group(going);
      return;
    }
    if (marked) {
      members_.push_back(index);
    } else {
      outcomes_[index] = marked;
    }
    if (members_.size() >= GROUP_PHOTOS || std::chrono::steady_clock::now() - started_ >= GROUP_TIME) commit();
  }

  void commit() {
    if (!group_) return;
    Status committed = group_->commit();
    if (!committed) fail_group(committed);
    group_.reset();
    members_.clear();
  }

 private:
  static constexpr size_t GROUP_PHOTOS = 256;
  static constexpr std::chrono::milliseconds GROUP_TIME{200};

  void fail_group(const Status& error) {
    for (size_t i : members_) outcomes_[i] = error;
    members_.clear();
    group_.reset();
  }

  Db& db_;
  std::vector<Status>& outcomes_;
  std::optional<Transaction> group_;
  std::vector<size_t> members_;
  std::chrono::steady_clock::time_point started_;
};

// One photo's save: what the command's thread loaded.
struct PhotoSave {
  Photo photo;
};

// One save on its chain's session. The target is read just before, so a photo sharing its
// sidecar with an earlier one of the chain sees the sidecar that photo made.
Status run_photo_save(ExifToolSession& session, const PhotoSave& save, WriteMode mode) {
  TRY_VOID(check_sidecar_is_xmp(save.photo.path, mode));
  BoundSession bound(session);
  if (mode == WriteMode::Direct) return save_into_file(save.photo, save.photo.path, false);
  fs::path sidecar = sidecar_path(save.photo.path);
  if (file_metadata_readable(sidecar)) return save_into_sidecar(save.photo, sidecar);
  return save_new_sidecar(save.photo, sidecar);
}

// The keywords of a "-j -XMP-dc:Subject -IPTC:Keywords" run: those of its first element.
std::vector<std::string> keywords_from_subject(std::string_view standard_output) {
  auto lists = subject_keyword_lists(standard_output, false);
  return lists.empty() ? std::vector<std::string>() : std::move(lists.front());
}

}  // namespace

bool is_direct_write_mode(Catalog& catalog) {
  auto stmt = catalog->prepare("SELECT value FROM app_settings WHERE key = 'write_mode'");
  return stmt && first_text_or_none(*stmt) == "direct";
}

fs::path sidecar_path(const fs::path& photo) {
  fs::path out = photo;
  out.replace_extension("xmp");
  return out;
}

Status check_sidecar_is_xmp(const fs::path& photo, WriteMode mode) {
  if (mode != WriteMode::Sidecar) return {};
  fs::path sidecar = sidecar_path(photo);
  if (sidecar_content(sidecar) == SidecarContent::Foreign) return fail(foreign_sidecar_message(sidecar));
  return {};
}

std::vector<std::string> field_write_args(const Photo& p, WriteMode mode, const FileMetadata* unchanged_from) {
  std::vector<std::string> args;
  for (const PhotoField* field : PHOTO_SAVE_ORDER) {
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_constructible_v<PhotoMember, Member>) {
            const auto& value = p.*member;
            if (!value || (unchanged_from && same_value(unchanged_from->*member, value))) return;
            args.push_back(tag_arg(field->tag, value_text(*value)));
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*value)>, double>) {
              auto letters = hemisphere_letters(field->tag);
              if (mode == WriteMode::Direct && letters) {
                args.push_back(tag_arg(fmt("{}Ref", field->tag), *value < 0 ? letters->first : letters->second));
              }
            }
          }
        },
        field->member);
  }
  return args;
}

bool same_keywords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return folded_names(a) == folded_names(b);
}

SavePlan plan_photo_save(const Photo& photo, WriteMode mode, bool sidecar_exists, const FileMetadata* held,
                         KeywordTags keyword_tags) {
  fs::path target = mode == WriteMode::Direct ? fs::path(photo.path) : sidecar_path(photo.path);
  std::optional<fs::path> create_from;
  if (mode == WriteMode::Sidecar && !sidecar_exists) create_from = fs::path(photo.path);
  return plan_runs(photo, mode, target, create_from, held, mode == WriteMode::Sidecar, keyword_tags);
}

Status save_catalog_values_into_copy(const Photo& photo, const fs::path& copy,
                                     const std::function<Status()>& before_writing) {
  return save_into_file(photo, copy, true, before_writing);
}

SaveResult write_photos_to_files(Catalog& catalog, const std::vector<int64_t>& photo_ids, WriteMode mode,
                                 const BatchProgress& progress, const fs::path& records_dir) {
  Db& db = catalog.db();
  std::vector<Result<PhotoSave>> saves;
  saves.reserve(photo_ids.size());
  std::vector<std::string> paths;
  std::set<fs::path> folders;
  for (int64_t id : photo_ids) {
    auto photo = load_photo(db, id);
    saves.push_back(photo ? Result<PhotoSave>(PhotoSave{std::move(*photo)}) : Result<PhotoSave>(fail(photo.error())));
    // A photo that did not load forms a chain of its own that runs nothing.
    paths.push_back(saves.back() ? saves.back()->photo.path : fmt("\n#{}", std::to_string(paths.size())));
    if (saves.back()) folders.insert(fs::path(saves.back()->photo.path).parent_path());
  }
  if (mode == WriteMode::Sidecar) {
    for (const auto& folder : folders) remove_sidecar_leftovers(folder);
  }
  std::optional<RunRecord> running;
  if (!records_dir.empty()) running.emplace(records_dir, std::vector<fs::path>(folders.begin(), folders.end()));
  std::vector<Status> outcomes(photo_ids.size(), fail(std::string("command failed")));
  auto chains = chains_by_target(paths);
  size_t finished = 0;
  CleanMarks marks(db, outcomes);
  run_exiftool_chains(
      chains.size(),
      [&](ExifToolSession& session, size_t c) {
        for (size_t i : chains[c]) {
          outcomes[i] = saves[i] ? run_photo_save(session, *saves[i], mode) : Status(fail(saves[i].error()));
        }
      },
      [&](size_t c) {
        for (size_t i : chains[c]) {
          if (outcomes[i]) marks.mark(i, photo_ids[i]);
          if (progress) progress(++finished, photo_ids.size());
        }
      });
  marks.commit();

  SaveResult result;
  for (size_t i = 0; i < photo_ids.size(); ++i) {
    if (outcomes[i]) {
      ++result.updated;
    } else {
      result.failures.push_back({photo_ids[i], failure_filename(db, photo_ids[i]), outcomes[i].error()});
    }
  }
  return result;
}

namespace {

// Where a re-read reads: the photo, and in sidecar mode its sidecar when there is one.
struct RereadSource {
  fs::path photo;
  std::optional<fs::path> sidecar;
};

Result<RereadSource> reread_source(Db& db, int64_t photo_id, WriteMode mode) {
  // Only a missing row is "not found"; a failing statement is the catalog's own error.
  auto stmt = TRY(db.prepare("SELECT path FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  if (!TRY(stmt.step())) return fail(std::string("Photo not found"));
  std::string path = TRY(stmt.text(0));
  RereadSource source{fs::path(path), std::nullopt};
  if (mode == WriteMode::Sidecar) {
    fs::path candidate = sidecar_path(path);
    if (sidecar_content(candidate) == SidecarContent::Xmp) source.sidecar = std::move(candidate);
  }
  return source;
}

// The reads of a re-read; no catalog step, so it may run on a batch worker.
Result<PhotoMeta> read_file_metadata(const RereadSource& source) {
  PhotoMeta meta = TRY(read_photo_meta(source.photo, source.sidecar));
  // The keywords of the sidecar when it was read: a save into it may have emptied them.
  fs::path keyword_source = source.sidecar && meta.from_sidecar ? *source.sidecar : source.photo;
  auto subject_output =
      TRY(read_exiftool_here({"-j", "-XMP-dc:Subject", "-IPTC:Keywords", exiftool_path_arg(keyword_source)}));
  TRY(parse_exiftool_output(subject_output));  // a JSON array, or the reader's message
  meta.keywords = keywords_from_subject(subject_output);
  return meta;
}

Status store_file_metadata(Db& db, int64_t photo_id, const PhotoMeta& meta) {
  auto update = TRY(db.prepare(PHOTO_REREAD_UPDATE_SQL));
  update.bind(":raw_exif_json", meta.raw_exif_json).bind(":id", photo_id);
  bind_file_values(update, meta);
  TRY_VOID(update.run());
  return replace_photo_keywords(db, photo_id, meta.keywords);
}

}  // namespace

Status reload_photo_from_file(Catalog& catalog, int64_t photo_id, WriteMode mode) {
  Db& db = catalog.db();
  auto source = TRY(reread_source(db, photo_id, mode));
  auto meta = TRY(read_file_metadata(source));
  return store_file_metadata(db, photo_id, meta);
}

UpdateCounts reload_photos_from_files(Catalog& catalog, const std::vector<int64_t>& photo_ids, WriteMode mode,
                                      const BatchProgress& progress) {
  Db& db = catalog.db();
  std::vector<Result<RereadSource>> sources;
  std::vector<std::string> keys;
  for (int64_t id : photo_ids) {
    sources.push_back(reread_source(db, id, mode));
    keys.push_back(sources.back() ? sources.back()->photo.string() : fmt("\n#{}", std::to_string(keys.size())));
  }
  std::vector<Result<PhotoMeta>> reads(photo_ids.size(), fail(std::string("command failed")));
  // Reads of one file stay in one chain; photos that share a sidecar are read one after the other.
  std::vector<std::string> chain_keys;
  for (const auto& key : keys) chain_keys.push_back(sidecar_path(key).string());
  auto chains = group_by_key(chain_keys);
  UpdateCounts counts;
  size_t finished = 0;
  run_exiftool_chains(
      chains.size(),
      [&](ExifToolSession& session, size_t c) {
        BoundSession bound(session);
        for (size_t i : chains[c]) {
          if (sources[i]) reads[i] = read_file_metadata(*sources[i]);
        }
      },
      [&](size_t c) {
        for (size_t i : chains[c]) {
          bool ok = sources[i] && reads[i] && store_file_metadata(db, photo_ids[i], *reads[i]);
          ok ? ++counts.updated : ++counts.failed;
          if (progress) progress(++finished, photo_ids.size());
        }
      });
  return counts;
}
