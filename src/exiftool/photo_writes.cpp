#include "exiftool/photo_writes.h"

#include "util/decimal.h"

#include <charconv>
#include <optional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "catalog/keywords.h"
#include "catalog/photo_fields.h"
#include "exiftool/metadata.h"
#include "exiftool/batch.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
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

std::vector<std::string> run_args(WriteMode mode, std::vector<std::string> middle, const fs::path& target) {
  std::vector<std::string> args;
  args.reserve(middle.size() + 2);
  if (mode == WriteMode::Sidecar) args.emplace_back("-overwrite_original");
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

// One photo's save: what the command's thread loaded, and what its run found.
struct PhotoSave {
  Photo photo;
  std::optional<ReadValues> read;
  bool sidecar_existed = false;
  bool wrote = false;
  bool iptc_keywords = false;  // the photo file held IPTC keywords when last read
};

// Whether the photo's own file held IPTC keywords at its last read (its raw object).
Result<bool> held_iptc_keywords(Db& db, int64_t photo_id) {
  auto stmt = TRY(db.prepare(
      "SELECT CASE WHEN json_valid(raw_exif_json) THEN json_type(raw_exif_json, '$.IPTC.Keywords') IS NOT NULL "
      "ELSE 0 END FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  if (!TRY(stmt.step())) return false;
  return TRY(stmt.integer(0)) != 0;
}

Result<PhotoSave> load_photo_save(Db& db, int64_t photo_id) {
  Photo photo = TRY(load_photo(db, photo_id));
  auto read = TRY(load_read_values(db, photo_id));
  PhotoSave save{std::move(photo), std::move(read)};
  save.iptc_keywords = TRY(held_iptc_keywords(db, photo_id));
  return save;
}

// The runs of one save on its chain's session, in order, stopping at the first failure. The
// plan is made just before, so a photo sharing its sidecar with an earlier one of the chain
// sees the sidecar that photo made.
Status run_photo_save(ExifToolSession& session, PhotoSave& save, WriteMode mode) {
  TRY_VOID(check_sidecar_is_xmp(save.photo.path, mode));
  const ReadValues* known = save.read ? &*save.read : nullptr;
  save.sidecar_existed = mode == WriteMode::Sidecar && file_metadata_readable(sidecar_path(save.photo.path));
  auto keyword_tags = mode == WriteMode::Direct && save.iptc_keywords ? KeywordTags::XmpAndIptc : KeywordTags::Xmp;
  auto plan = plan_photo_save(save.photo, mode, save.sidecar_existed, known, keyword_tags);
  save.wrote = !plan.runs.empty();
  if (save.wrote) remove_stale_exiftool_temp(mode == WriteMode::Direct ? fs::path(save.photo.path) : sidecar_path(save.photo.path));
  for (const auto& args : plan.runs) TRY_VOID(session_write(session, args));
  return {};
}

// The catalog steps after a save's runs all succeeded.
Status finish_photo_save(Db& db, int64_t photo_id, const PhotoSave& save, WriteMode mode) {
  const ReadValues* known = save.read ? &*save.read : nullptr;
  if (save.wrote) {
    TRY_VOID(store_read_values(db, photo_id, values_after_save(save.photo, known, mode, save.sidecar_existed)));
  }
  auto clean = TRY(db.prepare("UPDATE photos SET dirty = 0 WHERE id = ?1"));
  return clean.bind(1, photo_id).run();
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

// The read values describe what the target holds: the photo alone for a direct save, the photo
// with its existing sidecar laid over it for a sidecar save.
bool describes_target(const ReadValues& read, WriteMode mode, bool sidecar_exists) {
  return mode == WriteMode::Direct ? !read.from_sidecar : read.from_sidecar && sidecar_exists;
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

std::vector<std::string> field_write_args(const Photo& p, WriteMode mode, const Photo* unchanged_from) {
  std::vector<std::string> args;
  for (const PhotoField* field : PHOTO_SAVE_ORDER) {
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_constructible_v<PhotoMember, Member>) {
            const auto& value = p.*member;
            if (!value || (unchanged_from && unchanged_from->*member == value)) return;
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

ReadValues read_values_of(const PhotoMeta& meta) {
  ReadValues values;
  values.from_sidecar = meta.from_sidecar;
  for (const auto& field : editable_members()) {
    std::visit([&](auto member) { values.fields.*member = meta.*member; }, field.member);
  }
  values.keywords = meta.keywords;
  return values;
}

bool same_keywords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return folded_names(a) == folded_names(b);
}

SavePlan plan_photo_save(const Photo& photo, WriteMode mode, bool sidecar_exists, const ReadValues* read,
                         KeywordTags keyword_tags) {
  SavePlan plan;
  const Photo* unchanged_from = nullptr;
  bool write_keywords = true;
  if (read) {
    bool keywords_changed = !read->keywords || !same_keywords(photo.keywords, *read->keywords);
    if (!keywords_changed && !fields_differ(photo, read->fields)) return plan;
    if (describes_target(*read, mode, sidecar_exists)) {
      unchanged_from = &read->fields;
      write_keywords = keywords_changed;
    }
  }
  fs::path target = mode == WriteMode::Direct ? fs::path(photo.path) : sidecar_path(photo.path);
  auto fields = field_write_args(photo, mode, unchanged_from);
  if (mode == WriteMode::Sidecar && !sidecar_exists) plan.runs.push_back(create_sidecar_args(photo));
  if (!fields.empty()) plan.runs.push_back(run_args(mode, std::move(fields), target));
  if (!write_keywords) return plan;
  std::vector<std::string_view> tags{"XMP-dc:Subject"};
  if (keyword_tags == KeywordTags::XmpAndIptc) tags.push_back("IPTC:Keywords");
  std::vector<std::string> clears;
  for (auto tag : tags) clears.push_back(fmt("-{}=", tag));
  plan.runs.push_back(run_args(mode, std::move(clears), target));
  if (!photo.keywords.empty()) {
    std::vector<std::string> adds;
    for (auto tag : tags) {
      for (const auto& keyword : photo.keywords) adds.push_back(fmt("-{}+={}", tag, keyword));
    }
    plan.runs.push_back(run_args(mode, std::move(adds), target));
  }
  return plan;
}

ReadValues values_after_save(const Photo& photo, const ReadValues* read, WriteMode mode, bool sidecar_existed) {
  ReadValues after;
  after.from_sidecar = mode == WriteMode::Sidecar;
  bool known = read && describes_target(*read, mode, sidecar_existed);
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

SaveResult write_photos_to_files(Catalog& catalog, const std::vector<int64_t>& photo_ids, WriteMode mode,
                                 const BatchProgress& progress) {
  Db& db = catalog.db();
  std::vector<Result<PhotoSave>> saves;
  saves.reserve(photo_ids.size());
  std::vector<std::string> paths;
  for (int64_t id : photo_ids) {
    saves.push_back(load_photo_save(db, id));
    // A photo that did not load forms a chain of its own that runs nothing.
    paths.push_back(saves.back() ? saves.back()->photo.path : fmt("\n#{}", std::to_string(paths.size())));
  }
  std::vector<Status> outcomes(photo_ids.size(), fail(std::string("command failed")));
  auto chains = chains_by_target(paths);
  size_t finished = 0;
  run_exiftool_chains(
      chains.size(),
      [&](ExifToolSession& session, size_t c) {
        for (size_t i : chains[c]) {
          outcomes[i] = saves[i] ? run_photo_save(session, *saves[i], mode) : Status(fail(saves[i].error()));
        }
      },
      [&](size_t c) {
        for (size_t i : chains[c]) {
          if (outcomes[i]) outcomes[i] = finish_photo_save(db, photo_ids[i], *saves[i], mode);
          if (progress) progress(++finished, photo_ids.size());
        }
      });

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
  auto subject_output = TRY(read_exiftool_here({"-j", "-XMP-dc:Subject", "-IPTC:Keywords", exiftool_path_arg(keyword_source)}));
  TRY(parse_exiftool_output(subject_output));  // a JSON array, or the reader's message
  meta.keywords = keywords_from_subject(subject_output);
  return meta;
}

Status store_file_metadata(Db& db, int64_t photo_id, const PhotoMeta& meta) {
  auto update = TRY(db.prepare(PHOTO_REREAD_UPDATE_SQL));
  update.bind(REREAD_RAW_EXIF_JSON, meta.raw_exif_json).bind(REREAD_PHOTO_ID, photo_id);
  update.bind(REREAD_READ_VALUES, read_values_json(read_values_of(meta)));
  bind_reread_fields(update, meta);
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
