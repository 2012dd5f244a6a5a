// Streaming JSON writer: replies are written straight into one growing buffer, with no document
// tree in between. Commas are placed by the writer; callers only open, write and close.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Shortest decimal text that reads back as the same double ("2.8", "0.004", "100", "1e+21").
std::string format_double(double value);

// Appends `text` as a JSON string literal (quotes included). Strings are always written as valid
// UTF-8: a byte that is not part of a valid sequence becomes U+FFFD (here and in JsonWriter).
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  JsonWriter() = default;
  // Replies of many megabytes (the whole catalog) ask for their buffer up front.
  explicit JsonWriter(size_t reserve);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void integer(int64_t value);
  void unsigned_integer(uint64_t value);
  // Non-finite values are written as null.
  void number(double value);
  void string(std::string_view value);
  // Already-encoded JSON text, inserted as one value.
  void raw(std::string_view json);

  void optional_string(const std::optional<std::string>& value) { value ? string(*value) : null(); }
  void optional_integer(const std::optional<int64_t>& value) { value ? integer(*value) : null(); }
  void optional_number(const std::optional<double>& value) { value ? number(*value) : null(); }

  // Shorthands for one member.
  template <class T>
  void field(std::string_view name, const T& value);

  // An array of one object per item; `members(item)` writes that object's members.
  template <class Items, class Members>
  void object_array(const Items& items, Members&& members) {
    begin_array();
    for (const auto& item : items) {
      begin_object();
      members(item);
      end_object();
    }
    end_array();
  }

  std::string_view text() const { return std::string_view(out_.data(), len_); }
  std::string take() {
    out_.resize(len_);
    len_ = 0;
    return std::move(out_);
  }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  // Room for `n` more bytes at the end; the buffer grows geometrically.
  char* room(size_t n) {
    if (len_ + n > out_.size()) grow(len_ + n);
    return out_.data() + len_;
  }
  void grow(size_t at_least);
  void put(char c) { *room(1) = c, ++len_; }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    len_ += s.size();
  }
  void put_string(std::string_view s);

  // The buffer is kept at its full size; len_ is the written part.
  std::string out_;
  size_t len_ = 0;
  // Per open container (up to 64 deep, far beyond any reply): whether it has items yet.
  uint64_t has_items_ = 0;
  int depth_ = 0;
  bool after_key_ = false;
};

template <class T>
void JsonWriter::field(std::string_view name, const T& value) {
  key(name);
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    boolean(value);
  } else if constexpr (std::is_integral_v<V>) {
    integer(static_cast<int64_t>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    number(value);
  } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    optional_string(value);
  } else if constexpr (std::is_same_v<V, std::optional<int64_t>>) {
    optional_integer(value);
  } else if constexpr (std::is_same_v<V, std::optional<double>>) {
    optional_number(value);
  } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
    null();
  } else {
    string(std::string_view(value));
  }
}
