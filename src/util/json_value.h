// A small JSON document that keeps every key of an object in its order, repeated keys included,
// so that record decoding can tell a repeated field from a single one. Used for command
// arguments and protocol lines; large documents (ExifTool output) use nlohmann::json instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

struct JValue {
  enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t int_value = 0;                                // Kind::Int
  uint64_t uint_value = 0;                              // Kind::UInt: only for values above INT64_MAX
  double float_value = 0.0;                             // Kind::Float
  std::string text;                                     // Kind::String
  std::vector<JValue> items;                            // Kind::Array
  std::vector<std::pair<std::string, JValue>> members;  // Kind::Object, in document order

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }

  // The last member with this key (a repeated key behaves as a map would), or nullptr.
  const JValue* find(std::string_view key) const;
  JValue* find(std::string_view key);
};

// The JSON reader's message for malformed text; a document nested deeper than 64 levels is
// refused with "nested deeper than 64 levels".
Result<JValue> parse_json_value(std::string_view text);

// The value as compact JSON text.
std::string to_json_text(const JValue& value);

// How a decoder names a value it did not expect: "string \"x\"", "integer `5`", "null", ...
std::string describe_unexpected(const JValue& value);
