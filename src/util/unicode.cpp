/*
 * Decodes, checks, trims, splits and lower-cases UTF-8 text that may contain invalid bytes. The
 * functions that look at code points walk the text through decode_at, which reports a malformed
 * sequence as one invalid byte, so each loop moves on by at least one byte and ends. They differ
 * in what they do with such a byte: keep it, replace it, stop at it or report it. Letter case
 * comes from one shared C.UTF-8 locale, with ASCII handled directly.
 */
#include "util/unicode.h"

#include <locale.h>

#include <algorithm>
#include <cwctype>

namespace {

// One code point at `pos`; an invalid sequence gives its first byte with `valid` false, so
// callers can copy it unchanged.
struct Decoded {
  char32_t cp;
  size_t len;
  bool valid;
};

// The byte length a lead byte announces; 0 for a byte that cannot start a sequence.
size_t lead_length(unsigned char b0) {
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) return 2;
  if ((b0 & 0xF0) == 0xE0) return 3;
  if ((b0 & 0xF8) == 0xF0) return 4;
  return 0;
}

// `pos` must be below s.size(). As an example, E2 82 AC announces 3 bytes; the lead leaves 2, the
// next byte makes it 0x82, and the last makes it 0x20AC, the euro sign.
Decoded decode_at(std::string_view s, size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  const size_t length = lead_length(b0);
  if (length == 1) return {b0, 1, true};
  if (length == 0) return {b0, 1, false};
  const size_t need = length - 1;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for a length of 2, 3
  // or 4.
  char32_t cp = b0 & (0x7F >> length);
  // pos + need is the index of the last byte, so a sequence cut off by the end of the text is
  // invalid and nothing is read past it.
  if (pos + need >= s.size()) return {b0, 1, false};
  for (size_t i = 1; i <= need; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {b0, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, values above the Unicode range and surrogates. C0 AF would decode to
  // 0x2F, which is below the two-byte minimum of 0x80.
  if (cp < min_for[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {b0, 1, false};
  return {cp, need + 1, true};
}

// glibc's C.UTF-8 locale carries the full Unicode simple case mapping and character classes,
// independent of the process's own locale (GTK switches that to the user's).
locale_t unicode_ctype() {
  // Created once, on first use, and kept for the life of the process. It is null if the locale
  // cannot be loaded; lower_of then leaves non-ASCII characters as they are, and is_cased_letter
  // answers false for them.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t lower_of(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = unicode_ctype();
  if (!loc) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t loc = unicode_ctype();
  if (!loc) return false;
  return iswupper_l(static_cast<wint_t>(c), loc) || iswlower_l(static_cast<wint_t>(c), loc);
}

}  // namespace

// The zero width space U+200B lies just past the range in the default case and does not count as
// white space.
bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// The result is a view into `text` and is valid only as long as the text behind it. An invalid
// byte stops the trimming at that end.
std::string_view trim_unicode(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    auto d = decode_at(text, start);
    if (!d.valid || !is_unicode_white_space(d.cp)) break;
    start += d.len;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the first byte of the last code point.
    size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    auto d = decode_at(text, at);
    // The length check catches stray continuation bytes. In "x", space, 0x80 the step back lands
    // on the space, whose one byte does not reach `end`, so trimming stops instead of cutting off
    // the invalid byte.
    if (!d.valid || at + d.len != end || !is_unicode_white_space(d.cp)) break;
    end = at;
  }
  return text.substr(start, end - start);
}

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Tells whether the code point just before was a cased letter; a space, digit or invalid byte
  // resets it. The sigma rule below depends on it.
  bool after_cased = false;
  for (size_t pos = 0; pos < text.size();) {
    auto d = decode_at(text, pos);
    if (!d.valid) {
      out.push_back(text[pos]);
      pos += 1;
      after_cased = false;
      continue;
    }
    if (d.cp == 0x0130) {
      // The one unconditional full mapping to two code points: I with dot above keeps its dot.
      out.append("i\u0307");
      after_cased = true;
      pos += d.len;
      continue;
    }
    char32_t lower = lower_of(d.cp);
    if (d.cp == 0x03A3 && after_cased) {
      // Final sigma: a capital sigma that ends a word after a cased letter.
      size_t next = pos + d.len;
      bool cased_follows = false;
      if (next < text.size()) {
        // Only the next code point is examined. In "ΟΔΟΣ ΣΟΦΙΑ" the first sigma follows a letter
        // and precedes a space, so it becomes final; the second follows the space and becomes an
        // ordinary small sigma.
        auto n = decode_at(text, next);
        cased_follows = n.valid && is_cased_letter(n.cp);
      }
      if (!cased_follows) lower = 0x03C2;
    }
    append_utf8(out, lower);
    after_cased = is_cased_letter(d.cp);
    pos += d.len;
  }
  return out;
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t pos = 0; pos < text.size();) {
    auto d = decode_at(text, pos);
    bool cut = d.valid &&
               (is_unicode_white_space(d.cp) || (d.cp < 0x80 && separators.find(char(d.cp)) != std::string_view::npos));
    if (cut) {
      // Drops empty pieces. Splitting "a, b" at "," gives "a" at the comma, nothing at the space
      // right after it, and "b" at the end.
      if (pos > start) pieces.push_back(text.substr(start, pos - start));
      start = pos + d.len;
    }
    pos += d.len;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

// Writes 1 to 4 bytes by the size of `cp`: 0x03C2 becomes CF 82. The value is not checked, so
// callers must pass a code point that UTF-8 allows.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    // An invalid sequence advances by one byte, so a cut-off E2 82 gives two replacements here but
    // one in utf8_lossy.
    out.push_back(d.valid ? d.cp : U'\uFFFD');
    i += d.len;
  }
  return out;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.valid) {
      out.append(text.substr(i, d.len));
      i += d.len;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    // Skip the lead byte and any continuation bytes that belonged to it.
    const size_t length = lead_length(static_cast<unsigned char>(text[i]));
    // Limits the skip to the length the lead byte announced. For E2 82 followed by "a", both bytes
    // give one replacement and "a" is kept; a stray continuation byte has length 0 and is replaced
    // on its own.
    const size_t end = std::min(text.size(), i + std::max<size_t>(length, 1));
    for (++i; i < end && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;) ++i;
  }
  return out;
}

// Works on bytes and needs no valid UTF-8, but a no-break space or other non-ASCII blank stays;
// trim_unicode removes those.
std::string_view trim(std::string_view text) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto start = text.find_first_not_of(ws);
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(ws);
  return text.substr(start, end - start + 1);
}

size_t utf8_sequence_length(std::string_view text, size_t pos) {
  Decoded d = decode_at(text, pos);
  return d.valid ? d.len : 0;
}

// Empty text counts as valid.
bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}
