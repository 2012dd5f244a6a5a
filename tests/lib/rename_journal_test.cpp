// Start-up takes back a rename that a crash left half done, whichever of its steps had run:
// files go back to their former names, files the rename made go away, and the row names
// where the photo is.
#include "lib/rename_journal.h"
#include "lib/setup.h"
#include "support/output_fixture.h"

using namespace output_test;

class RenameJournalReplay : public OutputFixture {
 protected:
  void restart() {
    state.reset();
    auto setup = setup_app();
    ASSERT_TRUE(setup.has_value()) << setup.error();
    state = std::move(*setup);
  }
  int64_t journal_rows() {
    auto guard = state->db.lock();
    auto s = guard->db().prepare("SELECT COUNT(*) FROM rename_journal");
    EXPECT_TRUE(*s->step());
    return *s->integer(0);
  }
};

TEST_F(RenameJournalReplay, HalfDoneRenamesAreTakenBackAtStartUp) {
  auto d = dir("shoot");
  // Which steps of the rename a.jpg -> b.jpg ran before the crash.
  enum Ran {
    JOURNAL_ONLY,
    SIDECAR_MOVED,
    BOTH_MOVED,
    SIDECAR_CREATED,
    SIDECAR_NAMED,
    SIDECAR_NAME_TAKEN,
    DIRECT_WRITE_CUT,
    DIRECT_WRITE_DONE,
    NAME_TAKEN
  };
  struct Case {
    const char* name;
    Ran ran;
    std::vector<std::string> after;  // the folder's files after the restart
    std::string row;                 // the row's file name
  } cases[] = {
      {"journal written, nothing moved", JOURNAL_ONLY, {"a.jpg", "a.xmp"}, "a.jpg"},
      {"sidecar moved, photo not", SIDECAR_MOVED, {"a.jpg", "a.xmp"}, "a.jpg"},
      {"both moved, former name not yet written", BOTH_MOVED, {"a.jpg", "a.xmp"}, "a.jpg"},
      {"moved, a new sidecar half written", SIDECAR_CREATED, {"a.jpg"}, "a.jpg"},
      {"moved, the new sidecar named", SIDECAR_NAMED, {"a.jpg"}, "a.jpg"},
      // The sidecar was made, but what has its name now is another file: it stays.
      {"moved, another file at the new sidecar's name", SIDECAR_NAME_TAKEN, {"a.jpg", "b.xmp"}, "a.jpg"},
      // Killed between ExifTool's two renames: the photo is only in its backup.
      {"direct write cut short", DIRECT_WRITE_CUT, {"a.jpg"}, "a.jpg"},
      {"direct write done", DIRECT_WRITE_DONE, {"a.jpg", "a.jpg_original"}, "a.jpg"},
      // Another file took the former name meanwhile: the photo stays where it is.
      {"former name taken", NAME_TAKEN, {"a.jpg", "b.jpg", "b.xmp"}, "b.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(d)) fs::remove(e.path());
    write_bytes(d / "a.jpg", "the photo");
    bool direct = c.ran == DIRECT_WRITE_CUT || c.ran == DIRECT_WRITE_DONE;
    bool creates_sidecar = c.ran == SIDECAR_CREATED || c.ran == SIDECAR_NAMED || c.ran == SIDECAR_NAME_TAKEN;
    bool has_sidecar = !direct && !creates_sidecar;
    if (has_sidecar) write_bytes(d / "a.xmp", "its sidecar");
    int64_t id = add_photo(d / "a.jpg");
    RenameStep step{id, d / "a.jpg", d / "b.jpg"};
    if (has_sidecar) {
      step.sidecar_from = d / "a.xmp";
      step.sidecar_to = d / "b.xmp";
    }
    if (creates_sidecar) step.created_sidecar = d / "b.xmp";
    if (direct) step.backup = d / "b.jpg_original";
    int64_t entry = 0;
    {
      auto guard = state->db.lock();
      auto written = journal_rename(guard->catalog(), step);
      ASSERT_TRUE(written);
      entry = *written;
    }
    if (c.ran != JOURNAL_ONLY && has_sidecar) fs::rename(d / "a.xmp", d / "b.xmp");
    if (c.ran != JOURNAL_ONLY && c.ran != SIDECAR_MOVED) fs::rename(d / "a.jpg", d / "b.jpg");
    fs::path working = created_sidecar_working_path(d / "b.xmp", entry);
    if (c.ran == SIDECAR_CREATED) {
      write_bytes(working, "<x:xmpmeta");
      write_bytes(fs::path(working.string() + "_exiftool_tmp"), "<x:xm");
    }
    if (c.ran == SIDECAR_NAMED || c.ran == SIDECAR_NAME_TAKEN) {
      write_bytes(working, "<x:xmpmeta/>");
      auto guard = state->db.lock();
      ASSERT_TRUE(journal_sidecar_made(guard->catalog(), entry, *file_identity(working)));
      fs::rename(working, d / "b.xmp");
    }
    if (c.ran == SIDECAR_NAME_TAKEN) {
      // As a save's ExifTool leaves it: a new file under the name.
      write_bytes(d / "b.xmp.new", "someone's sidecar");
      fs::rename(d / "b.xmp.new", d / "b.xmp");
    }
    if (c.ran == DIRECT_WRITE_CUT) {
      fs::rename(d / "b.jpg", d / "b.jpg_original");
      write_bytes(d / "b.jpg_exiftool_tmp", "the photo with its former na");
    }
    if (c.ran == DIRECT_WRITE_DONE) {
      fs::copy_file(d / "b.jpg", d / "b.jpg_original");
      write_bytes(d / "b.jpg", "the photo with its former name");
    }
    if (c.ran == NAME_TAKEN) write_bytes(d / "a.jpg", "someone else's");

    restart();
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(d)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.after);
    EXPECT_EQ(stored(id), std::make_pair((d / c.row).string(), c.row));
    if (c.row == "a.jpg" && c.ran != DIRECT_WRITE_DONE) {
      EXPECT_EQ(read_bytes(d / "a.jpg"), "the photo");
    }
    if (has_sidecar) {
      EXPECT_EQ(read_bytes(d / (c.row == "a.jpg" ? "a.xmp" : "b.xmp")), "its sidecar");
    }
    if (c.ran == SIDECAR_NAME_TAKEN) {
      EXPECT_EQ(read_bytes(d / "b.xmp"), "someone's sidecar");
    }
    EXPECT_EQ(journal_rows(), 0);

    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec("DELETE FROM photos"));
  }
}

