// Tagging many photos at once: set_keywords_for_photos and add_keywords_to_photos over a
// selection of a catalog on disk (the catalog's own journal and sync settings).
//
//   build/bench/keyword_batch_bench [photos]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands/keyword_commands.h"
#include "lib/setup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a temporary catalog with bare photo rows and times two keyword commands over all of their
// ids. The filling runs in one transaction before the clock starts. The second command works on
// what the first left behind, so their order is part of what is measured.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int photos = argc > 1 ? std::atoi(argv[1]) : 5000;
  fs::path home = fs::temp_directory_path() / ("brackenfold-keyword-bench-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  auto state = setup_app();
  if (!state) {
    std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
    return 1;
  }
  std::vector<int64_t> ids;
  {
    // The guard ends with this block, which frees the lock for the with_lock calls below.
    auto guard = (*state)->db.lock();
    Db& db = guard->db();
    (void)db.exec("BEGIN; INSERT INTO folders (id, path, name) VALUES (1, '/p', 'p');");
    for (int i = 1; i <= photos; ++i) {
      auto s = db.prepare(
          "INSERT INTO photos (id, folder_id, path, filename, extension, imported_at) VALUES (?1, 1, ?2, ?3, 'jpg', "
          "0)");
      s->bind(1, int64_t{i}).bind(2, "/p/" + std::to_string(i) + ".jpg").bind(3, std::to_string(i) + ".jpg");
      (void)s->run();
      // Collects the same ids the rows were given, 1 to photos, so the selection is the whole
      // catalog.
      ids.push_back(i);
    }
    (void)db.exec("COMMIT");
  }
  auto start = Clock::now();
  auto set = (*state)->db.with_lock(set_keywords_for_photos, ids, std::vector<std::string>{"beach", "sunset"});
  double set_ms = ms_since(start);
  start = Clock::now();
  // After the first command each photo already has "beach", so this call meets one keyword that is
  // present and one, "Family", that is new.
  auto add = (*state)->db.with_lock(add_keywords_to_photos, ids, std::vector<std::string>{"Family", "beach"});
  double add_ms = ms_since(start);
  // Looked at only after both timings, so checking and printing stay outside them; the first
  // command's error is reported first.
  if (!set || !add) {
    std::fprintf(stderr, "%s\n", (!set ? set.error() : add.error()).c_str());
    return 1;
  }
  std::printf("set_keywords_for_photos: %d photos in %.1f ms (%.3f ms per photo)\n", photos, set_ms, set_ms / photos);
  std::printf("add_keywords_to_photos:  %d photos in %.1f ms (%.3f ms per photo)\n", photos, add_ms, add_ms / photos);
  fs::remove_all(home);
}
