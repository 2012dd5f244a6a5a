/*
 * Puts the same ExifTool arguments through a lasting ExifToolSession and through a separate
 * process, and expects equal files, output and error text from both. Other tests end the session's
 * process by exit, signal or stall, or let its output pass a limit, then check the error and what
 * a later section does. processes_started() shows whether a process was reused or replaced. Tests
 * that need a misbehaving ExifTool put a shell script first in PATH before the session's first
 * section. PATH, the stall time-out and the worker count outlast a test, so they are put back
 * before the assertions that could leave it early.
 */
#include "exiftool/session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "exiftool/batch.h"
#include "exiftool/runner.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;

namespace {

// Holds no properties at all, so any title found in such a sidecar later was written by the test.
const char* EMPTY_XMP =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>\n";

// The stream is a temporary that closes at the end of its statement, so the whole text is on disk
// before another process is given the path.
fs::path empty_sidecar(const fs::path& path) {
  std::ofstream(path) << EMPTY_XMP;
  return path;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Every value reaches the file as it does from a separate run's command line, whichever
// form its argument-file line takes (or none, for texts no line can carry).
TEST(ExifToolSession, ValuesArriveAsOnTheCommandLine) {
  TempDir dir;
  // Mostly texts that an argument file or the session's own protocol could take for syntax:
  // leading spaces, '#', line breaks, a backslash followed by n, -execute and {ready1}.
  const std::vector<std::string> values = {
      "plain",    " leading space", "a = b",      "= starts",      "x\ny\r\nz",       "back\\slash\\", "#hash",
      "",         "cost $HOME",     "at@example", "tab\there",     "naïve – ünïcode", "trailing  ",    "\\n literal",
      "line\n$x", "-execute",       "{ready1}",   "quote \" mark",
  };
  ExifToolSession session;
  int n = 0;
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    fs::path one = empty_sidecar(dir.path() / ("one" + std::to_string(n) + ".xmp"));
    fs::path batched = empty_sidecar(dir.path() / ("batched" + std::to_string(n) + ".xmp"));
    ++n;
    std::vector<std::string> args{"-overwrite_original", "-XMP-dc:Title=" + value, "-XMP-dc:Subject+=" + value};
    // Copied before the file name is added, so the two argument lists differ in their last entry
    // only.
    auto separate = args;
    separate.push_back(one.string());
    args.push_back(batched.string());
    auto expected = run_exiftool_owned(separate);
    auto got = session_write(session, args);
    // Compares the outcomes instead of demanding success: a value that a separate run rejects has
    // to be rejected by the session too.
    ASSERT_EQ(bool(expected), bool(got)) << (got ? "" : got.error());
    EXPECT_EQ(file_bytes(batched), file_bytes(one));
  }
  // One process for the whole list means that no value upset the session enough to make it start
  // another.
  EXPECT_EQ(session.processes_started(), 1);
}

// Each section's status, error text and output stand apart from the sections around it.
TEST(ExifToolSession, SectionsReportApart) {
  TempDir dir;
  fs::path sidecar = empty_sidecar(dir.path() / "a.xmp");
  fs::path missing = dir.path() / "missing.jpg";
  ExifToolSession session;

  std::vector<std::string> bad{"-overwrite_original", "-XMP-dc:Title=x", missing.string()};
  // The expected text comes from a real separate run, so the test does not depend on how ExifTool
  // words the error.
  auto expected = run_exiftool_owned(bad);
  ASSERT_FALSE(expected);
  auto failed = session_write(session, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), expected.error());

  // Comes right after a failed section on the same session: an error text or status carried over
  // from that one would make this write fail.
  EXPECT_TRUE(session_write(session, {"-overwrite_original", "-XMP-dc:Title=kept", sidecar.string()}));
  std::vector<std::string> read{"-j", "-XMP-dc:Title", sidecar.string()};
  auto separate = read_exiftool_output(read);
  ASSERT_TRUE(separate);
  auto output = session_read(session, read);
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, *separate);
  // With -j ExifTool prints an array holding one object per file, so element 0 is the sidecar.
  EXPECT_EQ(json::parse(*output)[0]["Title"], "kept");

  // A warning alone is no failure, as with a separate run.
  auto warned = session.run({"-overwrite_original", "-NoSuchTag=1", sidecar.string()});
  // Only tells that the section gave a result; whether ExifTool was content is in exit_status,
  // compared below.
  ASSERT_TRUE(warned);
  auto separate_warned = launch_exiftool({"-overwrite_original", "-NoSuchTag=1", sidecar.string()});
  ASSERT_TRUE(separate_warned);
  EXPECT_EQ(warned->exit_status, separate_warned->exit_status);
  EXPECT_EQ(warned->standard_error, separate_warned->standard_error);
  EXPECT_EQ(session.processes_started(), 1);
}

