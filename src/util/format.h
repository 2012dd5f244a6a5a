// Fills the "{}" placeholders of a message template, left to right.
#pragma once

#include <string>
#include <string_view>

namespace detail {
// Ends the recursion: with no arguments left, the remaining text is copied as it is, further "{}"
// included.
inline void format_into(std::string& out, std::string_view tpl) { out.append(tpl); }
template <class First, class... Rest>
void format_into(std::string& out, std::string_view tpl, const First& first, const Rest&... rest) {
  auto at = tpl.find("{}");
  // Arguments beyond the last placeholder are dropped.
  if (at == std::string_view::npos) {
    out.append(tpl);
    return;
  }
  out.append(tpl.substr(0, at));
  if constexpr (std::is_arithmetic_v<First>) {
    out.append(std::to_string(first));
  } else {
    out.append(std::string_view(first));
  }
  // Only the template text after the placeholder is searched again, so a "{}" inside an inserted
  // value stays literal.
  format_into(out, tpl.substr(at + 2), rest...);
}
}  // namespace detail

template <class... Args>
std::string fmt(std::string_view tpl, const Args&... args) {
  std::string out;
  detail::format_into(out, tpl, args...);
  return out;
}
