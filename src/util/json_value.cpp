/*
 * Turns JSON text into a JValue tree and back, and words a value for decoder messages. Parsing is
 * event-driven: nlohmann's SAX parser calls a Builder, which attaches each value to the innermost
 * open container, so no nlohmann document is built in between. Writing walks the tree recursively
 * through a JsonWriter, which relies on the nesting limit applied while parsing. Integers, floats
 * and repeated keys stay distinct throughout.
 */
#include "util/json_value.h"

#include <nlohmann/json.hpp>

#include "util/json_writer.h"

// Scans from the back so that the last duplicate wins: for {"a":1,"a":2}, looking up "a" gives 2.
// The search is linear, and the pointer is valid only until `members` changes.
const JValue* JValue::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// The cast is sound because this overload is called only on a non-const object.
JValue* JValue::find(std::string_view key) { return const_cast<JValue*>(static_cast<const JValue&>(*this).find(key)); }

namespace {

// Requests nest a few levels (a list of records at most); a far deeper document is refused
// rather than built, so that nothing after the parse (copies, the writer, the destructor, all
// recursive) runs out of stack on it. The writer keeps track of 64 levels.
constexpr size_t MAX_NESTING = 64;

class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JValue root;
  std::string error;

  bool null() override { return add(JValue{}); }
  bool boolean(bool v) override {
    JValue j;
    j.kind = JValue::Kind::Bool;
    j.boolean = v;
    return add(std::move(j));
  }
  bool number_integer(number_integer_t v) override {
    JValue j;
    j.kind = JValue::Kind::Int;
    j.int_value = v;
    return add(std::move(j));
  }
  // The parser reports non-negative integers here and negative ones to number_integer. Folding the
  // small ones into Int gives each integer one kind: 5 is Int, 9223372036854775807 is Int, and
  // 9223372036854775808 is UInt.
  bool number_unsigned(number_unsigned_t v) override {
    JValue j;
    if (v <= static_cast<uint64_t>(INT64_MAX)) {
      j.kind = JValue::Kind::Int;
      j.int_value = static_cast<int64_t>(v);
    } else {
      j.kind = JValue::Kind::UInt;
      j.uint_value = v;
    }
    return add(std::move(j));
  }
  bool number_float(number_float_t v, const string_t&) override {
    JValue j;
    j.kind = JValue::Kind::Float;
    j.float_value = v;
    return add(std::move(j));
  }
  bool string(string_t& v) override {
    JValue j;
    j.kind = JValue::Kind::String;
    j.text = std::move(v);
    return add(std::move(j));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    JValue j;
    j.kind = JValue::Kind::Object;
    return open(std::move(j));
  }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    JValue j;
    j.kind = JValue::Kind::Array;
    return open(std::move(j));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // The open containers, outermost first, as pointers into `root`. They stay valid because only
  // the innermost container grows, so no vector holding an open container reallocates.
  std::vector<JValue*> stack_;
  std::string pending_key_;
  bool have_root_ = false;

  JValue* place(JValue&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      have_root_ = true;
      return &root;
    }
    JValue* top = stack_.back();
    if (top->kind == JValue::Kind::Array) {
      top->items.push_back(std::move(v));
      return &top->items.back();
    }
    // The key is used up as soon as its value starts, even when that value is a container, so keys
    // inside it can't overwrite a key still waiting.
    top->members.emplace_back(std::move(pending_key_), std::move(v));
    return &top->members.back().second;
  }
  bool add(JValue&& v) {
    place(std::move(v));
    return true;
  }
  bool open(JValue&& v) {
    // Tested before the push, so 64 open containers are accepted and the 65th is refused.
    // Returning false stops the parser.
    if (stack_.size() >= MAX_NESTING) {
      error = "nested deeper than " + std::to_string(MAX_NESTING) + " levels";
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

void write_value(JsonWriter& w, const JValue& v) {
  switch (v.kind) {
    case JValue::Kind::Null: w.null(); break;
    case JValue::Kind::Bool: w.boolean(v.boolean); break;
    case JValue::Kind::Int: w.integer(v.int_value); break;
    case JValue::Kind::UInt: w.unsigned_integer(v.uint_value); break;
    case JValue::Kind::Float: w.number(v.float_value); break;
    case JValue::Kind::String: w.string(v.text); break;
    case JValue::Kind::Array:
      w.begin_array();
      for (const auto& item : v.items) write_value(w, item);
      w.end_array();
      break;
    case JValue::Kind::Object:
      w.begin_object();
      for (const auto& [k, item] : v.members) {
        w.key(k);
        write_value(w, item);
      }
      w.end_object();
      break;
  }
}

}  // namespace

Result<JValue> parse_json_value(std::string_view text) {
  Builder builder;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  // Builder sets `error` for malformed text and for excess nesting; the general message covers a
  // stop that left no text.
  if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

std::string to_json_text(const JValue& value) {
  JsonWriter w;
  write_value(w, value);
  return w.take();
}

std::string describe_unexpected(const JValue& v) {
  switch (v.kind) {
    case JValue::Kind::Null: return "null";
    case JValue::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case JValue::Kind::Int: return "integer `" + std::to_string(v.int_value) + "`";
    case JValue::Kind::UInt: return "integer `" + std::to_string(v.uint_value) + "`";
    case JValue::Kind::Float: {
      std::string n = format_double(v.float_value);
      // A whole-number float prints without a point, so 100 becomes "100.0" to tell it from an
      // integer, while "2.8" and "1e+21" already show it.
      if (n.find_first_of(".eE") == std::string::npos && n != "NaN" && n.find("inf") == std::string::npos) {
        n += ".0";
      }
      return "floating point `" + n + "`";
    }
    case JValue::Kind::String: {
      // The writer adds the quotes and escapes, so quotes or line breaks inside the text can't
      // blur where it ends.
      JsonWriter w;
      w.string(v.text);
      return "string " + w.take();
    }
    case JValue::Kind::Array: return "sequence";
    case JValue::Kind::Object: return "map";
  }
  return "value";
}
