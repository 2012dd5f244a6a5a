// Decoding of command arguments. Every failure reads
// "invalid args `{key}` for command `{command}`: {inner}", with the inner text worded as a
// JSON reader would ("invalid type: string \"5\", expected i64", "missing field `field`", ...).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_value.h"
#include "util/result.h"

// Inner decoders of one JSON value (the message without the invalid-args frame).
Result<int64_t> decode_integer(const JValue& v);
Result<std::string> decode_text(const JValue& v);
Result<std::optional<std::string>> decode_optional_text(const JValue& v);
Result<bool> decode_flag(const JValue& v);
Result<std::vector<int64_t>> decode_integers(const JValue& v);
Result<std::vector<std::string>> decode_texts(const JValue& v);

// Reads one record given as an object with its field names or as an array of the values in
// field order. Unknown keys are ignored; a repeated key is "duplicate field `{}`".
class RecordReader {
 public:
  static Result<RecordReader> open(const JValue& v, std::string_view record_name,
                                   std::span<const std::string_view> fields);

  // The value of field `index`; "missing field `{}`" when absent.
  Result<const JValue*> get(size_t index) const;

 private:
  std::vector<const JValue*> values_;
  std::span<const std::string_view> fields_;
};

// One field of a record: its name, the member it fills and the inner decoder that reads it.
template <class T, class M, class Decode>
struct RecordField {
  std::string_view name;
  M T::*member;
  Decode decode;
};

// A record read through RecordReader with `fields` in their order; the first field that fails
// gives the error.
template <class T, class... Ms, class... Decodes>
Result<T> decode_record(const JValue& v, std::string_view record_name, const RecordField<T, Ms, Decodes>&... fields) {
  const std::array<std::string_view, sizeof...(fields)> names = {fields.name...};
  auto reader = TRY(RecordReader::open(v, record_name, names));
  T out;
  size_t index = 0;
  auto read = [&](const auto& field) -> Status {
    out.*field.member = TRY(field.decode(*TRY(reader.get(index++))));
    return {};
  };
  Status status;
  ((status = read(fields)) && ...);
  if (!status) return fail(std::move(status.error()));
  return out;
}

// Each item through `decode`; a record type T of the commands provides `static Result<T> decode(const JValue&)`.
template <class T, class Decode>
Result<std::vector<T>> decode_records(const JValue& v, Decode&& decode) {
  if (!v.is_array()) return fail("invalid type: " + describe_unexpected(v) + ", expected a sequence");
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(TRY(decode(item)));
  return out;
}

class Args {
 public:
  Args(std::string_view command, const JValue& object) : command_(command), object_(object) {}

  Result<int64_t> integer(std::string_view key) const { return required(key, decode_integer); }
  Result<std::vector<int64_t>> integers(std::string_view key) const { return required(key, decode_integers); }
  Result<std::string> text(std::string_view key) const { return required(key, decode_text); }
  Result<std::vector<std::string>> texts(std::string_view key) const { return required(key, decode_texts); }
  Result<bool> flag(std::string_view key) const { return required(key, decode_flag); }
  // Null and an absent key both give no text.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // An absent key gives an empty list.
  Result<std::vector<int64_t>> optional_integers(std::string_view key) const;

  template <class T>
  Result<T> record(std::string_view key) const {
    return required(key, [](const JValue& v) { return T::decode(v); });
  }
  template <class T>
  Result<std::vector<T>> records(std::string_view key) const {
    return records<T>(key, [](const JValue& v) { return T::decode(v); });
  }
  // Records of a type from outside the commands, which knows nothing of JSON.
  template <class T, class Decode>
  Result<std::vector<T>> records(std::string_view key, Decode decode) const {
    return required(key, [&](const JValue& v) { return decode_records<T>(v, decode); });
  }

  // A required value through a decoder of the caller's, framed as the others are.
  template <class F>
  auto required(std::string_view key, F&& decode) const -> decltype(decode(std::declval<const JValue&>())) {
    const JValue* v = object_.is_object() ? object_.find(key) : nullptr;
    if (!v) {
      return fail(frame(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    auto decoded = decode(*v);
    if (!decoded) return fail(frame(key, decoded.error()));
    return decoded;
  }

  std::string_view command() const { return command_; }

 private:
  std::string frame(std::string_view key, std::string_view inner) const;

  std::string_view command_;
  const JValue& object_;
};
