#include "util/json_writer.h"

#include <sys/mman.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/unicode.h"

namespace {

constexpr double POW10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                            1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
constexpr double NEG_POW10[] = {1e-3, 1e-2, 1e-1};

int digit_count(uint64_t m) {
  int n = 1;
  while (m >= 10) m /= 10, ++n;
  return n;
}

// The decimal exponent e with 10^e <= a < 10^(e+1), for 1e-3 <= a < 1e15.
int decimal_exponent(double a) {
  if (a < 1) return a < NEG_POW10[1] ? -3 : a < NEG_POW10[2] ? -2 : -1;
  int e = 0;
  while (e < 15 && a >= POW10[e + 1]) ++e;
  return e;
}

// The shortest round-trip text of `value` without the general algorithm, for the common
// case of a value with at most 15 significant digits written in fixed notation (f-numbers,
// exposure times, coordinates). Any two decimals of at most 15 digits are different doubles, so
// when the value rounded to 15 digits reads back as itself, those digits without trailing zeros
// are the ones std::to_chars gives; the notation is kept as to_chars would choose it (fixed
// unless scientific is shorter). Returns the end of the text, or nullptr when the general
// algorithm must decide.
char* format_fixed_fast(double value, char* out) {
  double a = value < 0 ? -value : value;
  if (!(a >= 1e-3 && a < 1e15)) return nullptr;
  int k = 14 - decimal_exponent(a);
  double rounded = std::nearbyint(a * POW10[k]);
  if (rounded / POW10[k] != a) return nullptr;
  auto m = static_cast<uint64_t>(rounded);
  if (digit_count(m) > 15) return nullptr;
  while (k > 0 && m % 10 == 0) m /= 10, --k;
  int digits = digit_count(m);
  int significant = digits;
  if (k == 0) {
    for (uint64_t t = m; t % 10 == 0; t /= 10) --significant;
  }
  int exponent = digits - k - 1;
  int exponent_digits = std::abs(exponent) >= 100 ? 3 : 2;
  int scientific_len = significant + (significant > 1 ? 1 : 0) + 2 + exponent_digits;
  int fixed_len = a >= 1 ? digits + (k > 0 ? 1 : 0) : 2 + k;
  if (fixed_len > scientific_len) return nullptr;
  if (value < 0) *out++ = '-';
  char num[24];
  auto [num_end, ec] = std::to_chars(num, num + sizeof num, m);
  int n = static_cast<int>(num_end - num);
  if (a >= 1) {
    int int_digits = n - k;
    std::memcpy(out, num, int_digits);
    out += int_digits;
    if (k > 0) {
      *out++ = '.';
      std::memcpy(out, num + int_digits, k);
      out += k;
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int z = 0; z < k - n; ++z) *out++ = '0';
    std::memcpy(out, num, n);
    out += n;
  }
  return out;
}

char* format_double_into(double value, char* out) {
  if (char* end = format_fixed_fast(value, out)) return end;
  return std::to_chars(out, out + 32, value).ptr;
}

}  // namespace

std::string format_double(double value) {
  char buf[32];
  return std::string(buf, format_double_into(value, buf));
}

namespace {
constexpr std::array<bool, 256> NEEDS_ESCAPE = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Bytes that a plain copy may not pass: those that need an escape, and every byte of a
// multi-byte sequence, which must be checked to be valid UTF-8.
constexpr std::array<bool, 256> NOT_PLAIN = [] {
  std::array<bool, 256> table = NEEDS_ESCAPE;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  return table;
}();

// A reply is read by strict JSON parsers, so every string must be valid UTF-8 even when its
// bytes came from outside (a request's command name, a web service's reply): each byte that is
// not part of a valid sequence becomes U+FFFD. Writes at most 4 bytes at `out`, moves `pos` past
// what it used and returns the end of what it wrote.
char* put_non_ascii(std::string_view text, size_t& pos, char* out) {
  size_t n = utf8_sequence_length(text, pos);
  if (n == 0) {
    std::memcpy(out, "\xEF\xBF\xBD", 3);
    pos += 1;
    return out + 3;
  }
  std::memcpy(out, text.data() + pos, n);
  pos += n;
  return out + n;
}
}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const char* p = text.data();
  const char* end = p + text.size();
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  while (p < end) {
    const char* run = p;
    while (p < end && !NOT_PLAIN[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      char bytes[4];
      size_t pos = static_cast<size_t>(p - text.data());
      char* bytes_end = put_non_ascii(text, pos, bytes);
      out.append(bytes, static_cast<size_t>(bytes_end - bytes));
      p = text.data() + pos;
      continue;
    }
    auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, 6);
      }
    }
  }
  out.push_back('"');
}

