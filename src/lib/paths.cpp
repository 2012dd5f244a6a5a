/*
 * Works out the data folder from the environment and the resources folder from where the running
 * executable lies, creating neither.
 */
#include "lib/paths.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

Result<fs::path> app_data_dir() {
  // A relative value is passed over like an unset one, as it would make the data folder depend on
  // the working folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / APP_IDENTIFIER;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail(std::string("could not determine the home folder"));
  return fs::path(home) / ".local" / "share" / APP_IDENTIFIER;
}

Result<fs::path> resources_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  fs::path bin = exe.parent_path();
  // For /usr/bin/app this is /usr/share/brackenfold.
  fs::path installed = bin.parent_path() / "share" / "brackenfold";
  if (fs::is_directory(installed, ec)) return installed;
  fs::path build_tree = bin / "resources";
  if (fs::is_directory(build_tree, ec)) return build_tree;
  return fail("no resources folder beside " + exe.string());
}
