#include "shell/asset_scope.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `path` (lexically normal, absolute) names an entry of `dir` itself: the scope is
// the folder's own files, as "thumbnails/*" reads, not what lies in folders below it.
bool lexically_inside(const fs::path& path, const fs::path& dir) {
  if (!path.has_filename()) return false;
  fs::path folder = dir;
  if (!folder.has_filename()) folder = folder.parent_path();  // trailing separator of `dir`
  return path.parent_path() == folder;
}

// A separator or escape that survived one decoding means the URL was encoded twice: the page's
// own conversion never produces that, so it is refused rather than guessed at.
bool has_escaped_separator(std::string_view s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (hex_value(s[i + 1]) < 0 || hex_value(s[i + 2]) < 0) continue;
    int c = hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]);
    if (c == '/' || c == '\\' || c == '%' || c == '.' || c == 0) return true;
  }
  return false;
}

}  // namespace

bool percent_decode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string_view asset_url_path(std::string_view uri) {
  constexpr std::string_view prefix = "asset://localhost/";
  if (!uri.starts_with(prefix)) return {};
  uri.remove_prefix(prefix.size());
  return uri.substr(0, uri.find_first_of("?#"));
}

AssetDecision check_scoped_asset(std::string_view url_path, const fs::path& scope_dir) {
  const AssetDecision forbidden{AssetAccess::Forbidden, {}};
  std::string decoded;
  if (!percent_decode(url_path, decoded)) return forbidden;
  if (decoded.find('\0') != std::string::npos || has_escaped_separator(decoded)) return forbidden;
  fs::path requested(decoded);
  if (!requested.is_absolute()) return forbidden;
  for (const auto& part : requested) {
    if (part == ".." || part == ".") return forbidden;
  }

  // The folder as configured and as resolved: a home folder reached through a symbolic link
  // gives paths of the first form, the resolved file has the second.
  std::error_code ec;
  fs::path scope = scope_dir.lexically_normal();
  fs::path real_scope = fs::canonical(scope_dir, ec);
  if (ec) return forbidden;
  fs::path lexical = requested.lexically_normal();
  if (!lexically_inside(lexical, scope) && !lexically_inside(lexical, real_scope)) return forbidden;

  fs::path real = fs::canonical(lexical, ec);
  if (ec) {
    bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    return {missing ? AssetAccess::Missing : AssetAccess::Forbidden, {}};
  }
  if (!lexically_inside(real, real_scope)) return forbidden;
  if (!fs::is_regular_file(real, ec)) return forbidden;
  return {AssetAccess::Allowed, real};
}
