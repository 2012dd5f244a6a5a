// The process killed in the middle of a batch save: nothing already in the catalog is lost,
// photos not yet saved stay dirty, and every saved one has its sidecar in full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalog/db.h"
#include "support/host_run.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(CrashDuringSave, KilledMidBatchLosesNothing) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  const int count = 48;
  std::string original = file_bytes(corpus_dir() / "jpeg/olympus-e-p3.jpg");
  for (int i = 0; i < count; ++i)
    std::ofstream(photos / ("p" + std::to_string(i) + ".jpg"), std::ios::binary) << original;

  auto imported = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}})});
  ASSERT_EQ(imported[1]["ok"]["imported"], count) << imported[1].dump();
  auto catalog = run_host(home.path(), {request(1, "get_catalog")})[1]["ok"];
  std::vector<json> edits;
  int id = 1;
  for (const auto& p : catalog["photos"]) {
    edits.push_back(
        request(id++, "edit_photo_field", {{"photoId", p["id"]}, {"field", "artist"}, {"value", "Ann Example"}}));
  }
  auto edited = run_host(home.path(), edits);
  for (const auto& [rid, reply] : edited) ASSERT_TRUE(reply.contains("ok")) << reply.dump();

  pid_t pid = start_host(home.path(), request(1, "save_all_dirty").dump() + "\n");
  // Photos are saved side by side: the kill comes once the first of them is marked clean.
  auto catalog_file = home.path() / ".local" / "share" / "com.harrowvale.app" / "catalog.sqlite";
  auto saved = [&]() -> int {
    auto db = Db::open(catalog_file);
    if (!db) return 0;
    auto stmt = db->prepare("SELECT count(*) FROM photos WHERE dirty = 0");
    if (!stmt || !stmt->step().value_or(false)) return 0;
    return static_cast<int>(stmt->integer(0).value_or(0));
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (saved() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be interrupted";
  // ExifTool children are interrupted with the host and remove their temporary files; give
  // them a moment before looking at the files.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  auto after = run_host(home.path(), {request(1, "get_catalog")})[1]["ok"];
  ASSERT_EQ(after["photos"].size(), static_cast<size_t>(count));
  int still_dirty = 0;
  for (const auto& p : after["photos"]) {
    fs::path path = p["path"].get<std::string>();
    EXPECT_EQ(file_bytes(path), original) << "sidecar mode never touches the photo: " << path;
    EXPECT_EQ(p["artist"], "Ann Example") << "the edit stays in the catalog";
    if (p["dirty"] == true) {
      ++still_dirty;
      continue;
    }
    // Saved: the sidecar holds the edit.
    fs::path sidecar = path;
    sidecar.replace_extension("xmp");
    auto read = run_process("exiftool", {"-j", "-Artist", sidecar.string()});
    ASSERT_TRUE(read);
    auto tags = json::parse(read->standard_output, nullptr, false);
    ASSERT_TRUE(tags.is_array()) << sidecar << ": " << read->standard_output;
    EXPECT_EQ(tags[0]["Artist"], "Ann Example") << sidecar;
  }
  EXPECT_GT(still_dirty, 0) << "the kill came after the whole batch";
  EXPECT_LT(still_dirty, count) << "the first photo was saved before the kill";
  for (const auto& e : fs::directory_iterator(photos)) {
    EXPECT_EQ(e.path().string().find("_exiftool_tmp"), std::string::npos) << "a half-written file: " << e.path();
  }
}

// The host's process group killed while new sidecars of large XMP are written: every sidecar
// is either whole or absent (never empty or cut short), and the next save writes the rest and
// leaves no working file behind.
TEST(CrashDuringSave, KilledWhileMakingSidecarsLeavesEachWholeOrAbsent) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  // A TIFF holds XMP of any size: a caption of 8 MB makes each sidecar slow enough to cut.
  const size_t caption_size = 8u << 20;
  fs::path big = home.path() / "caption.txt";
  std::ofstream(big) << std::string(caption_size, 'c');
  fs::path first = home.path() / "first.tif";
  fs::copy_file(corpus_dir() / "tiff/sony-dsc-s600.tif", first);
  auto tagged =
      run_process("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Description<=" + big.string(), first.string()});
  ASSERT_TRUE(tagged && tagged->exit_status == 0);
  const int count = 12;
  for (int i = 0; i < count; ++i) fs::copy_file(first, photos / ("b" + std::to_string(i) + ".tif"));

  auto imported = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}})});
  ASSERT_EQ(imported[1]["ok"]["imported"], count) << imported[1].dump();
  auto catalog = run_host(home.path(), {request(1, "get_catalog")})[1]["ok"];
  std::vector<json> edits;
  int id = 1;
  for (const auto& p : catalog["photos"]) {
    edits.push_back(request(id++, "edit_photo_field", {{"photoId", p["id"]}, {"field", "title"}, {"value", "Kept"}}));
  }
  for (const auto& [rid, reply] : run_host(home.path(), edits)) ASSERT_TRUE(reply.contains("ok")) << reply.dump();

  auto sidecars_whole = [&](const std::string& when) {
    for (const auto& e : fs::directory_iterator(photos)) {
      std::string name = e.path().filename().string();
      if (e.path().extension() != ".xmp" || name.starts_with(".")) continue;
      auto read = run_process("exiftool", {"-j", "-Title", "-Description", e.path().string()});
      ASSERT_TRUE(read);
      auto tags = json::parse(read->standard_output, nullptr, false);
      ASSERT_TRUE(tags.is_array() && !tags.empty()) << when << ": " << name << " is not XMP";
      EXPECT_EQ(tags[0].value("Title", json()), "Kept") << when << ": " << name;
      EXPECT_EQ(tags[0].value("Description", std::string()).size(), caption_size) << when << ": " << name;
    }
  };
  // Each kill comes at another moment after the first sidecar file (working or final) appears.
  for (int trial = 0; trial < 3; ++trial) {
    pid_t pid = start_host(home.path(), request(1, "save_all_dirty").dump() + "\n");
    auto any_sidecar = [&] {
      for (const auto& e : fs::directory_iterator(photos)) {
        if (e.path().extension() == ".xmp") return true;
      }
      return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!any_sidecar() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 40 * trial));
    kill_host_group(pid);
    sidecars_whole("after kill " + std::to_string(trial));
  }

  auto saved = run_host(home.path(), {request(1, "save_all_dirty")});
  EXPECT_EQ(saved[1]["ok"]["failures"], json::array()) << saved[1].dump();
  sidecars_whole("after the next save");
  for (int i = 0; i < count; ++i) EXPECT_TRUE(fs::exists(photos / ("b" + std::to_string(i) + ".xmp"))) << i;
  for (const auto& e : fs::directory_iterator(photos)) {
    std::string name = e.path().filename().string();
    EXPECT_FALSE(name.starts_with(".") || name.find("_exiftool_tmp") != std::string::npos) << name << " left behind";
  }
}
