// Saving and exporting many photos: the batched path (few ExifTool processes, side by side)
// against the path of one ExifTool process per command, and against the floor (the same
// ExifTool commands as `-execute` sections of argument files: the read of each target, the
// writes of what differs and the read-back, run by 1, 8 and 15 processes at once), all on the
// same photos in the same run. Each save also reports the catalog's disk syncs per photo,
// counted by an SQLite VFS that passes every call on to the default one.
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
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

#include "bench_app.h"
#include "commands/edit_commands.h"
#include "commands/export_commands.h"
#include "commands/export_strip.h"
#include "commands/import_commands.h"
#include "commands/save_commands.h"
#include "exiftool/batch.h"
#include "exiftool/metadata.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "lib/export_leftovers.h"
#include "lib/setup.h"

namespace fs = std::filesystem;

namespace {

// ---- a VFS that counts xSync calls (fsync/fdatasync) of every file SQLite opens ----

std::atomic<long long> sync_calls{0};
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs counting_vfs;
sqlite3_io_methods counting_methods;

struct CountingFile {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
CountingFile* counting(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f); }

int counting_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = counting(file);
  int rc = real_vfs->xOpen(real_vfs, name, f->real(), flags, out_flags);
  if (rc != SQLITE_OK || !f->real()->pMethods) {
    f->base.pMethods = nullptr;
    return rc;
  }
  static std::once_flag once;
  std::call_once(once, [&] {
    const sqlite3_io_methods* m = f->real()->pMethods;
    counting_methods = *m;
    counting_methods.xClose = [](sqlite3_file* x) {
      return counting(x)->real()->pMethods->xClose(counting(x)->real());
    };
    counting_methods.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
      return counting(x)->real()->pMethods->xRead(counting(x)->real(), b, n, o);
    };
    counting_methods.xWrite = [](sqlite3_file* x, const void* b, int n, sqlite3_int64 o) {
      return counting(x)->real()->pMethods->xWrite(counting(x)->real(), b, n, o);
    };
    counting_methods.xTruncate = [](sqlite3_file* x, sqlite3_int64 n) {
      return counting(x)->real()->pMethods->xTruncate(counting(x)->real(), n);
    };
    counting_methods.xSync = [](sqlite3_file* x, int flags) {
      ++sync_calls;
      return counting(x)->real()->pMethods->xSync(counting(x)->real(), flags);
    };
    counting_methods.xFileSize = [](sqlite3_file* x, sqlite3_int64* n) {
      return counting(x)->real()->pMethods->xFileSize(counting(x)->real(), n);
    };
    counting_methods.xLock = [](sqlite3_file* x, int l) {
      return counting(x)->real()->pMethods->xLock(counting(x)->real(), l);
    };
    counting_methods.xUnlock = [](sqlite3_file* x, int l) {
      return counting(x)->real()->pMethods->xUnlock(counting(x)->real(), l);
    };
    counting_methods.xCheckReservedLock = [](sqlite3_file* x, int* r) {
      return counting(x)->real()->pMethods->xCheckReservedLock(counting(x)->real(), r);
    };
    counting_methods.xFileControl = [](sqlite3_file* x, int op, void* a) {
      return counting(x)->real()->pMethods->xFileControl(counting(x)->real(), op, a);
    };
    counting_methods.xSectorSize = [](sqlite3_file* x) {
      return counting(x)->real()->pMethods->xSectorSize(counting(x)->real());
    };
    counting_methods.xDeviceCharacteristics = [](sqlite3_file* x) {
      return counting(x)->real()->pMethods->xDeviceCharacteristics(counting(x)->real());
    };
    counting_methods.xShmMap = [](sqlite3_file* x, int i, int sz, int ext, void volatile** p) {
      return counting(x)->real()->pMethods->xShmMap(counting(x)->real(), i, sz, ext, p);
    };
    counting_methods.xShmLock = [](sqlite3_file* x, int o, int n, int fl) {
      return counting(x)->real()->pMethods->xShmLock(counting(x)->real(), o, n, fl);
    };
    counting_methods.xShmBarrier = [](sqlite3_file* x) {
      counting(x)->real()->pMethods->xShmBarrier(counting(x)->real());
    };
    counting_methods.xShmUnmap = [](sqlite3_file* x, int d) {
      return counting(x)->real()->pMethods->xShmUnmap(counting(x)->real(), d);
    };
    counting_methods.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** p) {
      return counting(x)->real()->pMethods->xFetch(counting(x)->real(), o, n, p);
    };
    counting_methods.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
      return counting(x)->real()->pMethods->xUnfetch(counting(x)->real(), o, p);
    };
  });
  f->base.pMethods = &counting_methods;
  return rc;
}

