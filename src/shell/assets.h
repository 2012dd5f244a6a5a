// The interface's files as the window serves them: a table of Brotli streams embedded into the
// program at build time, the lookup with its fallbacks to the page, and content types.
// Pure functions; the GTK window feeds them its request paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

struct EmbeddedAsset {
  std::string_view key;  // path inside the interface's build, without a leading "/"
  std::span<const uint8_t> brotli;
  size_t size;  // decompressed size in bytes
};

// The table generated from the interface's build (linked into the application only).
std::span<const EmbeddedAsset> embedded_assets();

// The asset answering `request_path` (a URL path, with or without its leading "/", no query):
// the exact key, then key + ".html", then key + "/index.html", then "index.html".
// Null only when the table holds no "index.html" either.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

// The content type for a served file: by the extension of `key`, else by sniffing `content`.
std::string_view content_type_for(std::string_view key, std::string_view content);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);
