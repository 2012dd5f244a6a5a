// Unicode text helpers over UTF-8: white space by the Unicode White_Space property and simple
// (one code point to one code point) lower-casing, used where the interface's texts are trimmed
// and compared without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// Lower-case form by the Unicode case mapping (Latin, Greek, Cyrillic, Armenian, ...), as the
// interface's toLowerCase gives it: a capital sigma at the end of a word becomes the final
// sigma, and I with dot above becomes i with a combining dot. Invalid UTF-8 bytes are kept.
std::string to_lower_unicode(std::string_view text);

// The non-empty pieces of `text` between Unicode white space and any of the ASCII characters in
// `separators`.
std::vector<std::string_view> split_unicode_white_space(std::string_view text, std::string_view separators = {});

// Text decoded as UTF-8 with every invalid byte sequence replaced by U+FFFD: a lead byte and
// the continuation bytes that followed it give one replacement.
std::string utf8_lossy(std::string_view bytes);

// The text without ASCII white space at either end.
std::string_view trim(std::string_view text);

// The code points of UTF-8 text; each byte of a malformed sequence becomes U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);

// The byte length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there are not one.
size_t utf8_sequence_length(std::string_view text, size_t pos);
bool is_valid_utf8(std::string_view text);
