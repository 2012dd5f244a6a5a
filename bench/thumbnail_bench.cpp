// Thumbnails (480 box) and previews (1800 box) per second, one at a time and six at once,
// against vipsthumbnail on the same files in the same run; then the resident memory of the
// headless host with 64 previews in flight, after 75 small previews in a row, and 10 s after.
//
//   thumbnail_bench [PHOTO_DIR] [EXTRA_FILE...]
//   thumbnail_bench --memory PHOTO_DIR      only the host's memory figures
//   thumbnail_bench --memory --format jpeg|png|tiff
//                                           the same on 8 photos of 24 MP in that format, made
//                                           from the sample corpus's Sony JPEG (TIFF: 8-bit RGB,
//                                           LZW, strips of libtiff's default size)
//
// PHOTO_DIR defaults to /work/bench-corpus-media (made by bench/make-corpus.sh); the sample
// corpus's 6000x4000 Sony JPEG is added when it is there. Prints figures, asserts nothing.
// The memory goal: below 400 MB at the peak of 64 previews of 24 MP photos, below 100 MB
// 10 s after the last one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exiftool/runner.h"
#include "media/image.h"
#include "media/thumbnails.h"
#include "util/files.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

// Two kinds of figures are made here. For speed, find_photos builds the list with orientations,
// main reads every file once, and measure lets run_all spread the renders, and the vipsthumbnail
// runs per photo, over threads. Memory is measured in a separate process: Host starts the headless
// program on two pipes, measure_memory sends it JSON lines, and a reader thread files the replies
// by id until wait collects them. Resident and peak sizes come from that child's /proc entry, so
// the benchmark's own memory does not count.
struct Photo {
  fs::path path;
  // EXIF value; 1 means the pixels are stored upright, and it stays when no usable tag is read.
  int64_t orientation = 1;
};

// The steady clock never steps back, so setting the system time during a run cannot distort a
// figure.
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
      // fetch_add gives each index to exactly one thread, and each thread stops at its first value
      // past the end. With 40 photos and 6 threads, `next` ends at 46.
      for (size_t i; (i = next.fetch_add(1)) < count;)
        if (!job(i)) failed.fetch_add(1);
    });
  // Joining comes before reading `failed`, and before returning at all, because the threads hold
  // references to locals of this function and to `job`.
  for (auto& t : pool) t.join();
  // Overwritten, not added to, so a caller can pass the same variable to one run after another.
  failures = failed.load();
  return seconds_since(start);
}

// The rate counts failed items too: 40 files in 2.00 s print 20.0 /s whatever failed. The
// temporary string behind c_str() lives until the printf call is complete.
void print_row(const char* what, size_t count, double secs, size_t failures) {
  std::printf("  %-44s %7.1f /s  (%zu in %.2f s%s)\n", what, count / secs, count, secs,
              failures ? (", " + std::to_string(failures) + " FAILED").c_str() : "");
}

std::vector<Photo> find_photos(int argc, char** argv) {
  std::vector<Photo> photos;
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/work/bench-corpus-media");
  std::error_code ec;
  // With the error_code overloads a missing or unreadable folder ends the loop instead of
  // throwing; the list may then be empty, which main checks.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = source_extension(it->path());
    if (it->is_regular_file() && (ext == "jpg" || ext == "jpeg")) photos.push_back({it->path()});
  }
  // Directory order is unspecified; sorting gives runs the same order. Extra files are appended
  // afterwards and so stay at the end in the order given.
  std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.path < b.path; });
  for (int i = 2; i < argc; ++i) photos.push_back({argv[i]});
  // The sample joins only when no extra files are named, that is, with no argument or just the
  // folder.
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
  // -T prints one line per file in the order of the arguments, so line k is matched to photo k by
  // position alone. The list must not be reordered between building `args` and this loop.
  if (auto out = read_exiftool_output(args)) {
    std::istringstream lines(*out);
    std::string line;
    for (auto& p : photos) {
      if (!std::getline(lines, line)) break;
      try {
        // ExifTool prints "-" for a missing tag under -T; stoll throws on it and the photo falls
        // back to 1. A line "6" gives 6.
        p.orientation = std::stoll(line);
      } catch (...) {
        p.orientation = 1;
      }
    }
  }
  return photos;
}

// False both when the program cannot be run and when it exits with an error; measure then prints
// only our own rows.
bool vips_available() {
  auto out = run_process("vipsthumbnail", {"--vips-version"});
  return out && out->success();
}

