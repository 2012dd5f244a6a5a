// The host and its ExifTool children killed at random points of an export: no copy under its
// final name still holds what the user chose to strip, and the next start clears what the
// killed one left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

constexpr std::string_view WORKING_PREFIX = ".brackenfold-export-";

// Tags of the stripped classes with a value, as "Group:Tag"; "unreadable" when ExifTool sees no
// image in the file.
std::vector<std::string> unstripped_tags(const fs::path& file) {
  auto read = run_process("exiftool", {"-j", "-G1", "-a", "-FileType", "-GPS*", "-*SerialNumber", file.string()});
  if (!read) return {"unreadable"};
  auto tags = json::parse(read->standard_output, nullptr, false);
  if (!tags.is_array() || tags.empty() || !tags[0].contains("File:FileType")) return {"unreadable"};
  std::vector<std::string> found;
  for (const auto& [key, value] : tags[0].items()) {
    if (key == "SourceFile" || key.starts_with("File:") || key.starts_with("Composite:")) continue;
    if (value.is_string() && std::string(trim(value.get<std::string>())).empty()) continue;
    found.push_back(key);
  }
  return found;
}

struct FolderState {
  std::vector<fs::path> finals, working;
};

FolderState look_at(const fs::path& dest) {
  FolderState state;
  for (const auto& e : fs::directory_iterator(dest)) {
    std::string name = e.path().filename().string();
    (name.starts_with(WORKING_PREFIX) ? state.working : state.finals).push_back(e.path());
  }
  return state;
}

json export_request(int id, const json& photo_ids, const fs::path& dest) {
  return request(id, "export_photos",
                 {{"photoIds", photo_ids},
                  {"destDir", dest.string()},
                  {"strip",
                   {{"gps", true},
                    {"serialNumbers", true},
                    {"makerNotes", false},
                    {"keywordsAndCredit", false},
                    {"everything", false}}}});
}

}  // namespace

TEST(CrashDuringExport, KilledAtRandomPointsLeavesNoUnstrippedCopyUnderAFinalName) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  // GPS in the first two, serial numbers (one a wildcard misses) in the other.
  const char* samples[] = {"jpeg/apple-iphone6plus_orient6_gps.jpg", "jpeg/canon-powershot-s5is_gps.jpg",
                           "jpeg/canon-eos-6d_ef35mm.jpg"};
  const int count = 6;
  for (int i = 0; i < count; ++i) {
    fs::copy_file(corpus_dir() / samples[i % 3], photos / ("p" + std::to_string(i) + ".jpg"));
  }
  auto imported = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}})});
  ASSERT_EQ(imported[1]["ok"]["imported"], count) << imported[1].dump();
  auto catalog = run_host(home.path(), {request(1, "get_catalog")});
  json ids = json::array();
  for (const auto& p : catalog[1]["ok"]["photos"]) ids.push_back(p["id"]);
  for (int i = 0; i < count; ++i) {
    ASSERT_FALSE(unstripped_tags(photos / ("p" + std::to_string(i) + ".jpg")).empty());
  }

  // How long a whole export takes here, so that the kills fall inside one.
  fs::path whole = home.path() / "whole";
  fs::create_directories(whole);
  auto started = std::chrono::steady_clock::now();
  auto done = run_host(home.path(), {export_request(1, ids, whole)});
  auto duration = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(done[1]["ok"].size(), static_cast<size_t>(count)) << done[1].dump();
  for (const auto& item : done[1]["ok"]) ASSERT_EQ(item["ok"], true) << item.dump();

  std::mt19937 random(std::random_device{}());
  const int rounds = 6;
  int interrupted = 0;
  for (int round = 0; round < rounds; ++round) {
    // One random point in each sixth of the export, so that early and late steps are both met.
    std::uniform_real_distribution<double> within((round + 0.1) / rounds, (round + 1.0) / rounds);
    auto delay = std::chrono::duration_cast<std::chrono::microseconds>(duration * within(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    fs::path dest = home.path() / ("dest" + std::to_string(round));
    fs::create_directories(dest);
    pid_t pid = start_host(home.path(), export_request(1, ids, dest).dump() + "\n");
    std::this_thread::sleep_for(delay);
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The group's ExifTool children are gone with it; wait until none is left.
    for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    auto after_kill = look_at(dest);
    if (after_kill.finals.size() < static_cast<size_t>(count)) ++interrupted;
    for (const auto& copy : after_kill.finals) {
      EXPECT_EQ(unstripped_tags(copy), std::vector<std::string>()) << copy;
    }

    // The next start removes what the killed export left; the next export adds whole copies.
    auto started_again = run_host(home.path(), {request(1, "get_catalog")});
    ASSERT_TRUE(started_again[1].contains("ok"));
    EXPECT_EQ(look_at(dest).working, std::vector<fs::path>());
    auto again = run_host(home.path(), {export_request(1, ids, dest)});
    ASSERT_EQ(again[1]["ok"].size(), static_cast<size_t>(count)) << again[1].dump();
    auto after_next = look_at(dest);
    EXPECT_EQ(after_next.working, std::vector<fs::path>());
    EXPECT_EQ(after_next.finals.size(), after_kill.finals.size() + count);
    for (const auto& copy : after_next.finals) {
      EXPECT_EQ(unstripped_tags(copy), std::vector<std::string>()) << copy;
    }
  }
  EXPECT_GT(interrupted, 0) << "every kill came after the export was done";
}
