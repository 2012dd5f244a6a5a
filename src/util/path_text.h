#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

// ExifTool's arguments, like paths, end at a NUL byte, so a text holding one would be cut short
// on its way out: refuse it where it comes in. `what` names the text ("file name", "keyword").
inline Status check_no_nul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return fail(std::string(what) + " contained an unexpected NUL byte");
  }
  return {};
}

// A text the user gives for metadata: no NUL (as check_no_nul) and no other control character
// but tab and line breaks, which XMP cannot hold (ExifTool writes "." for them).
inline Status check_metadata_text(std::string_view text, std::string_view what) {
  TRY_VOID(check_no_nul(text, what));
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      static constexpr char hex[] = "0123456789ABCDEF";
      return fail(std::string(what) + " contained an unexpected control character (0x" + hex[c >> 4] + hex[c & 15] +
                  ")");
    }
  }
  return {};
}

// The system reads a path only up to a NUL byte, so a path holding one would name another file.
inline Status check_path_text(const std::filesystem::path& path) { return check_no_nul(path.native(), "file name"); }
