// Saving and exporting many photos: the batched path (few ExifTool processes, side by side)
// against the path of one ExifTool process per command, and against the one-process floor (the
// same ExifTool commands as `-execute` sections of one argument file, run by one process), all
// on the same photos in the same run.
//
//   save_bench DIR [--photos N] [--workers W] [--skip-old]
//
// DIR is a folder of photos (e.g. made by make-corpus.sh); the first N (default 200) are copied
// into a temporary folder and edited. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "commands/edit_commands.h"
#include "commands/export_strip.h"
#include "commands/import_commands.h"
#include "commands/output_commands.h"
#include "commands/save_commands.h"
#include "exiftool/batch.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "lib/export_leftovers.h"
#include "lib/setup.h"

namespace fs = std::filesystem;

namespace {

class QuietShell : public Shell {
 public:
  void emit(std::string_view, std::string_view) override {}
  Status run_on_main(std::function<void()> work) override {
    work();
    return {};
  }
  void begin_native_drag(const WindowId&, const std::vector<fs::path>&, const std::vector<uint8_t>&,
                         std::function<void(Status)> done) override {
    done(fail(std::string("no window")));
  }
};

double seconds_of(const std::function<void()>& run) {
  auto started = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::vector<fs::path> photos_below(const fs::path& dir, size_t count) {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && is_supported_photo(e.path())) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  if (out.size() > count) out.resize(count);
  return out;
}

// The work folder back to its first state: fresh copies, no sidecars, no backups.
void reset_files(const std::vector<fs::path>& sources, const fs::path& work) {
  for (auto& e : fs::directory_iterator(work)) {
    if (e.path().extension() != ".JPG" && e.path().extension() != ".jpg") fs::remove(e.path());
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    fs::copy_file(sources[i], work / ("p" + std::to_string(i) + ".jpg"), fs::copy_options::overwrite_existing);
  }
}

Status set_mode_and_dirty(AppState& state, bool direct) {
  TRY_VOID(state.db.with_lock(set_write_mode, direct ? "direct" : "sidecar"));
  auto guard = TRY(state.db.lock());
  return guard->exec("UPDATE photos SET dirty = 1");
}

std::vector<int64_t> photo_ids(AppState& state) {
  std::vector<int64_t> ids;
  auto guard = state.db.lock();
  if (!guard) return ids;
  auto stmt = guard->db().prepare("SELECT id FROM photos ORDER BY id");
  while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->integer(0).value_or(0));
  return ids;
}

// One ExifTool process running `commands` one after another from one argument file.
double one_process(const std::vector<std::vector<std::string>>& commands, const fs::path& argfile) {
  {
    std::ofstream out(argfile, std::ios::binary);
    for (size_t i = 0; i < commands.size(); ++i) {
      for (const auto& arg : commands[i]) out << argfile_line(arg).value_or("\n");
      if (i + 1 < commands.size()) out << "-execute\n";
    }
  }
  return seconds_of([&] { (void)launch_exiftool({"-@", argfile.string()}); });
}

struct Figures {
  double old_path = 0, batched = 0, floor = 0;
};

