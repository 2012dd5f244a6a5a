// The application as the benchmarks drive it: set up on a catalog of its own under a fresh
// temporary HOME, with ExifTool's script bundled in the build tree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "exiftool/runner.h"
#include "lib/setup.h"

struct BenchApp {
  std::filesystem::path home;
  std::unique_ptr<AppState> state;
};

// Exits with a message when setup fails; `argv0` locates the build tree.
inline BenchApp start_bench_app(const char* argv0, const std::string& name) {
  namespace fs = std::filesystem;
  BenchApp app;
  app.home = fs::temp_directory_path() / (name + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(app.home);
  setenv("HOME", app.home.c_str(), 1);
  setenv("XDG_DATA_HOME", (app.home / ".local/share").c_str(), 1);
  // Run from the build tree, the bundled script sits in build/resources rather than beside bench/.
  fs::path script = fs::absolute(argv0).parent_path().parent_path() / "resources/exiftool/exiftool";
  if (fs::exists(script)) set_exiftool_script_path(script);
  auto state = setup_app();
  if (!state) {
    std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
    std::exit(1);
  }
  app.state = std::move(*state);
  return app;
}
