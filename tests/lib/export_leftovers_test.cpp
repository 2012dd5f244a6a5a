// Working files carry the pid and the start time of the process that made them: a file of a
// process still running stays, one of an ended process goes, and so does one whose pid a later
// process (after a reboot, say) happens to have.
#include "lib/export_leftovers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

extern char** environ;

namespace {

constexpr std::string_view PREFIX = ".brackenfold-export-";

// A child that runs until it is killed.
struct Sleeper {
  pid_t pid = -1;
  Sleeper() {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  ~Sleeper() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// Field 22 of /proc/<pid>/stat, as text.
std::string start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

// A pid that was in use a moment ago and now is free.
pid_t ended_pid() {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  EXPECT_EQ(posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ), 0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void touch(const fs::path& file) { std::ofstream(file) << "half a copy"; }

}  // namespace

TEST(ExportLeftovers, AFileBelongsToARunningProcessOnlyWhenPidAndStartTimeBothMatch) {
  Sleeper live;
  const std::string pid = std::to_string(live.pid), start = start_time(live.pid);
  ASSERT_FALSE(start.empty());
  const std::string other_start = std::to_string(std::stoull(start) + 12345);
  const std::string ended = std::to_string(ended_pid());
  struct Case {
    std::string rest;  // after the prefix
    bool stays;
  };
  const Case cases[] = {
      {pid + "-" + start + "-0.jpg", true},         // its maker still runs
      {pid + "-" + other_start + "-1.jpg", false},  // the pid is another process's now
      {pid + "-" + other_start + "-2.jpg_exiftool_tmp", false},
      {ended + "-" + start + "-3.jpg", false},           // its maker has ended
      {std::to_string(::getpid()) + "-1-4.jpg", false},  // this process's own, from before
      {pid + "-5.jpg", true},                            // the older form: the pid alone decides
      {ended + "-6.jpg", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_left_behind(std::string(PREFIX) + c.rest, PREFIX), !c.stays) << c.rest;
  }

  TempDir dest;
  for (const Case& c : cases) touch(dest.path() / (std::string(PREFIX) + c.rest));
  touch(dest.path() / ".brackenfold-export-notes.txt");
  remove_export_leftovers(dest.path());
  std::set<std::string> expected{".brackenfold-export-notes.txt"};
  for (const Case& c : cases)
    if (c.stays) expected.insert(std::string(PREFIX) + c.rest);
  EXPECT_EQ(names_in(dest.path()), expected);
}

TEST(ExportLeftovers, StartUpClearsTheExportsOfProcessesNoLongerRunning) {
  Sleeper live;
  const std::string pid = std::to_string(live.pid), start = start_time(live.pid);
  TempDir home;
  const fs::path records = home.path() / "exports", reused = home.path() / "reused", running = home.path() / "running";
  fs::create_directories(records);
  fs::create_directories(reused);
  fs::create_directories(running);
  // A record and a working file under the live pid but another start time, and one of the
  // live process itself.
  const std::string other = pid + "-" + std::to_string(std::stoull(start) + 1) + "-0";
  std::ofstream(records / other) << reused.string();
  touch(reused / (std::string(PREFIX) + other + ".jpg"));
  std::ofstream(records / (pid + "-" + start + "-0")) << running.string();
  touch(running / (std::string(PREFIX) + pid + "-" + start + "-0.jpg"));

  remove_leftovers_of_ended_runs(records);
  EXPECT_TRUE(names_in(reused).empty());
  EXPECT_EQ(names_in(running).size(), 1u);
  EXPECT_EQ(names_in(records), std::set<std::string>{pid + "-" + start + "-0"});

  // What this process writes carries its own mark.
  const std::string mine = export_working_name("IMG_1.CR2");
  const std::string own = std::to_string(::getpid()) + "-" + start_time(::getpid()) + "-";
  EXPECT_TRUE(mine.starts_with(std::string(PREFIX) + own)) << mine;
  EXPECT_TRUE(mine.ends_with(".CR2")) << mine;
}

TEST(ExportLeftovers, StartUpClearsWhatEndedSavesLeftInTheFoldersTheyNamed) {
  TempDir home;
  const fs::path records = home.path() / "saves", photos = home.path() / "photos", other = home.path() / "other";
  fs::create_directories(records);
  fs::create_directories(photos);
  fs::create_directories(other);
  const std::string ended = std::to_string(ended_pid()) + "-1-";
  // The save began two hours ago; the files were written an hour ago, unless said otherwise.
  const auto now = fs::file_time_type::clock::now();
  const fs::path record = records / (ended + "0");
  std::ofstream(record, std::ios::binary) << photos.string() << '\0' << other.string();
  fs::last_write_time(record, now - std::chrono::hours(2));
  auto touch_at = [&](const fs::path& file, fs::file_time_type when) {
    touch(file);
    fs::last_write_time(file, when);
  };
  for (const char* name : {"a.jpg", "a.jpg_exiftool_tmp", "a.xmp_exiftool_tmp", "notes.txt_exiftool_tmp", "b.jpg",
                           "b.jpg_exiftool_tmp", "_exiftool_tmp", "d.jpg"}) {
    touch_at(photos / name, now - std::chrono::hours(1));
  }
  touch_at(photos / "d.jpg_exiftool_tmp", now - std::chrono::hours(3));  // from before the save
  touch(photos / "c.jpg");
  touch(photos / "c.jpg_exiftool_tmp");  // newer than this process: a write that may still run
  touch(photos / (".brackenfold-sidecar-" + ended + "3.xmp"));
  touch(photos / (".brackenfold-sidecar-" + ended + "3.xmp_exiftool_tmp"));
  touch(other / ("brackenfold-value-" + ended + "4"));
  touch(other / "brackenfold-value-mine");
  const std::set<fs::path> targets{photos / "a.jpg", photos / "a.xmp", photos / "c.jpg", photos / "d.jpg"};

  remove_leftovers_of_ended_runs(records, [&](const fs::path& file) { return targets.contains(file); });
  EXPECT_EQ(names_in(photos),
            (std::set<std::string>{"a.jpg", "notes.txt_exiftool_tmp", "b.jpg", "b.jpg_exiftool_tmp", "_exiftool_tmp",
                                   "c.jpg", "c.jpg_exiftool_tmp", "d.jpg", "d.jpg_exiftool_tmp"}));
  EXPECT_EQ(names_in(other), std::set<std::string>{"brackenfold-value-mine"});
  EXPECT_TRUE(names_in(records).empty());
}