// Before the catalog opens: every connection made after this counts its syncs.
void count_catalog_syncs() {
  real_vfs = sqlite3_vfs_find(nullptr);
  counting_vfs = *real_vfs;
  counting_vfs.zName = "counting";
  counting_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + real_vfs->szOsFile;
  counting_vfs.xOpen = counting_open;
  sqlite3_vfs_register(&counting_vfs, 1);
}

// The work folder back to its first state: fresh copies, no sidecars, no backups.
void reset_files(const std::vector<fs::path>& sources, const fs::path& work) {
  for (auto& e : fs::directory_iterator(work)) {
    // Only the .jpg and .JPG files stay, to be overwritten below; whatever else a save left beside
    // them is removed.
    if (e.path().extension() != ".JPG" && e.path().extension() != ".jpg") fs::remove(e.path());
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    // The name comes from the index, whatever the source was called, so a reset puts new contents
    // under the paths the catalog already knows.
    fs::copy_file(sources[i], work / ("p" + std::to_string(i) + ".jpg"), fs::copy_options::overwrite_existing);
  }
}

// Prepares the next save: an earlier one may have cleared the dirty flags, so all photos are
// marked again. with_lock has returned by the time db.lock() is called, so the two do not hold the
// lock together.
Status set_mode_and_dirty(AppState& state, bool direct) {
  TRY_VOID(state.db.with_lock(set_write_mode, direct ? "direct" : "sidecar"));
  auto guard = TRY(state.db.lock());
  return guard->exec("UPDATE photos SET dirty = 1");
}

// A failed lock or query gives an empty or shortened list, not an error.
std::vector<int64_t> photo_ids(AppState& state) {
  std::vector<int64_t> ids;
  auto guard = state.db.lock();
  if (!guard) return ids;
  auto stmt = guard->db().prepare("SELECT id FROM photos ORDER BY id");
  while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->integer(0).value_or(0));
  return ids;
}

void write_argfile(const std::vector<std::vector<std::string>>& commands, const fs::path& argfile) {
  std::ofstream out(argfile, std::ios::binary);
  for (size_t i = 0; i < commands.size(); ++i) {
    for (const auto& arg : commands[i]) out << argfile_line(arg).value_or("\n");
    if (i + 1 < commands.size()) out << "-execute\n";
  }
}

// One ExifTool process running `commands` one after another from one argument file.
double one_process(const std::vector<std::vector<std::string>>& commands, const fs::path& argfile) {
  write_argfile(commands, argfile);
  return seconds_of([&] { (void)launch_exiftool({"-@", argfile.string()}); });
}

// `processes` ExifTool processes at once, each running the commands of every processes-th photo.
double parallel_processes(const std::vector<std::vector<std::vector<std::string>>>& per_photo, size_t processes,
                          const fs::path& dir) {
  std::vector<fs::path> files;
  for (size_t p = 0; p < processes; ++p) {
    std::vector<std::vector<std::string>> commands;
    for (size_t i = p; i < per_photo.size(); i += processes) {
      for (const auto& c : per_photo[i]) commands.push_back(c);
    }
    if (commands.empty()) continue;
    files.push_back(dir / ("floor-" + std::to_string(p) + ".args"));
    write_argfile(commands, files.back());
  }
  return seconds_of([&] {
    std::vector<std::thread> threads;
    for (const auto& f : files) threads.emplace_back([&f] { (void)launch_exiftool({"-@", f.string()}); });
    for (auto& t : threads) t.join();
  });
}

