// An ExifTool child killed or stuck in the middle of a batch save: its photo fails with what
// happened, the temporary file it left goes, and the rest of the batch is saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "support/exiftool_spy.h"
#include "support/output_fixture.h"

using namespace output_test;
using nlohmann::json;

namespace {

// Children of this process running ExifTool.
std::vector<int> exiftool_children() {
  // Walks /proc, where directories with numeric names are processes. One may end between the
  // listing and the reading; its stat then reads as empty, has no closing parenthesis and is
  // skipped.
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in stat stands in parentheses and may itself contain spaces or a
    // parenthesis, so parsing starts after the last one: "42 (a) b) S 7" gives state S and parent
    // 7.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    rest >> state >> ppid;
    if (ppid != getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // Arguments in cmdline are separated by null bytes, which the search passes over, so a script
    // named after its interpreter is found too.
    if (args.find("exiftool") != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Reads the title from the file itself, not from the database. A missing title and a failed read
// both give an empty string.
std::string title_of(const fs::path& file) {
  auto out = read_exiftool_output({"-j", "-XMP-dc:Title", file.string()});
  return out ? json::parse(*out)[0].value("Title", "") : "";
}

}  // namespace

// photo copies a sample, registers it and edits its title; save then writes the pending edits to
// the files.
class ChildEnd : public OutputFixture {
 protected:
  int64_t photo(const fs::path& d, const std::string& name, const std::string& title) {
    int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / name));
    call_ok("edit_photo_field", json({{"photoId", id}, {"field", "title"}, {"value", title}}).dump());
    return id;
  }
  json save(const std::vector<int64_t>& ids) {
    return json::parse(call_ok("save_photos", json({{"photoIds", ids}}).dump()));
  }
};

TEST_F(ChildEnd, AKilledChildsPhotoFailsAndCanBeSavedAgain) {
  REQUIRE_CORPUS();
  set_write_mode("direct");
  fs::path d = dir("kill");
  int64_t id = photo(d, "k025.jpg", "Kept");
  // The added 80 MB make the rewrite last long enough to be interrupted.
  fs::resize_file(d / "k025.jpg", fs::file_size(d / "k025.jpg") + 80'000'000);
  fs::path temp = exiftool_temp_path(d / "k025.jpg");

  // save blocks until the batch ends, so it runs on another thread while this one watches for the
  // temporary file.
  auto reply = std::async(std::launch::async, [&] { return save({id}); });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The temporary file's appearance shows that the write is under way. The short sleep keeps the
  // kill inside that window, and the deadline ends the wait if no write starts.
  while (!fs::exists(temp) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(fs::exists(temp)) << "the write never began";
  for (int pid : exiftool_children()) kill(pid, SIGKILL);
  json result = reply.get();
  EXPECT_EQ(result["updated"], 0) << result;
  ASSERT_EQ(result["failures"].size(), 1u) << result;
  EXPECT_EQ(result["failures"][0]["error"], "ExifTool ended unexpectedly (killed by signal 9) while writing k025.jpg");
  EXPECT_FALSE(fs::exists(temp));

  // The failed save must leave the edit pending, and a working ExifTool must be available again.
  result = save({id});
  EXPECT_EQ(result["updated"], 1) << result;
  EXPECT_EQ(title_of(d / "k025.jpg"), "Kept");
}

TEST_F(ChildEnd, AStuckChildsPhotoFailsAndTheBatchGoesOn) {
  REQUIRE_CORPUS();
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  set_write_mode("direct");
  fs::path d = dir("stuck");
  std::vector<int64_t> ids;
  for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) ids.push_back(photo(d, name, std::string("T ") + name));

  testing_support::ExiftoolSpy spy(home->path());
  // With one worker the photos are expected to go in order, so p3 is written after the stuck p2
  // and its success shows that the batch went on.
  testing_support::OneExifToolWorker in_order;
  spy.hang_writing(d / "p2.jpg");
  set_exiftool_stall_timeout(std::chrono::milliseconds(2000));
  json result = save(ids);
  // Reset before the checks, because a failing ASSERT_EQ leaves the test at once and the short
  // limit would stay for later tests.
  set_exiftool_stall_timeout(std::chrono::milliseconds(0));

  EXPECT_EQ(result["updated"], 2) << result;
  ASSERT_EQ(result["failures"].size(), 1u) << result;
  EXPECT_EQ(result["failures"][0]["photoId"], ids[1]);
  EXPECT_EQ(result["failures"][0]["error"], "ExifTool stopped answering while writing p2.jpg");
  EXPECT_FALSE(fs::exists(exiftool_temp_path(d / "p2.jpg")));
  EXPECT_EQ(title_of(d / "p1.jpg"), "T p1.jpg");
  // The stuck write must leave the original p2 in place, still without a title.
  EXPECT_EQ(title_of(d / "p2.jpg"), "");
  EXPECT_EQ(title_of(d / "p3.jpg"), "T p3.jpg");
}