// One vipsthumbnail process for the given files; "strip" drops the metadata as ours does.
bool run_vips(const std::vector<Photo>& photos, size_t begin, size_t end, uint32_t box, const fs::path& out_dir) {
  // vipsthumbnail replaces %s with the input's base name, so outputs land in `out_dir` under their
  // own names.
  std::vector<std::string> args{"-s", std::to_string(box), "-o", (out_dir / "%s.jpg[Q=75,strip]").string()};
  // The range is half-open: `end` itself is not included, so neighbouring slices share no photo.
  for (size_t i = begin; i < end; ++i) args.push_back(photos[i].path.string());
  auto out = run_process("vipsthumbnail", args);
  // An empty result means that the process could not be run and carries its own message; otherwise
  // the tool's standard error says why it failed.
  if (!out || !out->success()) {
    std::fprintf(stderr, "vipsthumbnail failed: %s\n", out ? out->standard_error.c_str() : out.error().c_str());
    return false;
  }
  return true;
}

// The box picks our function: THUMBNAIL_SIZE writes thumbnail files, anything else extracts
// previews in memory. Only vipsthumbnail is handed the box as a number. `photos` must not be
// empty.
void measure(const char* title, uint32_t box, const std::vector<Photo>& photos, const fs::path& work, bool vips) {
  const size_t n = photos.size();
  size_t failures = 0;
  std::printf("%s (box %u, %zu files)\n", title, box, n);
  const bool thumbnails = box == THUMBNAIL_SIZE;
  auto ours = [&](size_t i) -> bool {
    if (thumbnails) {
      // Named by index, so photos with equal file names in different folders do not collide when
      // six threads write at once.
      const fs::path destination = work / ("ours-" + std::to_string(i) + ".jpg");
      std::error_code ignored;
      // The 6-at-once round follows the single one over the same names; removing the old file
      // makes it start without the earlier result.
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
  double vips1 = run_all(
      n, 1, [&](size_t i) { return run_vips(photos, i, i + 1, box, vips_dir); }, failures);
  print_row("vipsthumbnail, one process per photo", n, vips1, failures);
  double vips6 = run_all(
      n, 6, [&](size_t i) { return run_vips(photos, i, i + 1, box, vips_dir); }, failures);
  print_row("vipsthumbnail, 6 processes at once", n, vips6, failures);
  // One process for all photos: its start-up is paid once, the strictest comparison.
  auto start = std::chrono::steady_clock::now();
  bool ok = run_vips(photos, 0, n, box, vips_dir);
  double vips_batch = seconds_since(start);
  // One process has one exit status, so a failure is charged to all n files.
  print_row("vipsthumbnail, one process for all", n, vips_batch, ok ? 0 : n);
  // Six jobs take contiguous slices that cover the list without gaps. For 40 files the bounds are
  // 0, 6, 13, 20, 26, 33, 40. A failure here stands for a whole slice.
  double vips_batch6 = run_all(
      6, 6, [&](size_t k) { return run_vips(photos, k * n / 6, (k + 1) * n / 6, box, vips_dir); }, failures);
  print_row("vipsthumbnail, 6 processes sharing all", n, vips_batch6, failures);
  // Ratios are their time over ours: 8 s against 2 s prints 4.00x, and a value below 1 means
  // vipsthumbnail was faster.
  std::printf("  speed-up, one at a time: %.2fx per-photo process, %.2fx one process\n", vips1 / ours1,
              vips_batch / ours1);
  std::printf("  speed-up, 6 at once:     %.2fx per-photo process, %.2fx shared processes\n", vips6 / ours6,
              vips_batch6 / ours6);
}

// ---- the host's resident memory ---------------------------------------------------------------

fs::path build_dir() {
  // Going by the running executable finds the build folder from whatever directory the benchmark
  // is started in.
  std::error_code ignored;
  return fs::read_symlink("/proc/self/exe", ignored).parent_path().parent_path();  // build/bench/.. = build
}

// The headless host as a child on two pipes: requests go in as lines, replies are collected by id.
// Preview replies are megabytes of JSON: only whether they succeeded is kept.
class Host {
 public:
  Host(const fs::path& exe, const fs::path& home) {
    int in[2], out[2];
    // O_CLOEXEC drops the raw pipe ends at exec, while the dup2 copies on 0 and 1 survive. Without
    // it the child would hold the write end of its own input and never see it close.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    // HOME and the XDG data folder both lie under `home`, so a program looking there finds the
    // temporary folder and not the user's own data.
    const std::string data_home = (home / ".local/share").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
    // Started last, since the thread reads `from_`. It runs from the constructor's body, when the
    // members declared after `reader_` already exist.
    reader_ = std::thread([this] { read_replies(); });
  }
  // The order matters. Closing the pipe signals end of input, on which the host has to exit or
  // waitpid blocks. The reader keeps draining output meanwhile, so the host cannot stall on a full
  // pipe. The stream is closed only after the join, because the reader uses it.
  ~Host() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (reader_.joinable()) reader_.join();
    if (from_) std::fclose(from_);
  }
  bool started() const { return pid_ > 0 && from_; }

  void send(int id, const std::string& cmd, const nlohmann::json& args) {
    // dump() without indentation escapes newlines inside strings, so one request is always exactly
    // one line.
    const std::string line = nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    // A pipe may accept only part of a long line; the loop carries on from the first unsent byte.
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  // The reply line of `id` when it was short, else {"id":..,"ok":true} or its error.
  nlohmann::json wait(int id) {
    std::unique_lock lock(mutex_);
    // The condition is checked under the lock before sleeping, so a reply that came before this
    // call is not missed. `ended_` keeps the wait from lasting forever once the host has gone.
    arrived_.wait(lock, [&] { return replies_.contains(id) || ended_; });
    return replies_.contains(id) ? replies_[id] : nlohmann::json{{"err", "host ended"}};
  }

  // Expects the name with its colon. A line like "VmRSS:   524288 kB" yields 524288, as atol skips
  // the blanks and stops at the unit. Returns -1 if the process or the field is not there.
  long status_kb(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
    return -1;
  }
  long resident_mb() const { return status_kb("VmRSS:") / 1024; }
  // VmHWM is the kernel's high-water mark, so a short peak between two readings is still caught.
  long peak_mb() const { return status_kb("VmHWM:") / 1024; }
  // Starts the peak resident size afresh (Linux: "5" into clear_refs).
  void reset_peak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  void read_replies() {
    std::string line;
    // `c` is an int because EOF lies outside the range of byte values that fgetc returns.
    for (int c; (c = std::fgetc(from_)) != EOF;) {
      if (c != '\n') {
        line.push_back(char(c));
        continue;
      }
      // Other lines on the host's output are skipped. The id must come first in the reply: the
      // prefix is 6 characters long, and atoi reads from there.
      if (line.starts_with("{\"id\":")) {
        const int id = std::atoi(line.c_str() + 6);
        nlohmann::json reply;
        // Lines of 1 MiB or more are only searched, not parsed, which spares building a JSON tree
        // for each preview in flight.
        if (line.size() < (1u << 20)) {
          // With exceptions off, malformed text gives a discarded value that contains neither "ok"
          // nor "err".
          reply = nlohmann::json::parse(line, nullptr, false);
        } else {
          reply = line.find(",\"ok\":") != std::string::npos ? nlohmann::json{{"ok", true}}
                                                             : nlohmann::json{{"err", line.substr(0, 200)}};
        }
        // Taken only after parsing, so a waiting caller is not held up by that work.
        std::lock_guard lock(mutex_);
        replies_[id] = std::move(reply);
        arrived_.notify_all();
      }
      line.clear();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  pid_t pid_ = -1;
  int to_ = -1;
  std::FILE* from_ = nullptr;
  std::thread reader_;
  // Guards `replies_` and `ended_`, the state shared by the reader thread and the callers of wait.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<int, nlohmann::json> replies_;
  bool ended_ = false;
};

void measure_memory(const fs::path& photo_dir) {
  const fs::path host_exe = build_dir() / "brackenfold-host";
  const fs::path small_source = build_dir() / "corpus/jpeg/canon-eos-6d_ef35mm.jpg";
  const fs::path home = fs::temp_directory_path() / ("thumbnail-bench-home-" + std::to_string(getpid()));
  const fs::path small_dir = home / "small";
  fs::create_directories(small_dir);
  std::error_code ec;
  // When the small sample cannot be copied, this is false and the part with 75 small previews is
  // left out.
  const bool small = fs::copy_file(small_source, small_dir / "small.jpg", ec);
  {
    // The enclosing block ends the host before the home folder is removed, so it no longer has
    // files open there.
    Host host(host_exe, home);
    if (!host.started()) {
      std::printf("host memory: cannot start %s\n", host_exe.c_str());
      return;
    }
    int id = 0;
    // Sends and waits, so only one request is in flight; the burst below calls send directly
    // instead.
    auto call = [&](const std::string& cmd, const nlohmann::json& args) {
      host.send(++id, cmd, args);
      return host.wait(id);
    };
    if (auto r = call("import_folder", {{"path", fs::absolute(photo_dir).string()}}); r.contains("err")) {
      std::printf("host memory: import failed: %s\n", r["err"].dump().c_str());
      return;
    }
    if (small) call("import_folder", {{"path", small_dir.string()}});
    const auto catalog = call("get_catalog", nlohmann::json::object());
    std::vector<int64_t> big_ids;
    int64_t small_id = -1;
    // The two imports share one catalog; the parent folder tells the small photo from the big
    // ones.
    for (const auto& photo : catalog["ok"]["photos"]) {
      if (fs::path(photo["path"].get<std::string>()).parent_path() == small_dir)
        small_id = photo["id"];
      else
        big_ids.push_back(photo["id"]);
    }
    // The burst divides by the number of big photos, so it must not be zero.
    if (big_ids.empty()) {
      std::printf("host memory: no photos imported from %s\n", photo_dir.c_str());
      return;
    }
    constexpr int IN_FLIGHT = 64;
    std::printf("Host memory (%s)\n", host_exe.c_str());
    std::printf("  %-44s %7ld MB\n", "resident before", host.resident_mb());
    // Done after the imports, so that the peak covers the previews alone.
    host.reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const int first = id + 1;
    // All 64 requests go out before the first wait. Ids repeat in turn when there are fewer
    // photos: with 8, each is asked for 8 times.
    for (int i = 0; i < IN_FLIGHT; ++i)
      host.send(++id, "get_preview", {{"photoId", big_ids[size_t(i) % big_ids.size()]}});
    size_t failures = 0;
    // Replies may come in any order, since they are kept by id; the time therefore runs until the
    // last of them is in.
    for (int i = first; i <= id; ++i)
      if (!host.wait(i).contains("ok")) ++failures;
    const double secs = seconds_since(start);
    std::printf("  %-44s %7ld MB\n", "peak, 64 previews in flight", host.peak_mb());
    print_row("64 previews in flight", IN_FLIGHT, secs, failures);
    std::printf("  %-44s %7ld MB\n", "resident after the last", host.resident_mb());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::printf("  %-44s %7ld MB\n", "resident 10 s after the last", host.resident_mb());
    if (small_id >= 0) {
      failures = 0;
      for (int i = 0; i < 75; ++i)
        if (!call("get_preview", {{"photoId", small_id}}).contains("ok")) ++failures;
      std::printf("  %-44s %7ld MB%s\n", "resident after 75 small previews in a row", host.resident_mb(),
                  failures ? " (some FAILED)" : "");
      std::this_thread::sleep_for(std::chrono::seconds(10));
      std::printf("  %-44s %7ld MB\n", "resident 10 s after those", host.resident_mb());
    }
  }
  fs::remove_all(home, ec);
}

// 8 copies of the 6000 x 4000 sample in `format` under `dir`; false when it cannot be made.
bool make_format_photos(const std::string& format, const fs::path& dir) {
  const fs::path sony = build_dir() / "corpus/jpeg/sony-ilce-6000_mpf-preview.jpg";
  auto source = read_file_bytes(sony);
  if (!source) {
    std::fprintf(stderr, "%s: %s\n", sony.c_str(), source.error().c_str());
    return false;
  }
  // Decoded once and encoded anew for each format, so the formats are compared on the same
  // picture.
  auto image = decode_image(*source);
  if (!image) return false;
  std::vector<uint8_t> bytes;
  if (format == "jpeg") {
    bytes = *encode_jpeg(*image, 90);
  } else if (format == "png") {
    bytes = *encode_png(*image);
  } else if (format == "tiff") {
    // libtiff writes to a file here, so the first copy is made on disk and read back; the loop at
    // the end then writes the same bytes to p0.tif through p7.tif.
    const fs::path first = dir / "p0.tif";
    TIFF* tif = TIFFOpen(first.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image->width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image->height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The default strip size is worked out from the length of a row, so width, bits and samples
    // must be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // LZW strips have to be written row by row from the top. Rows are packed RGB: at 6000 pixels
    // wide, row 1 starts at byte 18000.
    for (uint32_t y = 0; y < image->height; ++y)
      TIFFWriteScanline(tif, image->rgb.data() + size_t(y) * image->width * 3, y, 0);
    // Closing flushes the last strip and writes the directory, so the file can be read back only
    // after it.
    TIFFClose(tif);
    bytes = *read_file_bytes(first);
  } else {
    std::fprintf(stderr, "unknown format: %s (jpeg, png or tiff)\n", format.c_str());
    return false;
  }
  const std::string ext = format == "jpeg" ? ".jpg" : format == "png" ? ".png" : ".tif";
  for (int i = 0; i < 8; ++i) {
    std::ofstream out(dir / ("p" + std::to_string(i) + ext), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::printf("8 photos of %ux%u as %s, %.1f MB each\n", image->width, image->height, format.c_str(),
              bytes.size() / 1e6);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--memory") {
    measure_memory(argv[2]);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--memory" && std::string_view(argv[2]) == "--format") {
    const fs::path dir = fs::temp_directory_path() / ("thumbnail-bench-format-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Also decides the exit status: the memory run happens only if the photos were made.
    const bool made = make_format_photos(argv[3], dir);
    if (made) measure_memory(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return made ? 0 : 1;
  }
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
  // Takes the folder alone: extra files named on the command line are timed above but not imported
  // into the host.
  measure_memory(argc > 1 ? fs::path(argv[1]) : fs::path("/work/bench-corpus-media"));
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
