// The process killed in the middle of a batch save: nothing already in the catalog is lost,
// photos not yet saved stay dirty, and every saved one has its sidecar in full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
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

namespace {

// What a save writes beside the photos and in the temporary folder while it runs.
// The test's own look-alikes ("draft.psd_exiftool_tmp", ".brackenfold-sidecar-mine.xmp",
// "brackenfold-value-mine") are not.
bool working_name(const std::string& name) {
  constexpr std::string_view sidecar = ".brackenfold-sidecar-";
  return (name.starts_with(sidecar) && name.size() > sidecar.size() &&
          std::isdigit(static_cast<unsigned char>(name[sidecar.size()]))) ||
         (name.ends_with("_exiftool_tmp") && name.starts_with("b")) ||
         (name.starts_with("brackenfold-value-") && name != "brackenfold-value-mine");
}

// Every file of `dir` with its bytes.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = file_bytes(e.path());
  return files;
}

std::vector<std::string> working_files_of(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files)
    if (working_name(name)) names.push_back(name);
  return names;
}

std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// The host's temporary folder (TMPDIR, which children inherit) while it lives.
class TempFolderOfHost {
 public:
  explicit TempFolderOfHost(const fs::path& dir) {
    if (const char* was = getenv("TMPDIR")) was_ = was;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempFolderOfHost() { was_ ? setenv("TMPDIR", was_->c_str(), 1) : unsetenv("TMPDIR"); }

 private:
  std::optional<std::string> was_;
};

}  // namespace

// What was saving when the kill came, and how.
struct KilledSave {
  const char* name;
  const char* mode;
  bool sidecars_exist;
};

void PrintTo(const KilledSave& c, std::ostream* out) { *out << c.name; }

class TheNextStart : public ::testing::TestWithParam<KilledSave> {};

// The host and its ExifTool processes killed while saves have their working files beside the
// photos (a sidecar under its working name, ExifTool's temporary files) and long values in the
// temporary folder: the next start removes them, and only them, even though no save follows.
TEST_P(TheNextStart, RemovesTheWorkingFilesOfAKilledSave) {
  REQUIRE_CORPUS();
  const KilledSave& c = GetParam();
  const fs::path sample = corpus_dir() / "tiff/sony-dsc-s600.tif";
  TempDir home;
  fs::path photos = home.path() / "photos", temp = home.path() / "tmp";
  fs::create_directories(photos);
  fs::create_directories(temp);
  // Large XMP makes every write slow enough to be cut.
  fs::path big = home.path() / "caption.txt";
  std::ofstream(big) << std::string(8u << 20, 'c');
  fs::path first = home.path() / "first.tif";
  fs::copy_file(sample, first);
  auto tagged =
      run_process("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Description<=" + big.string(), first.string()});
  ASSERT_TRUE(tagged && tagged->exit_status == 0);
  const int count = 8;
  for (int i = 0; i < count; ++i) {
    fs::path photo = photos / ("b" + std::to_string(i) + ".tif");
    fs::copy_file(first, photo);
    if (c.sidecars_exist) {
      auto made =
          run_process("exiftool", {"-q", "-o", fs::path(photo).replace_extension("xmp").string(), first.string()});
      ASSERT_TRUE(made && made->exit_status == 0);
    }
  }
  // The photographer's own files, some with names like ours.
  std::ofstream(photos / "notes.txt") << "my notes";
  std::ofstream(photos / "draft.psd_exiftool_tmp") << "not ours";
  std::ofstream(photos / ".brackenfold-sidecar-mine.xmp") << "not ours either";
  std::ofstream(temp / "brackenfold-value-mine") << "kept";

  auto set_up = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}}),
                                       request(2, "set_write_mode", {{"mode", c.mode}})});
  ASSERT_EQ(set_up[1]["ok"]["imported"], count) << set_up[1].dump();
  auto catalog = run_host(home.path(), {request(1, "get_catalog")})[1]["ok"];
  std::vector<json> edits;
  int id = 1;
  for (const auto& p : catalog["photos"]) {
    edits.push_back(request(id++, "edit_photo_field", {{"photoId", p["id"]}, {"field", "title"}, {"value", "Kept"}}));
    // Too long for a command line: it goes to ExifTool through a file.
    edits.push_back(request(id++, "edit_photo_field",
                            {{"photoId", p["id"]}, {"field", "caption"}, {"value", std::string(300000, 'v')}}));
  }
  for (const auto& [rid, reply] : run_host(home.path(), edits)) ASSERT_TRUE(reply.contains("ok")) << reply.dump();

  std::map<std::string, std::string> at_kill, temp_at_kill;
  std::map<int, json> started;
  {
    TempFolderOfHost temp_folder(temp);
    // The kill comes once a working file is beside the photos and a long value in its file.
    auto working_in = [](const fs::path& dir) {
      for (const auto& e : fs::directory_iterator(dir))
        if (working_name(e.path().filename().string())) return true;
      return false;
    };
    for (int trial = 0; trial < 5 && (working_files_of(at_kill).empty() || working_files_of(temp_at_kill).empty());
         ++trial) {
      pid_t pid = start_host(home.path(), request(1, "save_all_dirty").dump() + "\n");
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!(working_in(photos) && working_in(temp)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      kill_host_and_children(pid);
      at_kill = files_of(photos);
      temp_at_kill = files_of(temp);
    }
    ASSERT_FALSE(working_files_of(at_kill).empty()) << "no kill came while a working file was there";
    ASSERT_FALSE(working_files_of(temp_at_kill).empty()) << "no long value was held in a file at the kill";
    started = run_host(home.path(), {request(1, "get_catalog")});
  }
  ASSERT_TRUE(started[1].contains("ok")) << started[1].dump();

  auto expected = at_kill;
  for (const auto& name : working_files_of(at_kill)) expected.erase(name);
  auto after = files_of(photos);
  EXPECT_EQ(working_files_of(after), std::vector<std::string>()) << "left behind";
  EXPECT_EQ(names_of(after), names_of(expected));
  EXPECT_TRUE(after == expected) << "a file changed";
  EXPECT_EQ(names_of(files_of(temp)), std::vector<std::string>{"brackenfold-value-mine"});
}

INSTANTIATE_TEST_SUITE_P(CrashDuringSave, TheNextStart,
                         ::testing::Values(KilledSave{"NewSidecars", "sidecar", false},
                                           KilledSave{"ExistingSidecars", "sidecar", true},
                                           KilledSave{"IntoThePhotos", "direct", false}),
                         [](const ::testing::TestParamInfo<KilledSave>& info) { return info.param.name; });