// Ten chains share three workers. The first callback runs each chain and may be on any worker's
// thread, while the second reports its end and has to be on the thread that made the call.
TEST(ExifToolChains, EveryChainRunsOnceAndEndsOnTheCallersThread) {
  set_exiftool_worker_count(3);
  const size_t count = 10;
  std::vector<int> runs(count, 0);
  std::set<const ExifToolSession*> sessions;
  std::mutex mutex;
  std::vector<size_t> done;
  auto caller = std::this_thread::get_id();
  run_exiftool_chains(
      count,
      [&](ExifToolSession& session, size_t i) {
        // Needs no lock: each chain touches only its own int, and distinct vector elements may be
        // written from different threads. The set below is one shared object, so it does need the
        // mutex.
        ++runs[i];
        std::lock_guard lock(mutex);
        sessions.insert(&session);
      },
      [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // Already 1 here, which shows that a chain's end is reported after its run and not before.
        EXPECT_EQ(runs[i], 1);
        done.push_back(i);
      });
  set_exiftool_worker_count(0);
  EXPECT_EQ(done.size(), count);
  // Ten entries that are also ten different indexes: none ended twice and none was left out.
  EXPECT_EQ(std::set<size_t>(done.begin(), done.end()).size(), count);
  // An upper bound only, because a quick worker may take several chains before another gets its
  // first.
  EXPECT_LE(sessions.size(), 3u);
}

TEST(ExifToolChains, GroupsKeepFirstSeenOrder) {
  auto groups = group_by_key({"b.xmp", "a.xmp", "b.xmp", "c.xmp", "a.xmp"});
  // Groups hold indexes into the input and are not sorted by key: b.xmp, seen at 0 and 2, comes
  // before a.xmp, seen at 1 and 4.
  EXPECT_EQ(groups, (std::vector<std::vector<size_t>>{{0, 2}, {1, 4}, {3}}));
  EXPECT_TRUE(group_by_key({}).empty());
}

// ExifTool ending inside a section fails that section with its error text; the next section
// starts a new process instead of waiting for an answer that never comes.
TEST(ExifToolSession, ProcessEndingInsideASectionFailsItAndTheNextStartsAgain) {
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // Reads argument lines until one starts with -execute, then prints an error and exits with
  // status 3 without answering the section. Every process started from this script does so, which
  // is why the second write fails as well.
  std::ofstream(bin / "exiftool")
      << "#!/bin/sh\n"
         "while read line; do case \"$line\" in -execute*) echo 'Error: gone' >&2; exit 3;; esac; done\n";
  fs::permissions(bin / "exiftool", fs::perms::owner_all);
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ExifToolSession session;
  auto first = session_write(session, {"-Title=x", "a.jpg"});
  auto second = session_write(session, {"-Title=y", "b.jpg"});
  // Restored ahead of the checks, since a failing ASSERT returns from the test at once and would
  // leave the script in PATH for later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "exiftool failed: Error: gone");
  ASSERT_FALSE(second);
  EXPECT_EQ(session.processes_started(), 2);
}

