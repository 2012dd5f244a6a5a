/*
 * Turns a request path into servable bytes: find_asset picks an entry from the table it is given,
 * decompress_asset unpacks it, and content_type_for names its type. The type comes from the key's
 * extension, and from the content only when no listed extension matches, so the content passed in
 * has to be the decompressed bytes. No state is kept here, and the asset pointers returned point
 * into the caller's table.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "util/ascii.h"

namespace {

const EmbeddedAsset* find_key(std::span<const EmbeddedAsset> assets, std::string_view key) {
  for (const auto& a : assets) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case because content_type_for lower-cases the key's extension
// before an exact comparison; an upper-case entry would never match.
constexpr TypeByExtension TYPES[] = {
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},
    {"avif", "image/avif"},       {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"txt", "text/plain"},        {"xml", "application/xml"},
    {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
};

std::string_view sniff(std::string_view content) {
  auto starts = [&](std::string_view magic) { return content.starts_with(magic); };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // RIFF is a container shared by other formats, so bytes 8 to 11 must also read "WEBP".
  if (starts("RIFF") && content.size() >= 12 && content.substr(8, 4) == "WEBP") return "image/webp";
  if (starts("%PDF-")) return "application/pdf";
  if (starts("wOFF")) return "font/woff";
  if (starts("wOF2")) return "font/woff2";
  // Empty or all-blank content gives an empty head instead of an out-of-range substr, and ends up
  // as text/plain. Sixteen characters are enough for the longest prefix tested, "<!doctype html"
  // with 14.
  size_t i = content.find_first_not_of(" \t\r\n");
  std::string head = ascii_lower(content.substr(i == std::string_view::npos ? content.size() : i, 16));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
  bool text = std::none_of(content.begin(), content.begin() + std::min<size_t>(content.size(), 512),
                           [](char c) { return c == '\0'; });
  return text ? "text/plain" : "application/octet-stream";
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  std::string_view path = request_path;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  // "/settings" tries "settings", "settings.html", "settings/index.html" and finally "index.html",
  // so an unknown path still gets the page.
  std::string key(path);
  if (auto* a = find_key(assets, key)) return a;
  if (auto* a = find_key(assets, key + ".html")) return a;
  if (auto* a = find_key(assets, key + (key.ends_with('/') ? "index.html" : "/index.html"))) return a;
  return find_key(assets, "index.html");
}

std::string_view content_type_for(std::string_view key, std::string_view content) {
  auto slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  // A dot at position 0 is no extension: ".config" goes to sniff, while "app.min.js" is looked up
  // as "js".
  if (dot != std::string_view::npos && dot > 0) {
    std::string ext = ascii_lower(name.substr(dot + 1));
    for (const auto& t : TYPES) {
      if (t.extension == ext) return t.type;
    }
  }
  return sniff(content);
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  // The buffer has exactly the declared size, so a longer stream makes the decoder fail and a
  // shorter one leaves out_size below asset.size; both count as corrupt.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    return fail("corrupt embedded asset " + std::string(asset.key));
  }
  return out;
}
