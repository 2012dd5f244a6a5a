/*
 * Turns parsed JSON into C++ values or error text. The free decoders look only at a value's kind
 * and know nothing of the command; Args finds the value by key and wraps their message with key
 * and command. RecordReader::open maps a record to one pointer per field, which get then hands out
 * by index. Those pointers refer into the JSON value given to open, which must outlive the reader.
 */
#include "commands/args.h"

namespace {
std::string mismatch(const JValue& v, std::string_view expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}
}  // namespace

Result<int64_t> decode_integer(const JValue& v) {
  if (v.kind == JValue::Kind::Int) return v.int_value;
  // A UInt is refused rather than converted, so no number can wrap round to a negative one.
  if (v.kind == JValue::Kind::UInt) return fail("invalid value: " + describe_unexpected(v) + ", expected i64");
  return fail(mismatch(v, "i64"));
}

Result<std::string> decode_text(const JValue& v) {
  if (v.is_string()) return v.text;
  return fail(mismatch(v, "a string"));
}

Result<std::optional<std::string>> decode_optional_text(const JValue& v) {
  if (v.is_null()) return std::optional<std::string>();
  return TRY(decode_text(v));
}

Result<bool> decode_flag(const JValue& v) {
  if (v.kind == JValue::Kind::Bool) return v.boolean;
  return fail(mismatch(v, "a boolean"));
}

Result<std::vector<int64_t>> decode_integers(const JValue& v) {
  if (!v.is_array()) return fail(mismatch(v, "a sequence"));
  std::vector<int64_t> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(TRY(decode_integer(item)));
  return out;
}

Result<std::vector<std::string>> decode_texts(const JValue& v) {
  if (!v.is_array()) return fail(mismatch(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(TRY(decode_text(item)));
  return out;
}

Result<RecordReader> RecordReader::open(const JValue& v, std::string_view record_name,
                                        std::span<const std::string_view> fields) {
  RecordReader reader;
  // Only a view of the names is kept, so the caller's array must live as long as the reader.
  reader.fields_ = fields;
  // Null marks a field not seen yet: the object branch uses it to spot duplicates, and get to
  // report a missing field.
  reader.values_.assign(fields.size(), nullptr);
  std::string expected = "struct " + std::string(record_name);
  if (v.is_array()) {
    // Array values carry no names, so the count must match exactly: three items for a two-field
    // record fail with "invalid length 3".
    if (v.items.size() != fields.size()) {
      return fail("invalid length " + std::to_string(v.items.size()) + ", expected " + expected + " with " +
                  std::to_string(fields.size()) + " elements");
    }
    for (size_t i = 0; i < fields.size(); ++i) reader.values_[i] = &v.items[i];
    return reader;
  }
  if (!v.is_object()) return fail(mismatch(v, expected));
  for (const auto& [key, value] : v.members) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] != key) continue;
      if (reader.values_[i]) return fail("duplicate field `" + key + "`");
      reader.values_[i] = &value;
    }
  }
  // Fields an object lacks are no error yet; get reports them when asked.
  return reader;
}

Result<const JValue*> RecordReader::get(size_t index) const {
  if (!values_[index]) return fail("missing field `" + std::string(fields_[index]) + "`");
  return values_[index];
}

std::string Args::frame(std::string_view key, std::string_view inner) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(inner);
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  // Arguments that are not an object count as having no keys, which here means no text, not an
  // error.
  const JValue* v = object_.is_object() ? object_.find(key) : nullptr;
  if (!v) return std::optional<std::string>();
  auto decoded = decode_optional_text(*v);
  if (!decoded) return fail(frame(key, decoded.error()));
  return decoded;
}

Result<std::vector<int64_t>> Args::optional_integers(std::string_view key) const {
  const JValue* v = object_.is_object() ? object_.find(key) : nullptr;
  if (!v) return std::vector<int64_t>();
  auto decoded = decode_integers(*v);
  if (!decoded) return fail(frame(key, decoded.error()));
  return decoded;
}