namespace {

// The process's state letter in /proc, or 0 when it is gone.
char process_state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or ')', so the search runs
  // from the end. In "42 (a) b) S 1" the last ')' is the one before " S", and the state letter is
  // two places on.
  size_t close = stat.rfind(')');
  // A process that is gone has no stat file, so the text is empty, nothing is found and the result
  // is 0.
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Waits until the process has ended (gone, or a zombie nobody reaped yet).
bool ended_within(int pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    char state = process_state(pid);
    // A killed child keeps its /proc entry as 'Z' until its parent collects it, so waiting for the
    // entry to vanish could last until the limit.
    if (state == 0 || state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A JPEG big enough that ExifTool takes a while to write it (zeros after the image).
fs::path big_photo(const fs::path& to) {
  fs::copy_file(testing_support::corpus_dir() / "jpeg/olympus-e-p3.jpg", to);
  // Growing a file this way fills it with zero bytes, 80,000,000 here, which ExifTool has to copy
  // when it rewrites the photo.
  fs::resize_file(to, fs::file_size(to) + 80'000'000);
  return to;
}

// Reads with a separate run, independent of the session under test. The result is empty both when
// there is no title and when the read fails.
std::string title_of(const fs::path& file) {
  auto out = read_exiftool_output({"-j", "-XMP-dc:Title", file.string()});
  return out ? json::parse(*out)[0].value("Title", "") : "";
}

}  // namespace

// A process killed between sections is replaced; the next section does not fail for it.
TEST(ExifToolSession, AProcessThatDiedWhileIdleIsReplaced) {
  TempDir dir;
  fs::path sidecar = empty_sidecar(dir.path() / "a.xmp");
  ExifToolSession session;
  // Any section would do: it makes the session start its process, so that there is an id to kill.
  ASSERT_TRUE(session_read(session, {"-ver"}));
  int pid = session.process_id();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Without this wait the signal might take effect during the next section, which is the different
  // case of a process killed mid-write.
  ASSERT_TRUE(ended_within(pid, std::chrono::seconds(10)));
  auto written = session_write(session, {"-overwrite_original", "-XMP-dc:Title=again", sidecar.string()});
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(title_of(sidecar), "again");
  EXPECT_EQ(session.processes_started(), 2);
}

// A process killed in the middle of a write fails that write with what happened, and leaves
// no temporary file behind to block the next write of the file.
TEST(ExifToolSession, AProcessKilledMidWriteLeavesNoTemporaryFile) {
  if (testing_support::corpus_dir().empty()) GTEST_SKIP() << "sample photo corpus missing";
  TempDir dir;
  fs::path photo = big_photo(dir.path() / "k025.jpg");
  // ExifTool writes the new content here first, so the appearance of this file tells the test that
  // the write is under way.
  fs::path temp = exiftool_temp_path(photo);
  ExifToolSession session;
  ASSERT_TRUE(session_read(session, {"-ver"}));
  int pid = session.process_id();
  Status written;
  // session_write blocks until the section ends, so it runs on its own thread while this one
  // watches for the temporary file. The result is read only after join(), so it needs no lock.
  std::thread writer([&] {
    written = session_write(session, {"-overwrite_original", "-XMP-dc:Title=cut", photo.string()});
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(temp) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(fs::exists(temp)) << "the write never began";
  kill(pid, SIGKILL);
  writer.join();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "ExifTool ended unexpectedly (killed by signal 9) while writing k025.jpg");
  EXPECT_FALSE(fs::exists(temp));
  // The title of the cut write is absent: the photo itself was not replaced by a partial one.
  EXPECT_EQ(title_of(photo), "");

  auto again = session_write(session, {"-overwrite_original", "-XMP-dc:Title=whole", photo.string()});
  EXPECT_TRUE(again) << again.error();
  EXPECT_EQ(title_of(photo), "whole");
}

// A temporary file that was there before the section is not the killed process's: it stays.
TEST(ExifToolSession, ATemporaryFileFromBeforeTheSectionStays) {
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  TempDir dir;
  fs::path sidecar = empty_sidecar(dir.path() / "a.xmp");
  fs::path temp = exiftool_temp_path(sidecar);
  std::ofstream(temp) << "someone else's";
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // $$ is the shell's own process id, so the process the session started kills itself with signal
  // 9 as soon as a section is complete.
  std::ofstream(bin / "exiftool") << "#!/bin/sh\n"
                                     "while read line; do case \"$line\" in -execute*) kill -9 $$;; esac; done\n";
  fs::permissions(bin / "exiftool", fs::perms::owner_all);
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ExifToolSession session;
  auto written = session_write(session, {"-overwrite_original", "-XMP-dc:Title=x", sidecar.string()});
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "ExifTool ended unexpectedly (killed by signal 9) while writing a.xmp");
  EXPECT_EQ(file_bytes(temp), "someone else's");
}

// A section that stops making progress is ended after the stall time-out with a plain reason,
// its temporary file removed, and the next section runs on a new process.
TEST(ExifToolSession, AStalledSectionIsEnded) {
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  TempDir dir;
  fs::path sidecar = empty_sidecar(dir.path() / "a.xmp");
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // Hangs on its first section (after leaving a temporary file), answers later ones as ExifTool.
  std::ofstream(bin / "exiftool") << "#!/bin/sh\n"
                                     "[ -e \"$HANG_ONCE\" ] && exec /usr/bin/exiftool \"$@\"\n"
                                     "touch \"$HANG_ONCE\"\n"
                                     "while read line; do case \"$line\" in\n"
                                     "  -execute*) echo half > \"$HANG_TEMP\"; sleep 3600;;\n"
                                     "esac; done\n";
  fs::permissions(bin / "exiftool", fs::perms::owner_all);
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // Both variables reach the script through the environment it inherits, so they are set before
  // the session starts a process.
  setenv("HANG_ONCE", (dir.path() / "hung").c_str(), 1);
  setenv("HANG_TEMP", exiftool_temp_path(sidecar).c_str(), 1);
  set_exiftool_stall_timeout(std::chrono::milliseconds(1500));
  ExifToolSession session;
  auto started = std::chrono::steady_clock::now();
  auto hung = session_write(session, {"-overwrite_original", "-XMP-dc:Title=x", sidecar.string()});
  // Taken between the two writes, so it covers the stalled section alone and not the start of the
  // new process.
  auto waited = std::chrono::steady_clock::now() - started;
  auto next = session_write(session, {"-overwrite_original", "-XMP-dc:Title=y", sidecar.string()});
  set_exiftool_stall_timeout(std::chrono::milliseconds(0));
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), "ExifTool stopped answering while writing a.xmp");
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(exiftool_temp_path(sidecar)));
  EXPECT_TRUE(next) << next.error();
  EXPECT_EQ(title_of(sidecar), "y");
  EXPECT_EQ(session.processes_started(), 2);
}

