// The host and its ExifTool children killed at random moments of a rename of many photos, in
// both write modes: after a restart every catalog row names a file that is there, every photo
// file has its row, and no photo lost its id, keywords, edits or sidecar.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/output_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

// Each call starts a host of its own, so it is also a restart after a kill: the catalog it returns
// is the one a user would see on the next start. Replies are looked up by request id, here 1.
json catalog_photos(const fs::path& home) {
  auto replies = run_host(home, {request(1, "get_catalog")});
  EXPECT_TRUE(replies[1].contains("ok")) << replies[1].dump();
  return replies[1]["ok"]["photos"];
}

// What must survive a rename, by photo id.
struct Kept {
  // photo_hash is compared only while no round has used direct mode. title stays empty for a photo
  // that had no sidecar at the start, and first_name is the name before the first round, such as
  // p7.jpg.
  json keywords, artist, dirty;
  uint64_t photo_hash;
  std::string title, first_name;
};

int files_named(const fs::path& folder, const std::string& prefix) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    n += e.path().filename().string().starts_with(prefix) && e.path().extension() == ".jpg";
  }
  return n;
}

}  // namespace

TEST(CrashDuringRename, KilledAtRandomMomentsCatalogAndDiskAgree) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  const int count = 40;
  fs::path sample = corpus_dir() / "jpeg/olympus-e-p3.jpg";
  fs::path first_sidecar = photos / "p0.xmp";
  ASSERT_TRUE(run_exiftool_owned({"-o", first_sidecar.string(), sample.string()}));
  // The title is the mark by which a sidecar is recognised later; the copies made below carry it
  // too.
  output_test::write_tags(first_sidecar, {"-XMP-dc:Title=kept title"});
  for (int i = 0; i < count; ++i) {
    fs::copy_file(sample, photos / ("p" + std::to_string(i) + ".jpg"));
    // Every second photo has a sidecar to move along; the others get one made by the rename.
    if (i % 2 == 0 && i > 0) fs::copy_file(first_sidecar, photos / ("p" + std::to_string(i) + ".xmp"));
  }

  auto imported = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}})});
  ASSERT_EQ(imported[1]["ok"]["imported"], count) << imported[1].dump();
  std::vector<json> edits;
  // Replies are keyed by request id, so each edit needs its own number for its reply to be
  // checked.
  int rid = 1;
  for (const auto& p : catalog_photos(home.path())) {
    int64_t id = p["id"];
    // The keyword contains the photo's id, so keywords that end up on another photo are noticed.
    edits.push_back(request(rid++, "set_photo_keywords", {{"photoId", id}, {"keywords", {"k" + std::to_string(id)}}}));
    if (id % 3 == 0) {
      edits.push_back(request(rid++, "edit_photo_field", {{"photoId", id}, {"field", "artist"}, {"value", "Ann"}}));
    }
  }
  for (const auto& [id, reply] : run_host(home.path(), edits)) ASSERT_TRUE(reply.contains("ok")) << reply.dump();

  // The record is taken after the edits and before the first rename, and every round is compared
  // with this same state, so damage from one round cannot become the measure for the next.
  std::map<int64_t, Kept> kept;
  for (const auto& p : catalog_photos(home.path())) {
    fs::path path = p["path"].get<std::string>();
    // replace_extension changes the path it is called on, so it works on a copy and path still
    // names the photo.
    fs::path sidecar = fs::path(path).replace_extension("xmp");
    kept[p["id"]] = {p["keywords"],
                     p["artist"],
                     p["dirty"],
                     output_test::content_hash(path),
                     fs::exists(sidecar) ? output_test::read_tag(sidecar, "XMP-dc:Title") : "",
                     path.filename().string()};
  }

  // A fixed seed repeats the same counts and delays in each run, though the exact point of the
  // kill still depends on the speed of the machine.
  std::mt19937 random(20261226);
  const int rounds = 4;
  bool photos_written = false;
  // Five passes for four rounds: 0 to 3 are killed, and 4 runs to its end on whatever the earlier
  // ones left.
  for (int round = 0; round <= rounds; ++round) {
    // A new prefix for each round starts the count of moved files at zero again.
    std::string prefix = "r" + std::to_string(round) + "_";
    // The odd rounds write the former name into the photos themselves.
    std::string mode = round % 2 ? "direct" : "sidecar";
    SCOPED_TRACE(prefix + mode);
    ASSERT_TRUE(run_host(home.path(), {request(1, "set_write_mode", {{"mode", mode}})})[1].contains("ok"));
    // Once set it stays set, because a photo changed in direct mode does not get its old content
    // back in a later sidecar round. The hashes are therefore compared in round 0 alone.
    photos_written = photos_written || mode == "direct";
    json renames = json::array();
    for (const auto& [id, k] : kept)
      renames.push_back({{"photoId", id}, {"newFilename", prefix + std::to_string(id) + ".jpg"}});
    json rename = request(1, "rename_photos", {{"renames", renames}});
    if (round < rounds) {
      pid_t pid = start_host(home.path(), rename.dump() + "\n");
      // Somewhere inside the batch: after a number of moves, plus a moment into the next one.
      int moves = std::uniform_int_distribution<int>(1, count - 2)(random);
      // The kill waits for 1 to 38 of the 40 photos to have their new name, and then for up to 250
      // ms more, so that it can also fall between the steps of a single rename.
      int extra_ms = std::uniform_int_distribution<int>(0, 250)(random);
      // The limit keeps a host that makes no progress from blocking the test forever.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (files_named(photos, prefix) < moves && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(extra_ms));
      int status = kill_host_group(pid);
      // A host that had already ended by itself would leave a finished rename and prove nothing
      // about a kill.
      ASSERT_TRUE(WIFSIGNALED(status)) << "the rename ended before it could be interrupted";
    } else {
      auto reply = run_host(home.path(), {rename})[1];
      ASSERT_TRUE(reply.contains("ok")) << reply.dump();
      for (const auto& item : reply["ok"]) EXPECT_EQ(item["ok"], true) << item.dump();
    }

    auto after = catalog_photos(home.path());
    // Together with the lookup of each id below, the equal count shows that no photo was lost or
    // added.
    ASSERT_EQ(after.size(), kept.size());
    std::set<fs::path> named;
    for (const auto& p : after) {
      int64_t id = p["id"];
      ASSERT_TRUE(kept.contains(id)) << p.dump();
      const Kept& k = kept[id];
      fs::path path = p["path"].get<std::string>();
      // Collected for the pass over the folder further down, which checks the opposite direction,
      // from file to row.
      named.insert(path);
      ASSERT_TRUE(fs::exists(path)) << "a row names a missing file: " << p.dump();
      EXPECT_EQ(p["filename"], path.filename().string());
      EXPECT_EQ(p["keywords"], k.keywords) << id;
      EXPECT_EQ(p["artist"], k.artist) << id;
      EXPECT_EQ(p["dirty"], k.dirty) << id;
      if (!photos_written) {
        EXPECT_EQ(output_test::content_hash(path), k.photo_hash) << "sidecar mode never writes the photo: " << path;
      }
      fs::path sidecar = fs::path(path).replace_extension("xmp");
      if (!k.title.empty()) {
        EXPECT_EQ(output_test::read_tag(sidecar, "XMP-dc:Title"), k.title) << "its sidecar went elsewhere: " << path;
      }
      // Only the last round runs to its end, so only then must every photo have its new name. The
      // preserved name must be the one from before round 0, not one given by an earlier round.
      if (round == rounds) {
        EXPECT_EQ(path.filename().string(), prefix + std::to_string(id) + ".jpg");
        // Each write mode keeps it in its own file: the sidecar, or the photo itself.
        std::set<std::string> kept_names{output_test::read_tag(sidecar, "XMP-xmpMM:PreservedFileName"),
                                         output_test::read_tag(path, "XMP-xmpMM:PreservedFileName")};
        EXPECT_TRUE(kept_names.contains(k.first_name)) << path;
      }
    }
    for (const auto& e : fs::directory_iterator(photos)) {
      fs::path file = e.path();
      if (file.extension() == ".jpg") {
        EXPECT_TRUE(named.contains(file)) << "a photo file without its row: " << file;
      }
      if (file.extension() == ".xmp") {
        EXPECT_TRUE(named.contains(fs::path(file).replace_extension("jpg"))) << "a sidecar without its photo: " << file;
      }
      EXPECT_EQ(file.string().find("_exiftool_tmp"), std::string::npos) << "a half-written file: " << file;
    }
  }
}
