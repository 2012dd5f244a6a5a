// Import throughput: the concurrent ExifTool batches against one batch at a time, on the same
// folder in the same run, with the share of time spent writing the catalog and the peak memory;
// and against the bare ExifTool batches of the folder run J at a time with nothing else (the most
// an import could reach). Goal: concurrent at least 10x sequential, within 10 % of the bare runs.
//
//   import_bench DIR [--runs N] [--jobs J] [--links N]
//
// DIR is a folder of photos (e.g. made by make-corpus.sh). --links N also imports a tree of N
// hard links to DIR's files (built once beside DIR, as DIR.links-N) to see the resident memory of a
// large import. Prints figures; asserts nothing.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "commands/import_commands.h"
#include "exiftool/runner.h"
#include "lib/setup.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

class CountingShell : public Shell {
 public:
  void emit(std::string_view, std::string_view) override { ++events; }
  Status run_on_main(std::function<void()> work) override {
    work();
    return {};
  }
  void begin_native_drag(const WindowId&, const std::vector<fs::path>&, const std::vector<uint8_t>&,
                         std::function<void(Status)> done) override {
    done(fail(std::string("no window")));
  }
  std::atomic<int> events{0};
};

long resident_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string_view(field).size(), nullptr, 10);
  }
  return -1;
}

struct Run {
  double seconds = 0;
  double store_seconds = 0;
  uint64_t imported = 0;
  uint64_t failed = 0;
  int events = 0;
  double average_running = 0;
};

Status clear_catalog(AppState& state) {
  auto guard = TRY(state.db.lock());
  return guard->exec("DELETE FROM photo_keywords; DELETE FROM photos; DELETE FROM folders;");
}

// How many reads run at once, on average over the time any runs.
class RunningReads {
 public:
  void change(int delta) {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (running_ > 0) {
      double span = std::chrono::duration<double>(now - last_).count();
      busy_ += span;
      weighted_ += span * running_;
    }
    running_ += delta;
    last_ = now;
  }
  double average() const { return busy_ > 0 ? weighted_ / busy_ : 0; }

 private:
  std::mutex mutex_;
  int running_ = 0;
  std::chrono::steady_clock::time_point last_;
  double busy_ = 0, weighted_ = 0;
};

Result<Run> run_import(AppState& state, const fs::path& dir, size_t concurrency) {
  TRY_VOID(clear_catalog(state));
  CountingShell shell;
  ScanTimings timings;
  RunningReads running;
  ScanOptions options;
  options.concurrency = concurrency;
  options.timings = &timings;
  options.read_batch = [&running](const std::vector<fs::path>& paths) {
    running.change(1);
    auto read = read_metadata_for_paths(paths);
    running.change(-1);
    return read;
  };
  auto started = std::chrono::steady_clock::now();
  auto result = TRY(state.db.with_lock(import_folder, shell, dir.string(), options));
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.average_running = running.average();
  run.store_seconds = timings.store_seconds;
  run.imported = result.imported;
  run.failed = result.failed;
  run.events = shell.events;
  return run;
}

void print_run(const char* name, size_t concurrency, const Run& run) {
  std::printf(
      "%-11s jobs=%-3zu %6llu photos %8.2f s %8.1f photos/s  catalog writes %5.2f s (%4.1f%%)  failed %llu  events %d"
      "  reads running %.1f on average\n",
      name, concurrency, static_cast<unsigned long long>(run.imported), run.seconds, run.imported / run.seconds,
      run.store_seconds, 100.0 * run.store_seconds / run.seconds, static_cast<unsigned long long>(run.failed),
      run.events, run.average_running);
}

std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && is_supported_photo(e.path())) out.push_back(e.path());
  }
  return out;
}

// N hard links to the corpus files, 100 to a folder; made once.
Result<fs::path> link_tree(const fs::path& dir, size_t count) {
  fs::path target = dir.string() + ".links-" + std::to_string(count);
  if (fs::exists(target / ".complete")) return target;
  auto sources = files_below(dir);
  if (sources.empty()) return fail(std::string("no photos in ") + dir.string());
  std::error_code ec;
  fs::remove_all(target, ec);
  for (size_t i = 0; i < count; ++i) {
    fs::path folder = target / ("f" + std::to_string(i / 100));
    fs::create_directories(folder);
    fs::create_hard_link(sources[i % sources.size()], folder / ("p" + std::to_string(i) + ".jpg"), ec);
    if (ec) return fail("cannot link: " + ec.message());
  }
  std::ofstream(target / ".complete") << "ok";
  return target;
}

// The folder's ExifTool batches ("-j -g -n", 40 paths), `jobs` processes at a time, output
// discarded: the import's reads without the import.
Result<double> plain_batches(const fs::path& dir, size_t jobs) {
  auto files = files_below(dir);
  std::vector<std::vector<std::string>> batches;
  for (size_t i = 0; i < files.size(); i += SCAN_BATCH_SIZE) {
    std::vector<std::string> args{"-j", "-g", "-n"};
    for (size_t j = i; j < std::min(files.size(), i + SCAN_BATCH_SIZE); ++j)
      args.push_back(exiftool_path_arg(files[j]));
    batches.push_back(std::move(args));
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (size_t w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < batches.size();) {
        auto command = exiftool_command(batches[k]);
        if (!run_process(command.program, command.args)) failed = true;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  if (failed) return fail(std::string("exiftool could not be run"));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [--runs N] [--jobs J] [--links N]\n", argv[0]);
    return 2;
  }
  fs::path dir = argv[1];
  int runs = 1;
  size_t jobs = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  size_t links = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    if (opt == "--jobs") jobs = std::strtoul(argv[i + 1], nullptr, 10);
    if (opt == "--links") links = std::strtoul(argv[i + 1], nullptr, 10);
  }

  auto [home, state] = start_bench_app(argv[0], "import-bench");

  std::printf("import of %s, %u cores\n", dir.c_str(), std::thread::hardware_concurrency());
  for (int r = 0; r < runs; ++r) {
    auto sequential = run_import(*state, dir, 1);
    auto concurrent = run_import(*state, dir, jobs);
    if (!sequential || !concurrent) {
      std::fprintf(stderr, "import failed: %s\n", (!sequential ? sequential.error() : concurrent.error()).c_str());
      return 1;
    }
    auto plain = plain_batches(dir, jobs);
    if (!plain) {
      std::fprintf(stderr, "%s\n", plain.error().c_str());
      return 1;
    }
    print_run("sequential", 1, *sequential);
    print_run("concurrent", jobs, *concurrent);
    std::printf("bare runs   jobs=%-3zu %8.2f s\n", jobs, *plain);
    std::printf("speed-up    %.2fx (goal >= 10x); concurrent/bare %.3f (goal <= 1.10)\n",
                sequential->seconds / concurrent->seconds, concurrent->seconds / *plain);
  }
  std::printf("peak resident %ld kB\n", resident_kb("VmHWM:"));

  if (links > 0) {
    auto tree = link_tree(dir, links);
    if (!tree) {
      std::fprintf(stderr, "%s\n", tree.error().c_str());
      return 1;
    }
    auto big = run_import(*state, *tree, jobs);
    if (!big) {
      std::fprintf(stderr, "import failed: %s\n", big.error().c_str());
      return 1;
    }
    print_run("large", jobs, *big);
    std::printf("peak resident after %zu photos %ld kB (now %ld kB)\n", links, resident_kb("VmHWM:"),
                resident_kb("VmRSS:"));
  }
  std::error_code ec;
  state.reset();
  fs::remove_all(home, ec);
  return 0;
}