namespace {
// True when one of the eight bytes is not plain ASCII to copy: below 0x20, '"', '\\' or 0x80
// and above.
inline bool word_needs_escape(uint64_t v) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t x) { return (x - ones) & ~x & highs; };
  uint64_t below_space = (v - ones * 0x20) & ~v & highs;
  return (v & highs) | below_space | has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\'));
}
}  // namespace

namespace {
// A fresh buffer of many megabytes is backed by huge pages where the kernel allows it: touching
// it then costs a few faults instead of one per 4 KiB page.
void prefer_huge_pages(std::string& buffer) {
  constexpr size_t huge = size_t{2} << 20;
  if (buffer.capacity() < 4 * huge) return;
  auto start = reinterpret_cast<uintptr_t>(buffer.data());
  uintptr_t aligned = (start + huge - 1) & ~(huge - 1);
  uintptr_t end = (start + buffer.capacity()) & ~(huge - 1);
  if (end > aligned) madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
}
}  // namespace

JsonWriter::JsonWriter(size_t reserve) {
  out_.reserve(reserve);
  prefer_huge_pages(out_);
  out_.resize(reserve);
}

void JsonWriter::grow(size_t at_least) {
  std::string bigger;
  bigger.reserve(std::max(out_.size() * 2, at_least + 256));
  prefer_huge_pages(bigger);
  bigger.assign(out_.data(), len_);
  bigger.resize(bigger.capacity());
  out_.swap(bigger);
}

void JsonWriter::put_string(std::string_view text) {
  // Worst case every byte becomes a six-byte escape.
  char* out = room(text.size() * 6 + 2);
  char* start = out;
  static constexpr char hex[] = "0123456789abcdef";
  *out++ = '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (!word_needs_escape(word)) {
        std::memcpy(out, p, 8);
        out += 8, p += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(*p) >= 0x80) {
      size_t pos = static_cast<size_t>(p - text.data());
      out = put_non_ascii(text, pos, out);
      p = text.data() + pos;
      continue;
    }
    auto c = static_cast<unsigned char>(*p++);
    if (!NEEDS_ESCAPE[c]) {
      *out++ = static_cast<char>(c);
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '\t': *out++ = 't'; break;
      case '\b': *out++ = 'b'; break;
      case '\f': *out++ = 'f'; break;
      default:
        *out++ = 'u', *out++ = '0', *out++ = '0';
        *out++ = hex[c >> 4];
        *out++ = hex[c & 15];
    }
  }
  *out++ = '"';
  len_ += static_cast<size_t>(out - start);
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ > 0) {
    uint64_t bit = uint64_t{1} << (depth_ - 1);
    if (has_items_ & bit) put(',');
    has_items_ |= bit;
  }
}

void JsonWriter::open(char bracket) {
  before_value();
  put(bracket);
  ++depth_;
  has_items_ &= ~(uint64_t{1} << (depth_ - 1));
}
void JsonWriter::close(char bracket) {
  put(bracket);
  --depth_;
}
void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }
void JsonWriter::key(std::string_view name) {
  before_value();
  put_string(name);
  put(':');
  after_key_ = true;
}
void JsonWriter::null() {
  before_value();
  put("null");
}
void JsonWriter::boolean(bool value) {
  before_value();
  put(value ? std::string_view("true") : std::string_view("false"));
}
void JsonWriter::integer(int64_t value) {
  before_value();
  char* out = room(24);
  auto [end, ec] = std::to_chars(out, out + 24, value);
  len_ += static_cast<size_t>(end - out);
}
void JsonWriter::unsigned_integer(uint64_t value) {
  before_value();
  char* out = room(24);
  auto [end, ec] = std::to_chars(out, out + 24, value);
  len_ += static_cast<size_t>(end - out);
}
void JsonWriter::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    put("null");
    return;
  }
  char* out = room(32);
  len_ += static_cast<size_t>(format_double_into(value, out) - out);
}
void JsonWriter::string(std::string_view value) {
  before_value();
  put_string(value);
}
void JsonWriter::raw(std::string_view json) {
  before_value();
  put(json);
}
