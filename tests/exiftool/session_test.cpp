/*
 * Runs the same ExifTool arguments through one ExifToolSession and through a separate process,
 * then compares written bytes, output, error text and exit status, with the separate run as the
 * yardstick. Tests that share a session also check processes_started(), since equal results alone
 * wouldn't show that one process served all sections. The chain test checks how work is spread
 * over sessions and threads, and the last test swaps a shell script in for ExifTool to see what a
 * dying process does to the sections.
 */
#include "exiftool/session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

const char* EMPTY_XMP =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>\n";

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before ExifTool opens it.
fs::path empty_sidecar(const fs::path& path) {
  std::ofstream(path) << EMPTY_XMP;
  return path;
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Every value reaches the file as it does from a separate run's command line, whichever
// form its argument-file line takes (or none, for texts no line can carry).
TEST(ExifToolSession, ValuesArriveAsOnTheCommandLine) {
  TempDir dir;
  // Besides spaces and line breaks, these include texts with a meaning of their own in an argument
  // file or in the session's dialogue: "#" starts a comment line, "-execute" ends a command, and
  // "{ready1}" looks like ExifTool's answer to "-execute1".
  const std::vector<std::string> values = {
      "plain",        " leading space", "a = b",     "= starts",         "x\ny\r\nz", "back\\slash\\",
      "#hash",        "",               "cost $HOME", "at@example",      "tab\there", "naïve – ünïcode",
      "trailing  ",   "\\n literal",    "line\n$x",  "-execute",         "{ready1}",  "quote \" mark",
  };
  // One session takes all the values, so anything a value leaves behind would disturb the values
  // after it.
  ExifToolSession session;
  int n = 0;
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    fs::path one = empty_sidecar(dir.path() / ("one" + std::to_string(n) + ".xmp"));
    fs::path batched = empty_sidecar(dir.path() / ("batched" + std::to_string(n) + ".xmp"));
    ++n;
    std::vector<std::string> args{"-overwrite_original", "-XMP-dc:Title=" + value, "-XMP-dc:Subject+=" + value};
    // Copied before a path is added, so the two argument lists differ in their last element alone.
    auto separate = args;
    separate.push_back(one.string());
    args.push_back(batched.string());
    auto expected = run_exiftool_owned(separate);
    auto got = session_write(session, args);
    // Both ways may refuse a value, but they have to agree on it.
    ASSERT_EQ(bool(expected), bool(got)) << (got ? "" : got.error());
    EXPECT_EQ(file_bytes(batched), file_bytes(one));
  }
  EXPECT_EQ(session.processes_started(), 1);
}

// Each section's status, error text and output stand apart from the sections around it.
TEST(ExifToolSession, SectionsReportApart) {
  TempDir dir;
  fs::path sidecar = empty_sidecar(dir.path() / "a.xmp");
  fs::path missing = dir.path() / "missing.jpg";
  ExifToolSession session;

  // The failing section comes first, so that leftovers of its error text would show up in the
  // sections that follow.
  std::vector<std::string> bad{"-overwrite_original", "-XMP-dc:Title=x", missing.string()};
  auto expected = run_exiftool_owned(bad);
  ASSERT_FALSE(expected);
  auto failed = session_write(session, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), expected.error());

  EXPECT_TRUE(session_write(session, {"-overwrite_original", "-XMP-dc:Title=kept", sidecar.string()}));
  std::vector<std::string> read{"-j", "-XMP-dc:Title", sidecar.string()};
  auto separate = read_exiftool_output(read);
  ASSERT_TRUE(separate);
  auto output = session_read(session, read);
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, *separate);
  EXPECT_EQ(json::parse(*output)[0]["Title"], "kept");

  // A warning alone is no failure, as with a separate run.
  auto warned = session.run({"-overwrite_original", "-NoSuchTag=1", sidecar.string()});
  ASSERT_TRUE(warned);
  // Unlike the pass-or-fail helpers above, this gives the raw exit status and error text, which is
  // where a warning can be seen.
  auto separate_warned = launch_exiftool({"-overwrite_original", "-NoSuchTag=1", sidecar.string()});
  ASSERT_TRUE(separate_warned);
  EXPECT_EQ(warned->exit_status, separate_warned->exit_status);
  EXPECT_EQ(warned->standard_error, separate_warned->standard_error);
  EXPECT_EQ(session.processes_started(), 1);
}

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
        // Needs no lock, as each chain touches its own element; the set below is shared between
        // workers and does.
        ++runs[i];
        std::lock_guard lock(mutex);
        sessions.insert(&session);
      },
      [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(runs[i], 1);
        // Unguarded because this callback runs on the calling thread, as checked above.
        done.push_back(i);
      });
  set_exiftool_worker_count(0);
  EXPECT_EQ(done.size(), count);
  EXPECT_EQ(std::set<size_t>(done.begin(), done.end()).size(), count);
  // An upper bound, not an equality: a quick worker may take several chains before another gets
  // its first.
  EXPECT_LE(sessions.size(), 3u);
}

TEST(ExifToolChains, GroupsKeepFirstSeenOrder) {
  // "b.xmp" comes first with positions 0 and 2, then "a.xmp" with 1 and 4, then "c.xmp" with 3:
  // order of appearance, not of name.
  auto groups = group_by_key({"b.xmp", "a.xmp", "b.xmp", "c.xmp", "a.xmp"});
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
  std::ofstream(bin / "exiftool") << "#!/bin/sh\n"
                                     "while read line; do case \"$line\" in -execute*) echo 'Error: gone' >&2; exit 3;; esac; done\n";
  fs::permissions(bin / "exiftool", fs::perms::owner_all);
  // Copied into a string, because the pointer from getenv may not survive the setenv below.
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ExifToolSession session;
  auto first = session_write(session, {"-Title=x", "a.jpg"});
  auto second = session_write(session, {"-Title=y", "b.jpg"});
  // Restored before the assertions, since a failing ASSERT returns at once and would leave the
  // script's directory in PATH for later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "exiftool failed: Error: gone");
  ASSERT_FALSE(second);
  EXPECT_EQ(session.processes_started(), 2);
}
