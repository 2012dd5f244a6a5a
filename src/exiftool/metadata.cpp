#include "exiftool/metadata.h"
#include "exiftool/session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <fstream>
#include <limits>

#include "catalog/field_rules.h"
#include "catalog/rows.h"
#include "util/process.h"
#include "util/unicode.h"

using nlohmann::json;

namespace {

const json* lookup(const FlatTags& tags, std::string_view name) {
  auto it = tags.find(name);
  return it == tags.end() ? nullptr : it->second;
}

// The first candidate present decides; later candidates are not consulted.
const json* first_present(const FlatTags& tags, std::initializer_list<std::string_view> candidates) {
  for (auto name : candidates) {
    if (auto* v = lookup(tags, name)) return v;
  }
  return nullptr;
}

// A text field's value as ExifTool printed it. ExifTool leaves every value that looks like a
// number bare and writes true and false as booleans, so a title "2024" or a serial number
// arrives as a JSON number; its literal text comes from `printed` when the parse kept it.
std::optional<std::string> printed_text(const json* v, const PrintedNumbers* printed) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return std::string(v->get<bool>() ? "true" : "false");
  if (!v->is_number()) return std::nullopt;
  if (printed) {
    if (auto it = printed->find(v); it != printed->end()) return it->second;
  }
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return v->dump();
}

// One group's tag of a grouped object ("-g"), whatever the other groups hold.
const json* group_tag(const json& object, std::string_view group, std::string_view tag) {
  auto g = object.find(group);
  if (g == object.end() || !g->is_object()) return nullptr;
  auto t = g->find(tag);
  return t == g->end() ? nullptr : &*t;
}

// A text that may come as a list (IPTC By-line, XMP dc:creator): its entries joined by "; ",
// as EXIF joins several artists.
std::optional<std::string> list_text(const json* v, const PrintedNumbers* printed) {
  if (!v || !v->is_array()) return printed_text(v, printed);
  std::optional<std::string> joined;
  for (const auto& entry : *v) {
    auto text = printed_text(&entry, printed);
    if (!text) continue;
    joined = joined ? *joined + "; " + *text : *text;
  }
  return joined;
}

// The first text that is not blank; else the first present (a blank EXIF tag stays blank).
std::optional<std::string> first_filled(std::initializer_list<std::optional<std::string>> texts) {
  for (const auto& text : texts) {
    if (text && !trim_unicode(*text).empty()) return text;
  }
  for (const auto& text : texts) {
    if (text) return text;
  }
  return std::nullopt;
}