TEST(ExifToolSession, OutputPastTheCapFailsTheSection) {
  TempDir dir;
  fs::path sidecar = empty_sidecar(dir.path() / "a.xmp");
  ExifToolSession session;
  // Far less than the JSON listing of even an empty sidecar with its path, so the read is sure to
  // pass it.
  session.set_output_limit(64);
  auto read = session_read(session, {"-j", "-a", "-G1", sidecar.string()});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "ExifTool's output passed the limit of 64 bytes");
  // With the limit raised the same session object works again: the failure belonged to that
  // section, not to the session.
  session.set_output_limit(PROCESS_OUTPUT_LIMIT);
  EXPECT_TRUE(session_read(session, {"-j", sidecar.string()}));

  // The same limit on a separate run has to give the same message.
  ProcessOptions small;
  small.output_limit = 64;
  auto separate = launch_exiftool({"-j", "-a", "-G1", sidecar.string()}, small);
  ASSERT_FALSE(separate);
  EXPECT_EQ(separate.error(), "ExifTool's output passed the limit of 64 bytes");
}

// The session's process goes when the process that started it is killed.
TEST(ExifToolSession, TheProcessEndsWithItsStarter) {
  // Carries the process id from the forked starter to the test, as the two share no memory after
  // the fork.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    close(report[0]);
    // Created inside the child, so that the child and not the test is the parent of the ExifTool
    // process.
    ExifToolSession session;
    int pid = session_read(session, {"-ver"}) ? session.process_id() : -1;
    (void)!write(report[1], &pid, sizeof pid);
    // Keeps the starter and its session alive until it is killed. SIGKILL runs no destructors, so
    // the session gets no chance to end its process itself.
    pause();
    _exit(0);
  }
  // With this copy of the write end closed, read() below returns 0 if the starter dies early,
  // instead of waiting for ever.
  close(report[1]);
  int pid = -1;
  ASSERT_EQ(read(report[0], &pid, sizeof pid), ssize_t(sizeof pid));
  close(report[0]);
  ASSERT_GT(pid, 0);
  kill(starter, SIGKILL);
  int status = 0;
  // Collects the starter only. The ExifTool process is not the test's child and cannot be waited
  // for, so its end is looked up in /proc.
  waitpid(starter, &status, 0);
  EXPECT_TRUE(ended_within(pid, std::chrono::seconds(20)));
}
