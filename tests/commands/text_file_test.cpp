/*
 * Runs the write_text_file command and checks both its reply and what it leaves on disk: exact
 * bytes, the mode of a new file, and the error texts that reach the caller.
 */
#include <sys/stat.h>

#include "support/output_fixture.h"

using namespace output_test;
using nlohmann::json;

class TextFileTest : public OutputFixture {
 protected:
  Reply write(const fs::path& path, const std::string& content) {
    return call("write_text_file", json({{"path", path.string()}, {"content", content}}).dump());
  }
};

TEST_F(TextFileTest, WritesExactBytesAndReplacesOldContent) {
  auto path = work->path() / "library.csv";
  // The old content is longer than the CSV, so a write that failed to truncate would leave a tail
  // of x.
  write_bytes(path, std::string(5000, 'x'));
  std::string csv = "filename,caption\n\"a.jpg\",\"Café \xE2\x80\x94 \xF0\x9F\x93\xB7\"";
  ASSERT_EQ(write(path, csv), Reply(std::string("null")));
  EXPECT_EQ(read_bytes(path), csv);  // no byte-order mark, no added line end, nothing of the old file
  ASSERT_EQ(write(path, ""), Reply(std::string("null")));
  EXPECT_EQ(fs::file_size(path), 0u);

  // The umask belongs to the whole process, so it is pinned here and put back: 0666 masked with
  // 022 gives 0644.
  mode_t old_mask = ::umask(022);
  auto fresh = work->path() / "fresh.csv";
  EXPECT_TRUE(write(fresh, "a"));
  ::umask(old_mask);
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
}

TEST_F(TextFileTest, FailuresCarryTheSystemText) {
  EXPECT_EQ(write(work->path() / "no" / "such" / "folder.csv", "x"),
            Reply(fail("couldn't write file: No such file or directory")));
  EXPECT_EQ(write(work->path(), "x"), Reply(fail("couldn't write file: Is a directory")));
  // A failed write must not create parent folders on its way.
  EXPECT_FALSE(fs::exists(work->path() / "no"));
  EXPECT_EQ(
      call_err("write_text_file", R"({"path":"/tmp/x.csv"})"),
      "invalid args `content` for command `write_text_file`: command write_text_file missing required key content");
}