struct Figures {
  double old_path = 0, batched = 0, floor = 0, floor8 = 0, floor15 = 0;
  double syncs_per_photo = 0;
};

void print(const char* what, const Figures& f, size_t photos, size_t workers) {
  std::printf(
      "%-16s %zu photos  one process per command %8.2f s   batched (%zu workers) %7.2f s   one-process floor %7.2f s"
      "   speed-up %5.1fx   batched/floor %4.2f\n",
      what, photos, f.old_path, workers, f.batched, f.floor, f.old_path > 0 ? f.old_path / f.batched : 0.0,
      f.batched / f.floor);
  if (f.floor8 > 0) {
    std::printf(
        "%-16s floor with 8 processes %7.2f s   with 15 processes %7.2f s   batched/floor8 %4.2f   "
        "catalog syncs per photo %5.2f\n",
        "", f.floor8, f.floor15, f.batched / f.floor8, f.syncs_per_photo);
  }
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

  count_catalog_syncs();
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
  for (auto [field, value] : {std::pair{"artist", "Bench Artist"},
                              {"copyright", "(c) Bench"},
                              {"title", "Edited title"},
                              {"caption", "An edited caption"},
                              {"rating", "4"}}) {
    (void)app.db.with_lock(batch_edit_field, ids, field, value, std::vector<int64_t>{}, nullptr);
  }
  set_exiftool_worker_count(workers);
  std::printf("%zu photos of %s, %u cores, %zu workers\n", ids.size(), dir.c_str(), std::thread::hardware_concurrency(),
              workers);

  // What each fresh photo holds, as a save reads it before writing.
  reset_files(sources, work);
  std::vector<fs::path> paths;
  std::vector<Photo> photos;
  {
    auto guard = app.db.lock();
    for (int64_t id : ids) {
      if (auto photo = load_photo(guard->db(), id)) {
        paths.push_back(photo->path);
        photos.push_back(std::move(*photo));
      }
    }
  }
  auto held = read_metadata_for_paths(paths);
  if (!held) {
    std::fprintf(stderr, "read failed: %s\n", held.error().c_str());
    return 1;
  }

  // The sidecar round first, then the direct one on fresh copies: both write what was edited.
  for (bool direct : {false, true}) {
    Figures f;
    auto run_save = [&](bool batched) {
      reset_files(sources, work);
      (void)set_mode_and_dirty(app, direct);
      set_exiftool_batching(batched);
      long long syncs_before = sync_calls.load();
      double s = seconds_of([&] {
        auto saved = app.db.with_lock(save_photos, ids, BatchProgress{}, save_records_dir(app));
        if (!saved || !saved->failures.empty()) std::fprintf(stderr, "save had failures\n");
      });
      if (batched) f.syncs_per_photo = static_cast<double>(sync_calls.load() - syncs_before) / ids.size();
      set_exiftool_batching(true);
      return s;
    };
    if (!skip_old) f.old_path = run_save(false);
    f.batched = run_save(true);
    // The floor: the app's commands for fresh files: read the target, write what differs from
    // it, read it back.
    std::vector<std::vector<std::vector<std::string>>> per_photo;
    for (size_t i = 0; i < photos.size(); ++i) {
      const PhotoMeta* target = (*held)[i] ? &*(*held)[i] : nullptr;
      auto plan = plan_photo_save(photos[i], direct ? WriteMode::Direct : WriteMode::Sidecar, false, target);
      std::vector<std::vector<std::string>> commands{{"-j", "-g", "-n", photos[i].path}};
      for (auto& run : plan.runs) commands.push_back(run);
      commands.push_back({"-j", "-g", "-n", direct ? photos[i].path : sidecar_path(photos[i].path).string()});
      per_photo.push_back(std::move(commands));
    }
    auto floor_of = [&](size_t processes) {
      reset_files(sources, work);
      return parallel_processes(per_photo, processes, home);
    };
    f.floor = floor_of(1);
    f.floor8 = floor_of(8);
    f.floor15 = floor_of(15);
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
