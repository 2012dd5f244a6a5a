// The start after a killed save: a library of 100,000 photos (empty files, 250 to a folder, each
// with its row in the catalog) and the record a save of one folder, or of every folder, left
// when it was killed, with ExifTool's temporary files and working sidecars in each folder it
// named. The time of the start with no record, and with each record, and what the start removed.
//
//   build/bench/leftovers_bench [photos]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_app.h"
#include "lib/export_leftovers.h"

namespace fs = std::filesystem;

namespace {

void check(const Status& s) {
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    std::exit(1);
  }
}

// A pid no process has now: one that has just ended.
pid_t ended_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Leftovers of a killed save in `folder`: four ExifTool temporary files, written a minute ago
// (a start removes only those from before it), and four working sidecars.
void leave_leftovers(const fs::path& folder, const std::string& mark) {
  const auto written = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (int i = 0; i < 4; ++i) {
    const fs::path temp = folder / ("DSC_" + std::to_string(i) + ".JPG_exiftool_tmp");
    std::ofstream(temp) << "half";
    fs::last_write_time(temp, written);
    std::ofstream(folder / (".brackenfold-sidecar-" + mark + std::to_string(i) + ".xmp")) << "half";
  }
}

size_t files_below(const fs::path& dir) {
  size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) count += e.is_regular_file() ? 1 : 0;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 100000;
  auto app = start_bench_app(argv[0], "leftovers-bench");
  const fs::path library = app.home / "photos";
  const int folders = (photos + 249) / 250;
  {
    auto guard = app.state->db.lock();
    if (!guard) return 1;
    Db& db = guard->db();
    check(db.exec("BEGIN"));
    for (int f = 0; f < folders; ++f) {
      const fs::path folder = library / ("shoot-" + std::to_string(f));
      fs::create_directories(folder);
      auto s = db.prepare("INSERT INTO folders (id, path, name) VALUES (?1, ?2, ?3)");
      s->bind(1, int64_t{f + 1}).bind(2, folder.string()).bind(3, folder.filename().string());
      check(s->run());
      for (int i = 0; i < 250 && f * 250 + i < photos; ++i) {
        const std::string name = "DSC_" + std::to_string(i) + ".JPG";
        std::ofstream(folder / name) << "";
        auto p = db.prepare(
            "INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (?1, ?2, ?3, 'jpg', 0)");
        p->bind(1, int64_t{f + 1}).bind(2, (folder / name).string()).bind(3, name);
        check(p->run());
      }
    }
    check(db.exec("COMMIT"));
  }
  const fs::path records = save_records_dir(*app.state);
  fs::create_directories(records);
  const size_t all_files = files_below(library);

  auto start_once = [&] {
    auto started = setup_app();
    if (!started) {
      std::fprintf(stderr, "setup failed: %s\n", started.error().c_str());
      std::exit(1);
    }
  };
  // A record of a killed save naming the first `named` folders, with their leftovers.
  auto killed_save = [&](int named) {
    const std::string mark = std::to_string(ended_pid()) + "-1-";
    const fs::path record = records / (mark + "0");
    std::ofstream out(record, std::ios::binary);
    for (int f = 0; f < named; ++f) {
      const fs::path folder = library / ("shoot-" + std::to_string(f));
      leave_leftovers(folder, mark);
      out << folder.string() << '\0';
    }
    out.close();
    fs::last_write_time(record, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  };

  std::printf("library: %d photos in %d folders\n", photos, folders);
  std::printf("start, no record:                 %8.1f ms\n", 1000 * seconds_of(start_once));
  killed_save(1);
  const size_t with_one = files_below(library);
  const double one = seconds_of(start_once);
  std::printf("start after a save of one folder: %8.1f ms, removed %zu files\n", 1000 * one,
              with_one - files_below(library));
  killed_save(folders);
  const size_t with_all = files_below(library);
  const double all = seconds_of(start_once);
  const size_t left = files_below(library);
  std::printf("start after a save of all:        %8.1f ms, removed %zu files\n", 1000 * all, with_all - left);
  std::printf("every photo stays: %s\n", left == all_files ? "yes" : "NO");
  fs::remove_all(app.home);
  return left == all_files ? 0 : 1;
}