// The library was cleared while a rename ran, and an import reused the photo's id for another
// file: that row and every file stay as they are, and the entry goes.
TEST_F(RenameJournalReplay, AnEntryWhoseRowNamesAnotherPathIsDropped) {
  auto d = dir("shoot");
  for (bool reimported : {true, false}) {
    SCOPED_TRACE(reimported);
    for (const auto& e : fs::directory_iterator(d)) fs::remove(e.path());
    write_bytes(d / "a.jpg", "the photo");
    write_bytes(d / "a.xmp", "its sidecar");
    int64_t id = add_photo(d / "a.jpg");
    RenameStep step{id, d / "a.jpg", d / "b.jpg", d / "a.xmp", d / "b.xmp"};
    {
      auto guard = state->db.lock();
      ASSERT_TRUE(journal_rename(guard->catalog(), step));
      ASSERT_TRUE(guard->db().exec("DELETE FROM photos"));
    }
    fs::rename(d / "a.xmp", d / "b.xmp");
    fs::rename(d / "a.jpg", d / "b.jpg");
    if (reimported) {
      write_bytes(d / "other.jpg", "another photo");
      ASSERT_EQ(add_photo(d / "other.jpg"), id);
    }

    restart();
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(d)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {"b.jpg", "b.xmp"};
    if (reimported) expected.push_back("other.jpg");
    EXPECT_EQ(files, expected);
    EXPECT_EQ(read_bytes(d / "b.jpg"), "the photo");
    if (reimported) {
      EXPECT_EQ(stored(id), std::make_pair((d / "other.jpg").string(), std::string("other.jpg")));
    }
    EXPECT_EQ(journal_rows(), 0);
    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec("DELETE FROM photos"));
  }
}
