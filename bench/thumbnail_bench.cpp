// Thumbnails (480 box) and previews (1800 box) per second, one at a time and six at once,
// against vipsthumbnail on the same files in the same run.
//
//   thumbnail_bench [PHOTO_DIR] [EXTRA_FILE...]
//
// PHOTO_DIR defaults to /work/bench-corpus-media (made by bench/make-corpus.sh); the sample
// corpus's 6000x4000 Sony JPEG is added when it is there. Prints figures, asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exiftool/runner.h"
#include "media/thumbnails.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

struct Photo {
  fs::path path;
  int64_t orientation = 1;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs job(i) for every index on `threads` threads pulling from one counter; returns seconds.
double run_all(size_t count, unsigned threads, const std::function<bool(size_t)>& job, size_t& failures) {
  std::atomic<size_t> next{0}, failed{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;)
        if (!job(i)) failed.fetch_add(1);
    });
  for (auto& t : pool) t.join();
  failures = failed.load();
  return seconds_since(start);
}

void print_row(const char* what, size_t count, double secs, size_t failures) {
  std::printf("  %-44s %7.1f /s  (%zu in %.2f s%s)\n", what, count / secs, count, secs,
              failures ? (", " + std::to_string(failures) + " FAILED").c_str() : "");
}

std::vector<Photo> find_photos(int argc, char** argv) {
  std::vector<Photo> photos;
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/work/bench-corpus-media");
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = source_extension(it->path());
    if (it->is_regular_file() && (ext == "jpg" || ext == "jpeg")) photos.push_back({it->path()});
  }
  std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.path < b.path; });
  for (int i = 2; i < argc; ++i) photos.push_back({argv[i]});
  if (argc <= 2) {
    // build/bench/thumbnail_bench -> build/corpus
    std::error_code ignored;
    const fs::path sony = fs::read_symlink("/proc/self/exe", ignored).parent_path().parent_path() / "corpus" /
                          "jpeg/sony-ilce-6000_mpf-preview.jpg";
    if (fs::exists(sony, ignored)) photos.push_back({sony});
  }
  // The catalog knows each photo's orientation; here one ExifTool run reads them all.
  std::vector<std::string> args{"-n", "-T", "-Orientation"};
  for (const auto& p : photos) args.push_back(p.path.string());
  if (auto out = read_exiftool_output(args)) {
    std::istringstream lines(*out);
    std::string line;
    for (auto& p : photos) {
      if (!std::getline(lines, line)) break;
      try {
        p.orientation = std::stoll(line);
      } catch (...) {
        p.orientation = 1;
      }
    }
  }
  return photos;
}

bool vips_available() {
  auto out = run_process("vipsthumbnail", {"--vips-version"});
  return out && out->success();
}

// One vipsthumbnail process for the given files; "strip" drops the metadata as ours does.
bool run_vips(const std::vector<Photo>& photos, size_t begin, size_t end, uint32_t box, const fs::path& out_dir) {
  std::vector<std::string> args{"-s", std::to_string(box), "-o", (out_dir / "%s.jpg[Q=75,strip]").string()};
  for (size_t i = begin; i < end; ++i) args.push_back(photos[i].path.string());
  auto out = run_process("vipsthumbnail", args);
  if (!out || !out->success()) {
    std::fprintf(stderr, "vipsthumbnail failed: %s\n", out ? out->standard_error.c_str() : out.error().c_str());
    return false;
  }
  return true;
}

void measure(const char* title, uint32_t box, const std::vector<Photo>& photos, const fs::path& work, bool vips) {
  const size_t n = photos.size();
  size_t failures = 0;
  std::printf("%s (box %u, %zu files)\n", title, box, n);
  const bool thumbnails = box == THUMBNAIL_SIZE;
  auto ours = [&](size_t i) -> bool {
    if (thumbnails) {
      const fs::path destination = work / ("ours-" + std::to_string(i) + ".jpg");
      std::error_code ignored;
      fs::remove(destination, ignored);
      return render_thumbnail(photos[i].path, destination, photos[i].orientation).has_value();
    }
    return extract_preview(photos[i].path, photos[i].orientation).has_value();
  };
  double ours1 = run_all(n, 1, ours, failures);
  print_row("brackenfold, one at a time", n, ours1, failures);
  double ours6 = run_all(n, 6, ours, failures);
  print_row("brackenfold, 6 at once", n, ours6, failures);
  if (!vips) return;

  const fs::path vips_dir = work / "vips";
  fs::create_directories(vips_dir);
  // One process per photo, as a per-request tool would run.
  double vips1 = run_all(n, 1, [&](size_t i) { return run_vips(photos, i, i + 1, box, vips_dir); }, failures);
  print_row("vipsthumbnail, one process per photo", n, vips1, failures);
  double vips6 = run_all(n, 6, [&](size_t i) { return run_vips(photos, i, i + 1, box, vips_dir); }, failures);
  print_row("vipsthumbnail, 6 processes at once", n, vips6, failures);
  // One process for all photos: its start-up is paid once, the strictest comparison.
  auto start = std::chrono::steady_clock::now();
  bool ok = run_vips(photos, 0, n, box, vips_dir);
  double vips_batch = seconds_since(start);
  print_row("vipsthumbnail, one process for all", n, vips_batch, ok ? 0 : n);
  double vips_batch6 = run_all(
      6, 6, [&](size_t k) { return run_vips(photos, k * n / 6, (k + 1) * n / 6, box, vips_dir); }, failures);
  print_row("vipsthumbnail, 6 processes sharing all", n, vips_batch6, failures);
  std::printf("  speed-up, one at a time: %.2fx per-photo process, %.2fx one process\n", vips1 / ours1,
              vips_batch / ours1);
  std::printf("  speed-up, 6 at once:     %.2fx per-photo process, %.2fx shared processes\n", vips6 / ours6,
              vips_batch6 / ours6);
}

}  // namespace

int main(int argc, char** argv) {
  const auto photos = find_photos(argc, argv);
  if (photos.empty()) {
    std::fprintf(stderr, "no photos: make them with bench/make-corpus.sh 40 /work/bench-corpus-media\n");
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("thumbnail-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const bool vips = vips_available();
  if (!vips) std::printf("vipsthumbnail not found (Debian libvips-tools): comparison left out\n");
  std::printf("cores: %u\n", std::thread::hardware_concurrency());

  // Warm the page cache so every contestant reads from memory.
  for (const auto& p : photos) {
    std::FILE* f = std::fopen(p.path.c_str(), "rb");
    if (!f) continue;
    static char buffer[1 << 16];
    while (std::fread(buffer, 1, sizeof buffer, f) > 0) {
    }
    std::fclose(f);
  }
  measure("Thumbnails", THUMBNAIL_SIZE, photos, work, vips);
  measure("Previews", PREVIEW_SIZE, photos, work, vips);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
