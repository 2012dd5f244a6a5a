// The application as the benchmarks drive it: set up on a catalog of its own under a fresh
// temporary HOME, with ExifTool's script bundled in the build tree.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/import_commands.h"
#include "exiftool/runner.h"
#include "lib/setup.h"
#include "shell/shell.h"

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

// A shell without a window: events go nowhere, main-thread work runs in place.
class QuietShell : public Shell {
 public:
  void emit(std::string_view, std::string_view) override {}
  Status run_on_main(std::function<void()> work) override {
    work();
    return {};
  }
  void begin_native_drag(const WindowId&, const std::vector<std::filesystem::path>&, const std::vector<uint8_t>&,
                         std::function<void(Status)> done) override {
    done(fail(std::string("no window")));
  }
};

inline double seconds_of(const std::function<void()>& run) {
  auto started = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The first `count` photos below `dir`, in path order.
inline std::vector<std::filesystem::path> photos_below(const std::filesystem::path& dir, size_t count) {
  std::vector<std::filesystem::path> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && is_supported_photo(e.path())) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  if (out.size() > count) out.resize(count);
  return out;
}
