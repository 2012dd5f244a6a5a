// get_catalog on a generated library (100,000 photos with keywords by default): the time of the
// three queries, of writing the JSON reply, and our writer against building the same reply with
// nlohmann-json's document tree and dump().
//
//   build/bench/catalog_bench [photos] [--keep-home DIR] [--fill-only] [--no-copyright]
//
// --keep-home DIR fills the catalog under HOME=DIR (data in DIR/.local/share, where the
// application looks by default) and leaves it there, for benchmarks of the window;
// --fill-only stops after filling; --no-copyright leaves every photo without a copyright and
// sets a default copyright, so that the checkup offers its fix for all of them.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "catalog/rows.h"
#include "commands/catalog_commands.h"
#include "lib/setup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a synthetic library in a catalog of its own and measures reading it and turning it into
// JSON. The environment is set first, then the catalog is opened and filled under its lock in one
// transaction. The bare read and the whole command each run three times and report their fastest
// round, while the two ways of making JSON run once each. Both of those work on the records left
// by the last reading round, so the reading has to come first.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ends the process with status 1 on the first error, so a failed insert in fill stops the run
// before COMMIT and no partly filled library is measured.
void check(const Status& s) {
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    std::exit(1);
  }
}

// The rows follow from the loop counters and a fixed seed, so runs of the same build and size get
// the same data and their times can be compared. Folders and keywords go in before the photos and
// links that carry their ids.
void fill(Db& db, int photos) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const char* makes[] = {"Canon", "NIKON CORPORATION", "SONY", "FUJIFILM", "Apple"};
  const char* lenses[] = {"EF35mm f/2 IS USM", "AF-S NIKKOR 24-70mm f/2.8E ED VR", "FE 85mm F1.8", nullptr};
  // One transaction covers all the inserts. Without it SQLite would commit each one separately,
  // and 100,000 photos bring 300,000 keyword links with them.
  check(db.exec("BEGIN"));
  // Photos go 250 to a folder: photo 250 falls in folder 1, photo 251 in folder 2. When the count
  // is a multiple of 250 the last folder stays empty, so 100,000 photos make 401 folders and use
  // 400.
  int folders = photos / 250 + 1;
  for (int f = 1; f <= folders; ++f) {
    auto s = db.prepare("INSERT INTO folders (id, path, name, parent_id) VALUES (?1, ?2, ?3, NULL)");
    s->bind(1, int64_t{f})
        .bind(2, "/home/user/Pictures/2024/shoot-" + std::to_string(f))
        .bind(3, "shoot-" + std::to_string(f));
    check(s->run());
  }
  for (int k = 1; k <= 400; ++k) {
    auto s = db.prepare("INSERT INTO keywords (id, name) VALUES (?1, ?2)");
    s->bind(1, int64_t{k}).bind(2, "keyword-" + std::to_string(k));
    check(s->run());
  }
  for (int i = 1; i <= photos; ++i) {
    int folder = (i - 1) / 250 + 1;
    char date[32];
    // Days stop at 28, so the date exists in every month. Photo 100000 gets 2024:05:13 16:40:40.
    std::snprintf(date, sizeof date, "2024:%02d:%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i * 7) % 60);
    std::string name = "DSC_" + std::to_string(10000 + i) + ".JPG";
    auto s = db.prepare(
        "INSERT INTO photos (id, folder_id, path, filename, extension, file_size, imported_at, make, model, lens, "
        "date_taken, gps_lat, gps_lon, aperture, shutter_speed, iso, focal_length, width, height, copyright, "
        "artist, orientation) VALUES (?1, ?2, ?3, ?4, 'jpg', ?5, 0, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
        "6000, 4000, 'Jane Doe', 'Jane Doe', 1)");
    s->bind(1, int64_t{i}).bind(2, int64_t{folder});
    s->bind(3, "/home/user/Pictures/2024/shoot-" + std::to_string(folder) + "/" + name).bind(4, name);
    s->bind(5, int64_t{3'000'000 + i}).bind(6, makes[i % 5]).bind(7, "Model " + std::to_string(i % 7));
    if (lenses[i % 4])
      s->bind(8, lenses[i % 4]);
    else
      s->bind(8, nullptr);
    s->bind(9, date);
    // Every third photo has no position, so the reply holds both numbers and nulls for these
    // fields.
    if (i % 3) {
      s->bind(10, 40 + unit(rng) * 10).bind(11, -120 + unit(rng) * 10);
    } else {
      s->bind(10, nullptr).bind(11, nullptr);
    }
    // ISO doubles from 100 to 1600 as i % 5 goes from 0 to 4.
    s->bind(12, 2.8).bind(13, 1.0 / 250).bind(14, int64_t{100 << (i % 5)}).bind(15, 35.0 + i % 50);
    check(s->run());
    for (int k = 0; k < 3; ++k) {
      // For one photo the ids lie 97 apart modulo 400, so they are three different keywords among
      // the 400 made above: photo 1 gets 32, 129 and 226.
      auto link = db.prepare("INSERT OR IGNORE INTO photo_keywords (photo_id, keyword_id) VALUES (?1, ?2)");
      link->bind(1, int64_t{i}).bind(2, int64_t{1 + (i * 31 + k * 97) % 400});
      check(link->run());
    }
  }
  check(db.exec("COMMIT"));
}