std::optional<double> as_number(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<int64_t> as_integer(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

template <class T>
std::optional<T> positive(std::optional<T> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

std::string compact_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_undecoded_lens(std::string_view lens) { return looks_like_hex_bytes(lens) || looks_like_raw_numbers(lens); }

bool needs_lens_fix(const PhotoMeta& meta) { return !meta.lens || meta.lens->empty() || is_undecoded_lens(*meta.lens); }

const std::string* json_source_file(const json& object) {
  if (!object.is_object()) return nullptr;
  auto it = object.find("SourceFile");
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Result<std::string> read_output(std::vector<std::string> args, const ExiftoolLauncher& launch) {
  auto* plain = launch.target<LaunchCommand (*)(std::vector<std::string>)>();
  if (auto* session = BoundSession::current(); session && plain && *plain == &default_exiftool_launcher) {
    return session_read(*session, args);
  }
  auto command = launch(std::move(args));
  auto output = run_process(command.program, command.args);
  if (!output) return fail("failed to run exiftool: " + output.error());
  if (output->output_limit_reached) return fail(exiftool_output_cap_error(PROCESS_OUTPUT_LIMIT));
  return std::move(output->standard_output);
}

// Builds one element of the top-level array at a time and hands it on, so that a batch never
// holds the document of more than one file at once.
//
// It also keeps the literal text of the numbers whose parsed value does not show it: fractions
// (2.50 parses to 2.5) and a signed zero (the parser gives signed integers only for texts with a
// minus sign). Only values inside objects are kept, whose addresses stay put while the element
// grows; a repeated key, which could free a kept address, drops the texts of that element.
class ElementSax {
 public:
  using OnElement = std::function<void(json&&, const PrintedNumbers&)>;
  explicit ElementSax(const OnElement& on_element) : on_element_(on_element) {}

  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(json::number_integer_t v) {
    static const std::string signed_zero = "-0";
    return value(json(v), v == 0 ? &signed_zero : nullptr);
  }
  bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
  bool number_float(json::number_float_t v, const std::string& text) { return value(json(v), &text); }
  bool string(std::string& v) { return value(json(std::move(v))); }
  bool binary(json::binary_t& v) { return value(json(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool not_a_sequence(const char* type) {
    error_ = std::string("invalid type: ") + type + ", expected a sequence";
    return false;
  }
  json* insert(json&& v) {
    json* parent = stack_.back();
    if (parent->is_object()) {
      auto [slot, fresh] = parent->get_ref<json::object_t&>().try_emplace(key_);
      if (!fresh) printed_kept_ = false;
      slot->second = std::move(v);
      return &slot->second;
    }
    parent->push_back(std::move(v));
    return &parent->back();
  }
  bool value(json&& v, const std::string* printed = nullptr) {
    if (!started_) return not_a_sequence(v.type_name());
    if (stack_.empty()) {
      on_element_(std::move(v), PrintedNumbers{});
      return true;
    }
    bool in_object = stack_.back()->is_object();
    json* slot = insert(std::move(v));
    if (printed && in_object) printed_.insert_or_assign(slot, *printed);
    return true;
  }
  bool open(json&& container) {
    if (!started_) {
      if (!container.is_array()) return not_a_sequence(container.type_name());
      started_ = true;
      return true;
    }
    if (stack_.empty()) {
      current_ = std::move(container);
      stack_.push_back(&current_);
    } else {
      // The parent cannot grow while this child is open, so the pointer stays valid.
      stack_.push_back(insert(std::move(container)));
    }
    return true;
  }
  bool close() {
    if (stack_.empty()) return true;  // the end of the top-level array
    stack_.pop_back();
    if (stack_.empty()) {
      if (!printed_kept_) printed_.clear();
      on_element_(std::move(current_), printed_);
      current_ = json();
      printed_.clear();
      printed_kept_ = true;
    }
    return true;
  }

  const OnElement& on_element_;
  std::vector<json*> stack_;
  json current_;
  PrintedNumbers printed_;
  bool printed_kept_ = true;
  std::string key_;
  std::string error_;
  bool started_ = false;
};

// The group names of `object` in merge order, the weakest first: every other group in byte order
// of its name, then MakerNotes, IPTC, XMP, EXIF, Composite.
std::vector<std::string_view> groups_weakest_first(const json& object) {
  std::vector<std::string_view> order;
  if (!object.is_object()) return order;
  static constexpr std::array<std::string_view, 5> ranked{"MakerNotes", "IPTC", "XMP", "EXIF", "Composite"};
  // Object keys iterate in byte order of their names.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    if (name == "SourceFile" || std::find(ranked.begin(), ranked.end(), name) != ranked.end()) continue;
    order.push_back(name);
  }
  order.insert(order.end(), ranked.begin(), ranked.end());
  return order;
}

// Nikon's maker notes hold the ISO as two numbers, "0 200"; ExifTool prints the second.
std::optional<int64_t> iso_number(const json* v) {
  if (!v || !v->is_string()) return as_integer(v);
  std::string_view text = v->get_ref<const std::string&>();
  return text.starts_with("0 ") ? parse_integer(text.substr(2)) : std::nullopt;
}

// The ISO of the strongest group holding a positive integer, EXIF's ranked above Composite's.
// ExifTool computes its Composite ISO from Canon maker notes, which a save leaves as they are,
// and ranks it below EXIF's itself; it is often a fraction too (616.88 over the camera's 640).
// Only EXIF's can show an edit.
std::optional<int64_t> strongest_iso(const json& object) {
  auto in_group = [&](std::string_view group) { return positive(iso_number(group_tag(object, group, "ISO"))); };
  // 65535 is as high as EXIF's ISO goes: a camera past it writes the true value elsewhere.
  constexpr int64_t EXIF_ISO_CEILING = 65535;
  if (auto exif = in_group("EXIF"); exif && *exif != EXIF_ISO_CEILING) return exif;
  auto order = groups_weakest_first(object);
  for (auto group = order.rbegin(); group != order.rend(); ++group) {
    if (auto n = in_group(*group)) return n;
  }
  return std::nullopt;
}

}  // namespace

void merge_exiftool_group(const json& object, std::string_view group, FlatTags& tags) {
  if (!object.is_object()) return;
  auto it = object.find(group);
  if (it == object.end() || !it->is_object()) return;
  for (auto tag = it->begin(); tag != it->end(); ++tag) {
    // The key lives in the object, so the view stays valid as long as the object does.
    const std::string& name = tag.key();
    tags.insert_or_assign(std::string_view(name), &tag.value());
  }
}

FlatTags flatten_exiftool_groups(const json& object) {
  FlatTags tags;
  for (auto group : groups_weakest_first(object)) merge_exiftool_group(object, group, tags);
  return tags;
}

std::optional<std::string> first_string_tag(const FlatTags& tags, std::span<const std::string_view> candidates) {
  for (auto name : candidates) {
    if (auto* v = lookup(tags, name)) return v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> first_string_tag(const FlatTags& tags, std::initializer_list<std::string_view> candidates) {
  return first_string_tag(tags, std::span<const std::string_view>(candidates.begin(), candidates.size()));
}

std::string normalize_exif_date(std::string value) {
  if (value.size() < 19 || value[4] != '-' || value[7] != '-') return value;
  std::string head = value.substr(0, 19);
  head[4] = ':';
  head[7] = ':';
  head[10] = ' ';
  if (!is_valid_utf8(head)) return value;
  return head;
}

bool looks_like_raw_numbers(std::string_view text) {
  bool any = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // One piece: [+-]? digits (. digits)?
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (digits == 0) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      size_t fraction = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++fraction;
      if (fraction == 0) return false;
    }
    if (i < text.size() && text[i] != ' ') return false;
    any = true;
  }
  return any;
}

bool looks_like_hex_bytes(std::string_view text) {
  size_t pieces = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find(' ', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.size() != 2 || !std::isxdigit(static_cast<unsigned char>(piece[0])) ||
        !std::isxdigit(static_cast<unsigned char>(piece[1]))) {
      return false;
    }
    ++pieces;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces >= 4;
}

PhotoMeta photo_meta_from_exiftool_json(const json& object, const PrintedNumbers* printed) {
  auto as_text = [printed](const json* v) { return printed_text(v, printed); };
  PhotoMeta meta;
  meta.raw_exif_json = compact_json(object);
  if (!object.is_object()) return meta;
  if (auto* sf = json_source_file(object)) meta.source_file = *sf;

  FlatTags tags = flatten_exiftool_groups(object);
  meta.orientation = as_integer(lookup(tags, "Orientation"));
  meta.width = as_integer(first_present(tags, {"ExifImageWidth", "ImageWidth"}));
  meta.height = as_integer(first_present(tags, {"ExifImageHeight", "ImageHeight"}));
  meta.make = as_text(lookup(tags, "Make"));
  meta.model = as_text(lookup(tags, "Model"));
  meta.lens = as_text(first_present(tags, {"LensModel", "LensID", "Lens"}));
  meta.date_taken = as_text(first_present(tags, {"DateTimeOriginal", "CreateDate", "ModifyDate"}));
  meta.gps_lat = as_number(lookup(tags, "GPSLatitude"));
  meta.gps_lon = as_number(lookup(tags, "GPSLongitude"));
  meta.aperture = positive(as_number(first_present(tags, {"FNumber", "Aperture"})));
  meta.shutter_speed = positive(as_number(first_present(tags, {"ExposureTime", "ShutterSpeedValue"})));
  meta.iso = strongest_iso(object);
  meta.focal_length = positive(as_number(lookup(tags, "FocalLength")));
  // The IPTC and XMP rights and creator stand in for EXIF tags that are missing or blank (many
  // cameras write them empty, many programs not at all).
  meta.copyright =
      first_filled({as_text(lookup(tags, "Copyright")), as_text(group_tag(object, "IPTC", "CopyrightNotice")),
                    list_text(group_tag(object, "XMP", "Rights"), printed)});
  meta.artist = first_filled({as_text(lookup(tags, "Artist")), list_text(group_tag(object, "IPTC", "By-line"), printed),
                              list_text(group_tag(object, "XMP", "Creator"), printed)});
  auto serial =
      as_text(first_present(tags, {"SerialNumber", "CameraSerialNumber", "LensSerialNumber", "InternalSerialNumber"}));
  meta.has_serial_numbers = serial && !trim(*serial).empty();
  meta.title = as_text(first_present(tags, {"Title", "ObjectName"}));
  meta.caption = as_text(first_present(tags, {"Description", "Caption-Abstract"}));
  meta.rating = as_integer(lookup(tags, "Rating"));
  meta.color_label = as_text(lookup(tags, "Label"));

  if (meta.orientation && *meta.orientation >= 5 && *meta.orientation <= 8) std::swap(meta.width, meta.height);
  if (meta.date_taken) meta.date_taken = normalize_exif_date(std::move(*meta.date_taken));
  // Cameras pad texts with blanks (" 6.0-72.0mm"); an edit trims them, so a read does too.
  for (auto* text : {&meta.make, &meta.model, &meta.lens, &meta.copyright, &meta.artist, &meta.title, &meta.caption,
                     &meta.color_label}) {
    if (*text) *text = std::string(trim_unicode(**text));
  }
  return meta;
}

Result<json> parse_exiftool_output(std::string_view standard_output) {
  try {
    json parsed = json::parse(utf8_lossy(standard_output));
    if (!parsed.is_array()) {
      return fail("failed to parse exiftool output: invalid type: " + std::string(parsed.type_name()) +
                  ", expected a sequence");
    }
    return parsed;
  } catch (const json::exception& e) {
    return fail(std::string("failed to parse exiftool output: ") + e.what());
  }
}

Status for_each_exiftool_object(std::string_view standard_output,
                                const std::function<void(json&&, const PrintedNumbers&)>& on_element) {
  ElementSax sax(on_element);
  bool ok = json::sax_parse(utf8_lossy(standard_output), &sax);
  if (!ok) return fail("failed to parse exiftool output: " + sax.error());
  return {};
}

Status for_each_exiftool_object(std::string_view standard_output, const std::function<void(json&&)>& on_element) {
  return for_each_exiftool_object(standard_output,
                                  [&](json&& element, const PrintedNumbers&) { on_element(std::move(element)); });
}

std::unordered_map<std::string, std::string> read_lens_names(const std::vector<std::string>& source_files,
                                                             const ExiftoolLauncher& launch) {
  std::unordered_map<std::string, std::string> names;
  std::vector<std::string> args{"-j", "-g", "-LensID", "-LensType", "-Lens", "-LensSpec", "-LensInfo"};
  // A SourceFile that starts with "-" would be read as an option: pass it guarded and map the
  // guarded form back to the text the caller knows.
  std::unordered_map<std::string, std::string> original_of;
  for (const auto& sf : source_files) {
    std::string arg = exiftool_path_arg(sf);
    if (arg != sf) original_of.emplace(arg, sf);
    args.push_back(std::move(arg));
  }
  auto output = read_output(std::move(args), launch);
  if (!output) return names;
  std::unordered_map<std::string, std::string> found;
  auto parsed = for_each_exiftool_object(*output, [&](json&& element) {
    const std::string* sf = json_source_file(element);
    if (!sf) return;
    FlatTags tags = flatten_exiftool_groups(element);
    auto name = first_string_tag(tags, {"LensID", "LensType", "Lens", "LensSpec", "LensInfo"});
    if (!name || trim(*name).empty() || is_undecoded_lens(*name)) return;
    auto original = original_of.find(*sf);
    found.insert_or_assign(original == original_of.end() ? *sf : original->second, std::string(trim_unicode(*name)));
  });
  if (!parsed) return names;
  return found;
}

namespace {

// The fix-up over records whose SourceFile is known (nullptr: the object had none), of those
// `needs_fix` picks.
void fix_up_lenses(std::span<const std::pair<const std::string*, PhotoMeta*>> items, const ExiftoolLauncher& launch,
                   bool (*needs_fix)(const PhotoMeta&) = needs_lens_fix) {
  std::vector<std::string> wanted;
  for (const auto& [sf, meta] : items) {
    if (sf && needs_fix(*meta)) wanted.push_back(*sf);
  }
  if (wanted.empty()) return;
  auto names = read_lens_names(wanted, launch);
  for (const auto& [sf, meta] : items) {
    if (!needs_fix(*meta)) continue;
    meta->lens.reset();
    if (!sf) continue;
    auto it = names.find(*sf);
    if (it != names.end()) meta->lens = it->second;
  }
}

}  // namespace

void apply_lens_fixup(std::span<const LensFixupItem> items, const ExiftoolLauncher& launch) {
  std::vector<std::pair<const std::string*, PhotoMeta*>> pairs;
  pairs.reserve(items.size());
  for (const auto& item : items) pairs.emplace_back(json_source_file(*item.object), item.meta);
  fix_up_lenses(pairs, launch);
}

void apply_lens_fixup(const json& object, PhotoMeta& meta, const ExiftoolLauncher& launch) {
  LensFixupItem item{&object, &meta};
  apply_lens_fixup(std::span<const LensFixupItem>(&item, 1), launch);
}

namespace {

enum class Source { Photos, Sidecars };

// One "-j -g -n" run over `paths`, converted in output order, keywords included. A sidecar
// without XMP (not XMP at all, or too broken to read) names no path, so nothing of it is laid
// over a photo: its missing keyword list would empty the photo's.
Result<std::vector<PhotoMeta>> read_records(const std::vector<std::filesystem::path>& paths,
                                            const ExiftoolLauncher& launch, Source source = Source::Photos) {
  std::vector<std::string> args{"-j", "-g", "-n"};
  args.reserve(paths.size() + 3);
  for (const auto& path : paths) args.push_back(exiftool_path_arg(path));
  auto output = TRY(read_output(std::move(args), launch));

  std::vector<PhotoMeta> records;
  records.reserve(paths.size());
  TRY_VOID(for_each_exiftool_object(output, [&](json&& element, const PrintedNumbers& printed) {
    records.push_back(photo_meta_from_exiftool_json(element, &printed));
    bool has_xmp = element.is_object() && element.contains("XMP") && element["XMP"].is_object();
    // By content: an EXV file named .xmp holds an XMP group beside another camera's EXIF.
    bool is_xmp = has_xmp && group_tag(element, "File", "FileType") && *group_tag(element, "File", "FileType") == "XMP";
    if (source == Source::Sidecars && !is_xmp) records.back().source_file.reset();
  }));
  // The keywords need the printed text of numbers, which the parsed objects no longer hold.
  auto subjects = subject_keyword_lists(output, true);
  for (size_t i = 0; i < records.size() && i < subjects.size(); ++i) records[i].keywords = std::move(subjects[i]);
  return records;
}

}  // namespace

Result<std::vector<PhotoMeta>> read_metadata_batch(const std::vector<std::filesystem::path>& paths,
                                                   const ExiftoolLauncher& launch) {
  auto records = TRY(read_records(paths, launch));

  // source_file holds the object's JSON-string SourceFile, so it stands for the object here.
  std::vector<std::pair<const std::string*, PhotoMeta*>> pairs;
  pairs.reserve(records.size());
  for (auto& record : records) pairs.emplace_back(record.source_file ? &*record.source_file : nullptr, &record);
  fix_up_lenses(pairs, launch);
  return records;
}

std::string exiftool_source_file_text(std::string_view argument) {
  std::string out;
  out.reserve(argument.size());
  for (size_t i = 0; i < argument.size();) {
    size_t n = utf8_sequence_length(argument, i);
    if (n == 0) {
      out.push_back('?');
      ++i;
    } else {
      out.append(argument.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::optional<PhotoMeta>> pair_metadata_with_paths(const std::vector<std::filesystem::path>& paths,
                                                               std::vector<PhotoMeta> records) {
  // SourceFile -> the paths that report it, in batch order. ExifTool keeps argument order, so
  // when two arguments report the same text the earlier object goes to the earlier path.
  std::unordered_map<std::string, std::deque<size_t>> waiting;
  for (size_t i = 0; i < paths.size(); ++i) {
    waiting[exiftool_source_file_text(exiftool_path_arg(paths[i]))].push_back(i);
  }
  std::vector<std::optional<PhotoMeta>> paired(paths.size());
  for (auto& record : records) {
    if (!record.source_file) continue;
    auto it = waiting.find(*record.source_file);
    if (it == waiting.end() || it->second.empty()) continue;
    paired[it->second.front()] = std::move(record);
    it->second.pop_front();
  }
  return paired;
}

Result<std::vector<std::optional<PhotoMeta>>> read_metadata_for_paths(const std::vector<std::filesystem::path>& paths,
                                                                      const ExiftoolLauncher& launch) {
  auto records = TRY(read_metadata_batch(paths, launch));
  return pair_metadata_with_paths(paths, std::move(records));
}

namespace {

// Collects the Subject entries of every top-level element, and its IPTC Keywords for an element
// without a Subject. Depths count open containers: the top-level array is 1, an element 2, a
// group of grouped output 3.
class SubjectSax {
 public:
  explicit SubjectSax(bool grouped) : grouped_(grouped), key_depth_(grouped ? 3 : 2) {}

  // The element's XMP-dc:Subject when it has one, else its IPTC:Keywords.
  std::vector<std::vector<std::string>> lists() && {
    for (size_t i = 0; i < subjects_.size(); ++i) {
      if (!has_subject_[i]) subjects_[i] = std::move(iptc_[i]);
    }
    return std::move(subjects_);
  }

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
    if (target_) {
      list_ = target_;
      target_ = nullptr;
      list_->clear();
    }
    return open();
  }
  bool key(std::string& k) {
    if (depth_ == 2) group_ = k;
    if (depth_ == key_depth_) {
      target_ = nullptr;
      if (k == "Subject" && (!grouped_ || group_ == "XMP")) {
        target_ = &subjects_.back();
        has_subject_.back() = true;
      } else if (k == "Keywords" && (!grouped_ || group_ == "IPTC")) {
        target_ = &iptc_.back();
      }
    }
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool scalar(std::optional<std::string> text) {
    if (depth_ == 1) {  // an element that is not an object holds no keywords
      add_element();
    } else if (target_) {
      target_->clear();
      if (text) target_->push_back(std::move(*text));
      target_ = nullptr;
    } else if (list_ && depth_ == key_depth_ + 1 && text) {
      list_->push_back(std::move(*text));  // nested lists and objects inside are skipped
    }
    return true;
  }
  bool open() {
    if (target_) {  // an object as the value: no keywords
      target_->clear();
      target_ = nullptr;
    }
    ++depth_;
    if (depth_ == 2) add_element();
    return true;
  }
  bool close() {
    if (depth_ == key_depth_ + 1) list_ = nullptr;
    --depth_;
    return true;
  }
  void add_element() {
    subjects_.emplace_back();
    iptc_.emplace_back();
    has_subject_.push_back(false);
    group_.clear();
  }

  bool grouped_;
  int key_depth_;
  int depth_ = 0;
  std::string group_;
  std::vector<std::vector<std::string>> subjects_;
  std::vector<std::vector<std::string>> iptc_;
  std::vector<bool> has_subject_;
  std::vector<std::string>* target_ = nullptr;  // the list the next value fills
  std::vector<std::string>* list_ = nullptr;    // the list being filled entry by entry
};

template <class T>
void take_if_present(std::optional<T>& into, const std::optional<T>& from) {
  if (from) into = from;
}

}  // namespace

std::vector<std::vector<std::string>> subject_keyword_lists(std::string_view standard_output, bool grouped) {
  SubjectSax sax(grouped);
  json::sax_parse(utf8_lossy(standard_output), &sax);
  return std::move(sax).lists();
}

Result<std::vector<std::optional<PhotoMeta>>> read_sidecar_batch(const std::vector<std::filesystem::path>& sidecars,
                                                                 const ExiftoolLauncher& launch) {
  auto records = TRY(read_records(sidecars, launch, Source::Sidecars));
  // A sidecar without a lens leaves the photo's; one whose lens is a raw code gets its name.
  std::vector<std::pair<const std::string*, PhotoMeta*>> pairs;
  for (auto& record : records) pairs.emplace_back(record.source_file ? &*record.source_file : nullptr, &record);
  fix_up_lenses(pairs, launch, [](const PhotoMeta& meta) { return meta.lens && is_undecoded_lens(*meta.lens); });
  return pair_metadata_with_paths(sidecars, std::move(records));
}

void lay_sidecar_over(PhotoMeta& photo, const PhotoMeta& sidecar) {
  for (const auto& field : editable_members()) {
    std::visit([&](auto member) { take_if_present(photo.*member, sidecar.*member); }, field.member);
  }
  photo.keywords = sidecar.keywords;
  photo.from_sidecar = true;
}

SidecarContent sidecar_content(const std::filesystem::path& sidecar) {
  std::error_code ec;
  auto status = std::filesystem::status(sidecar, ec);
  if (ec || !std::filesystem::exists(status)) return SidecarContent::Missing;
  std::ifstream in(sidecar, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  std::string_view text = head;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = trim(text);
  for (std::string_view start : {"<?xpacket", "<x:xmpmeta", "<x:xapmeta", "<rdf:RDF"}) {
    if (text.starts_with(start)) return SidecarContent::Xmp;
  }
  // An XML declaration may come first; what follows it must be the XMP root.
  if (text.starts_with("<?xml")) {
    for (std::string_view root : {"<x:xmpmeta", "<x:xapmeta", "<rdf:RDF"}) {
      if (text.find(root) != std::string_view::npos) return SidecarContent::Xmp;
    }
  }
  return SidecarContent::Foreign;
}

std::string foreign_sidecar_message(const std::filesystem::path& sidecar) {
  return utf8_lossy(sidecar.filename().native()) + " beside the photo is not an XMP sidecar; rename or remove it";
}