void print(const char* what, const Figures& f, size_t photos, size_t workers) {
  std::printf("%-16s %zu photos  one process per command %8.2f s   batched (%zu workers) %7.2f s   one-process floor %7.2f s"
              "   speed-up %5.1fx   batched/floor %4.2f\n",
              what, photos, f.old_path, workers, f.batched, f.floor, f.old_path > 0 ? f.old_path / f.batched : 0.0,
              f.batched / f.floor);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [--photos N] [--workers W] [--skip-old]\n", argv[0]);
    return 2;
  }
  fs::path dir = argv[1];
  size_t count = 200, workers = 8;
  bool skip_old = false;
  for (int i = 2; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--photos" && i + 1 < argc) count = std::strtoul(argv[++i], nullptr, 10);
    if (opt == "--workers" && i + 1 < argc) workers = std::strtoul(argv[++i], nullptr, 10);
    if (opt == "--skip-old") skip_old = true;
  }

  auto [home, state] = start_bench_app(argv[0], "save-bench");
  fs::path work = home / "photos", dest = home / "export";
  fs::create_directories(work);
  fs::create_directories(dest);
  AppState& app = *state;
  auto sources = photos_below(dir, count);
  reset_files(sources, work);
  QuietShell shell;
  if (auto imported = app.db.with_lock(import_folder, shell, work.string(), ScanOptions{}); !imported) {
    std::fprintf(stderr, "import failed: %s\n", imported.error().c_str());
    return 1;
  }
  auto ids = photo_ids(app);
  for (auto [field, value] : {std::pair{"artist", "Bench Artist"}, {"copyright", "(c) Bench"}, {"title", "Edited title"},
                              {"caption", "An edited caption"}, {"rating", "4"}}) {
    (void)app.db.with_lock(batch_edit_field, ids, field, value, std::vector<int64_t>{}, nullptr);
  }
  set_exiftool_worker_count(workers);
  std::printf("%zu photos of %s, %u cores, %zu workers\n", ids.size(), dir.c_str(), std::thread::hardware_concurrency(),
              workers);

  for (bool direct : {false, true}) {
    Figures f;
    auto run_save = [&](bool batched) {
      reset_files(sources, work);
      (void)set_mode_and_dirty(app, direct);
      set_exiftool_batching(batched);
      double s = 0;
      s = seconds_of([&] {
        auto saved = app.db.with_lock(save_photos, ids, BatchProgress{});
        if (!saved || !saved->failures.empty()) std::fprintf(stderr, "save had failures\n");
      });
      set_exiftool_batching(true);
      return s;
    };
    if (!skip_old) f.old_path = run_save(false);
    f.batched = run_save(true);
    // The floor: the same commands, for fresh files, in one process.
    reset_files(sources, work);
    std::vector<std::vector<std::string>> commands;
    {
      auto guard = app.db.lock();
      for (int64_t id : ids) {
        auto photo = load_photo(guard->db(), id);
        if (!photo) continue;
        for (auto& run : plan_photo_save(*photo, direct ? WriteMode::Direct : WriteMode::Sidecar, false).runs) commands.push_back(run);
      }
    }
    f.floor = one_process(commands, home / "floor.args");
    print(direct ? "save, direct" : "save, sidecar", f, ids.size(), workers);
  }

  // Export with GPS and serial numbers stripped, from photos without sidecars.
  reset_files(sources, work);
  (void)app.db.with_lock(set_write_mode, "direct");
  StripOptionsInput strip;
  strip.gps = true;
  strip.serial_numbers = true;
  Figures f;
  auto run_export = [&](bool batched) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    set_exiftool_batching(batched);
    double s = seconds_of([&] {
      auto exported = app.db.with_lock(export_photos, export_records_dir(app), ids, dest, strip, BatchProgress{});
      if (!exported) std::fprintf(stderr, "export failed: %s\n", exported.error().c_str());
    });
    set_exiftool_batching(true);
    return s;
  };
  if (!skip_old) f.old_path = run_export(false);
  f.batched = run_export(true);
  // The floor: the strips and read-backs of copies already made, in one process.
  fs::remove_all(dest);
  fs::create_directories(dest);
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < sources.size(); ++i) {
    fs::path copy = dest / ("p" + std::to_string(i) + ".jpg");
    fs::copy_file(work / ("p" + std::to_string(i) + ".jpg"), copy);
    commands.push_back(strip_arguments(strip, copy));
    commands.push_back(strip_check_arguments(copy));
  }
  f.floor = one_process(commands, home / "floor.args");
  print("export, stripped", f, ids.size(), workers);

  std::error_code ec;
  state.reset();
  fs::remove_all(home, ec);
  return 0;
}
