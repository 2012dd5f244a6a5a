// Renaming many photos: the rename command with its ExifTool steps side by side on W session
// workers, and on one session doing one rename after another (one worker), against plain
// ExifTool doing the same ExifTool work (the same commands as `-execute` sections of argument
// files) in 1 and in 8 processes, in both write modes, on the same photos in the same run.
//
//   rename_bench DIR [--photos N] [--workers W]
//
// DIR is a folder of photos; they are copied (repeated as needed) into N (default 200) photos of
// a temporary folder and imported. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "commands/import_commands.h"
#include "commands/rename.h"
#include "commands/save_commands.h"
#include "exiftool/batch.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"

namespace fs = std::filesystem;

namespace {

fs::path photo_name(const fs::path& work, size_t i, const std::vector<fs::path>& sources) {
  return work / ("p" + std::to_string(i) + sources[i % sources.size()].extension().string());
}

// The work folder and the catalog back to their first state: fresh copies, nothing renamed.
void reset(AppState& app, QuietShell& shell, const std::vector<fs::path>& sources, const fs::path& work, size_t count) {
  fs::remove_all(work);
  fs::create_directories(work);
  for (size_t i = 0; i < count; ++i) fs::copy_file(sources[i % sources.size()], photo_name(work, i, sources));
  {
    auto guard = app.db.lock();
    if (guard) (void)guard->db().exec("DELETE FROM photos; DELETE FROM folders");
  }
  if (auto imported = app.db.with_lock(import_folder, shell, work.string(), ScanOptions{}); !imported) {
    std::fprintf(stderr, "import failed: %s\n", imported.error().c_str());
    std::exit(1);
  }
}

std::vector<RenameRequest> rename_all(AppState& app) {
  std::vector<RenameRequest> out;
  auto guard = app.db.lock();
  if (!guard) return out;
  auto stmt = guard->db().prepare("SELECT id, filename FROM photos ORDER BY id");
  while (stmt && stmt->step().value_or(false)) {
    out.push_back({stmt->integer(0).value_or(0), "renamed-" + stmt->text(1).value_or("")});
  }
  return out;
}

// What the rename's ExifTool steps do for photo i, as plain ExifTool commands on renamed copies.
std::vector<std::vector<std::string>> plain_commands(const fs::path& photo, bool direct) {
  std::string tag = "-XMP-xmpMM:PreservedFileName=" + photo.filename().string();
  if (direct) return {{"-PreservedFileName", "-s3", photo.string()}, {tag, photo.string()}};
  fs::path sidecar = fs::path(photo).replace_extension("xmp");
  return {{"-o", sidecar.string(), photo.string()},
          {"-PreservedFileName", "-s3", sidecar.string()},
          {"-overwrite_original", tag, sidecar.string()}};
}

// `processes` ExifTool processes side by side, each running its share of the photos' commands
// from one argument file.
double plain_exiftool(const std::vector<fs::path>& photos, bool direct, size_t processes, const fs::path& dir) {
  std::vector<fs::path> argfiles;
  for (size_t p = 0; p < processes; ++p) {
    fs::path argfile = dir / ("plain-" + std::to_string(p) + ".args");
    std::ofstream out(argfile, std::ios::binary);
    bool first = true;
    for (size_t i = p; i < photos.size(); i += processes) {
      for (const auto& command : plain_commands(photos[i], direct)) {
        if (!first) out << "-execute\n";
        first = false;
        for (const auto& arg : command) out << argfile_line(arg).value_or("\n");
      }
    }
    argfiles.push_back(argfile);
  }
  return seconds_of([&] {
    std::vector<std::thread> threads;
    for (const auto& argfile : argfiles) {
      threads.emplace_back([argfile] { (void)launch_exiftool({"-@", argfile.string()}); });
    }
    for (auto& t : threads) t.join();
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [--photos N] [--workers W]\n", argv[0]);
    return 2;
  }
  fs::path dir = argv[1];
  size_t count = 200, workers = 8;
  for (int i = 2; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--photos" && i + 1 < argc) count = std::strtoul(argv[++i], nullptr, 10);
    if (opt == "--workers" && i + 1 < argc) workers = std::strtoul(argv[++i], nullptr, 10);
  }
  auto sources = photos_below(dir, std::numeric_limits<size_t>::max());
  if (sources.empty()) {
    std::fprintf(stderr, "no photos in %s\n", dir.c_str());
    return 1;
  }

  auto [home, state] = start_bench_app(argv[0], "rename-bench");
  AppState& app = *state;
  fs::path work = home / "photos";
  QuietShell shell;
  set_exiftool_worker_count(workers);
  std::printf("%zu photos from %s, %u cores, %zu workers\n", count, dir.c_str(), std::thread::hardware_concurrency(),
              workers);

  for (bool direct : {false, true}) {
    (void)app.db.with_lock(set_write_mode, direct ? "direct" : "sidecar");
    auto run_rename = [&](size_t rename_workers) {
      reset(app, shell, sources, work, count);
      auto requests = rename_all(app);
      set_exiftool_worker_count(rename_workers);
      double s = seconds_of([&] {
        auto renamed = rename_photos(app.db, requests);
        if (!renamed) std::fprintf(stderr, "rename failed: %s\n", renamed.error().c_str());
        size_t failed = 0;
        if (renamed)
          failed = std::count_if(renamed->begin(), renamed->end(), [](auto& r) { return r.error.has_value(); });
        if (failed) std::fprintf(stderr, "%zu renames failed\n", failed);
      });
      return s;
    };
    double one_at_a_time = run_rename(1);
    double side_by_side = run_rename(workers);

    // Plain ExifTool on renamed copies, without a catalog.
    auto plain = [&](size_t processes) {
      fs::remove_all(work);
      fs::create_directories(work);
      std::vector<fs::path> renamed;
      for (size_t i = 0; i < count; ++i) {
        renamed.push_back(work / ("renamed-" + photo_name(work, i, sources).filename().string()));
        fs::copy_file(sources[i % sources.size()], renamed.back());
      }
      return plain_exiftool(renamed, direct, processes, home);
    };
    double plain_1 = plain(1), plain_8 = plain(8);
    std::printf(
        "rename, %-8s %zu photos  1 worker %7.2f s   %zu workers %7.2f s"
        "   plain ExifTool: 1 process %7.2f s, 8 processes %7.2f s\n",
        direct ? "direct" : "sidecar", count, one_at_a_time, workers, side_by_side, plain_1, plain_8);
    std::fflush(stdout);
  }

  std::error_code ec;
  state.reset();
  fs::remove_all(home, ec);
  return 0;
}