nlohmann::ordered_json photo_dom(const Photo& p) {
  // Turns an empty optional into JSON null, and a double that is infinite or NaN as well, since
  // JSON has no number for those. The constexpr test keeps isfinite away from strings and other
  // types.
  auto opt = [](const auto& v) -> nlohmann::ordered_json {
    if (!v) return nullptr;
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, double>) {
      if (!std::isfinite(*v)) return nullptr;
    }
    return *v;
  };
  // ordered_json keeps keys in the order they are first assigned, so the order of the lines below
  // is the order in the dumped text.
  nlohmann::ordered_json j;
  j["id"] = p.id;
  j["folderId"] = p.folder_id;
  j["path"] = p.path;
  j["filename"] = p.filename;
  j["extension"] = p.extension;
  j["make"] = opt(p.make);
  j["model"] = opt(p.model);
  j["lens"] = opt(p.lens);
  j["dateTaken"] = opt(p.date_taken);
  j["gpsLat"] = opt(p.gps_lat);
  j["gpsLon"] = opt(p.gps_lon);
  j["aperture"] = opt(p.aperture);
  j["shutterSpeed"] = opt(p.shutter_speed);
  j["iso"] = opt(p.iso);
  j["focalLength"] = opt(p.focal_length);
  j["width"] = opt(p.width);
  j["height"] = opt(p.height);
  j["orientation"] = p.orientation;
  j["copyright"] = opt(p.copyright);
  j["artist"] = opt(p.artist);
  j["keywords"] = p.keywords;
  j["dirty"] = p.dirty;
  j["fileSize"] = opt(p.file_size);
  j["place"] = opt(p.place);
  j["hasSerialNumbers"] = p.has_serial_numbers;
  j["title"] = opt(p.title);
  j["caption"] = opt(p.caption);
  j["rating"] = opt(p.rating);
  j["colorLabel"] = opt(p.color_label);
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  int photos = 100000;
  fs::path keep_home;
  bool fill_only = false;
  bool no_copyright = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Without a directory after it, --keep-home falls through to the atoi test, gives 0 there and
    // ends in the usage message, as does a photo count of zero or less.
    if (arg == "--keep-home" && i + 1 < argc) {
      keep_home = argv[++i];
    } else if (arg == "--fill-only") {
      fill_only = true;
    } else if (arg == "--no-copyright") {
      no_copyright = true;
    } else if (std::atoi(argv[i]) > 0) {
      photos = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr, "usage: catalog_bench [photos] [--keep-home DIR] [--fill-only] [--no-copyright]\n");
      return 2;
    }
  }
  fs::path home = keep_home.empty()
                      ? fs::temp_directory_path() / ("brackenfold-catalog-bench-" + std::to_string(getpid()))
                      : keep_home;
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (keep_home.empty() ? home / "data" : home / ".local" / "share").c_str(), 1);
  auto state = setup_app();
  if (!state) {
    std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
    return 1;
  }
  {
    // The guard lives only in this block, so the lock is free again before the timed rounds take
    // it.
    auto guard = (*state)->db.lock();
    fill(guard->db(), photos);
    if (no_copyright) {
      check(
          guard->db().exec("UPDATE photos SET copyright = NULL; INSERT OR REPLACE INTO app_settings (key, value) "
                           "VALUES ('default_copyright', '© 2024 Jane Doe')"));
    }
  }
  if (fill_only) {
    // Releases the application state before its folder may be deleted.
    state->reset();
    std::printf("photos: %d, catalog under HOME=%s\n", photos, home.c_str());
    if (keep_home.empty()) fs::remove_all(home);
    return 0;
  }

  // The bare row read: the three queries of get_catalog into records.
  std::vector<Photo> rows;
  double read_ms = 0;
  for (int round = 0; round < 3; ++round) {
    rows.clear();
    // The clock starts before the lock is taken, so the wait for it counts, as it does in the
    // command's rounds below.
    auto start = Clock::now();
    auto guard = (*state)->db.lock();
    Db& db = guard->db();
    auto folders = db.prepare("SELECT id, path, name, parent_id FROM folders ORDER BY path");
    while (*folders->step()) (void)read_folder_row(*folders);
    auto stmt = db.prepare("SELECT " + std::string(PHOTO_COLUMNS) + " FROM photos ORDER BY date_taken, filename");
    while (*stmt->step()) rows.push_back(*read_photo_row(*stmt));
    auto loaded = load_keywords_by_photo(db);
    auto& keywords = *loaded;
    for (auto& p : rows) {
      auto it = keywords.find(p.id);
      // Moving is fine because the map is loaded anew in each round and not used again after this
      // loop.
      if (it != keywords.end()) p.keywords = std::move(it->second);
    }
    // Taken while the statements, the map and the guard still exist, so their cleanup is not part
    // of the figure.
    double t = ms_since(start);
    read_ms = round == 0 ? t : std::min(read_ms, t);
  }

  double command_ms = 0;
  size_t reply_bytes = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto listing = (*state)->db.with_lock(load_catalog);
    // The JSON is built after with_lock has returned, but inside the timed span, so the figure
    // covers both loading and writing.
    std::string reply = catalog_json(listing.value());
    double t = ms_since(start);
    reply_bytes = reply.size();
    command_ms = round == 0 ? t : std::min(command_ms, t);
  }

  auto start = Clock::now();
  JsonWriter w(rows.size() * 640);
  w.begin_array();
  for (const auto& p : rows) write_photo_json(p, w);
  w.end_array();
  double writer_ms = ms_since(start);

  start = Clock::now();
  nlohmann::ordered_json dom = nlohmann::ordered_json::array();
  for (const auto& p : rows) dom.push_back(photo_dom(p));
  std::string dumped = dom.dump();
  // Covers building the tree as well as dump(), because the writer above needs no tree and the
  // comparison is from records to text.
  double dom_ms = ms_since(start);

  std::printf("photos: %d, reply: %.1f MB\n", photos, reply_bytes / 1e6);
  std::printf("row read (3 queries):        %8.1f ms\n", read_ms);
  std::printf("get_catalog (whole command): %8.1f ms  (%.2fx the row read; goal < 2x)\n", command_ms,
              command_ms / read_ms);
  // Bytes / 1000 / milliseconds equals megabytes per second: 60,000,000 bytes in 200 ms give 300
  // MB/s.
  std::printf("JSON, our writer:            %8.1f ms  (%.0f MB/s)\n", writer_ms, w.text().size() / 1e3 / writer_ms);
  std::printf("JSON, nlohmann DOM + dump:   %8.1f ms  (writer %.1fx faster; goal >= 8x)\n", dom_ms, dom_ms / writer_ms);
  state->reset();
  if (keep_home.empty()) {
    fs::remove_all(home);
  } else {
    std::printf("catalog kept under HOME=%s\n", home.c_str());
  }
  return 0;
}
