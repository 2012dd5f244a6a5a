/*
 * Exercises the copy and move helpers on real files in a temporary folder. Failures are compared
 * as whole Status values, so the error text is part of what is checked, and the files are read
 * back to show that a refused operation left them unchanged.
 */
#include "util/files.h"
#include "support/output_fixture.h"

using namespace output_test;
using testing_support::TempDir;

TEST(OutputFiles, CopyNeverReplacesAnythingNotEvenThroughALink) {
  TempDir d;
  write_bytes(d.path() / "src", "new");
  write_bytes(d.path() / "existing", "old");
  // The link's target does not exist, so a copy that followed the link would create it.
  fs::create_symlink(d.path() / "target-of-link", d.path() / "dangling");
  EXPECT_EQ(copy_whole_file(d.path() / "src", d.path() / "existing"), Status(fail("File exists")));
  EXPECT_EQ(read_bytes(d.path() / "existing"), "old");
  EXPECT_EQ(copy_whole_file(d.path() / "src", d.path() / "dangling"), Status(fail("File exists")));
  EXPECT_FALSE(fs::exists(d.path() / "target-of-link"));
  EXPECT_EQ(copy_whole_file(d.path() / "nothing", d.path() / "out"), Status(fail("No such file or directory")));
  EXPECT_EQ(copy_whole_file(d.path(), d.path() / "out"), Status(fail("Is a directory")));
  // Neither failed copy may leave an empty destination behind.
  EXPECT_FALSE(fs::exists(d.path() / "out"));
}

TEST(OutputFiles, CopyOfLargeAndSizelessFiles) {
  TempDir d;
  // Several read buffers' worth, with every byte value.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so a
  // repeated or misplaced block would alter the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 % 251);
  write_bytes(d.path() / "big", big);
  ASSERT_TRUE(copy_whole_file(d.path() / "big", d.path() / "big-copy"));
  EXPECT_EQ(read_bytes(d.path() / "big-copy"), big);
  // A file whose stat size is 0 but which has content: the plain copy takes over.
  ASSERT_TRUE(copy_whole_file("/proc/self/status", d.path() / "status"));
  EXPECT_TRUE(read_bytes(d.path() / "status").starts_with("Name:"));
}

TEST(OutputFiles, MoveNeverReplaces) {
  TempDir d;
  write_bytes(d.path() / "a", "a");
  write_bytes(d.path() / "b", "b");
  EXPECT_EQ(move_no_replace(d.path() / "a", d.path() / "b"), Status(fail("File exists")));
  EXPECT_EQ(read_bytes(d.path() / "a"), "a");
  EXPECT_EQ(read_bytes(d.path() / "b"), "b");
  EXPECT_TRUE(move_no_replace(d.path() / "a", d.path() / "c"));
  EXPECT_FALSE(fs::exists(d.path() / "a"));
  EXPECT_EQ(read_bytes(d.path() / "c"), "a");
}
