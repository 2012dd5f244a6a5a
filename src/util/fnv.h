/*
 * Folds the bytes in order into one wrapping 64-bit value.
 */
#pragma once

#include <cstdint>
#include <string_view>

// 64-bit FNV-1a of the bytes.
constexpr uint64_t fnv1a_64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    // The cast avoids sign extension for bytes from 0x80 up.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}
