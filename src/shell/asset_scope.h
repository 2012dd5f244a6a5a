// The page's file access by URL ("asset://localhost/<percent-encoded absolute path>"): only
// regular files directly inside one folder (the thumbnails folder) are served. The check decodes the
// path once, refuses anything that could step outside by text ("..", double-encoded
// separators, NUL), then resolves symbolic links and checks the real path again.
#pragma once

#include <filesystem>
#include <string_view>

enum class AssetAccess { Allowed, Forbidden, Missing };

struct AssetDecision {
  AssetAccess access;
  std::filesystem::path file;  // the resolved file when Allowed
};

// `url_path` is the URL's path after "asset://localhost/", still percent-encoded, without the
// query or fragment.
AssetDecision check_scoped_asset(std::string_view url_path, const std::filesystem::path& scope_dir);

// Decodes %XX escapes; false on a malformed escape.
bool percent_decode(std::string_view in, std::string& out);

// The URL path of an "asset://localhost/..." URL (empty when it is not one).
std::string_view asset_url_path(std::string_view uri);
