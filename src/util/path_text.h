#pragma once

#include <filesystem>

#include "util/result.h"

// The system reads a path only up to a NUL byte, so a path holding one would name another file.
inline Status check_path_text(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return fail(std::string("file name contained an unexpected NUL byte"));
  return {};
}
