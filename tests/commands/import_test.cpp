/*
 * Runs folder import, rescan and removal against a real catalog and temporary directory trees,
 * then checks rows, replies, progress events and files. Most tests send commands as JSON through
 * call_ok and call_err; those that must control the metadata reading call import_folder or
 * rescan_library under the catalog lock with their own ScanOptions. The fixture's row helpers take
 * that same lock for the length of the call, so tests that hold a guard release it before using
 * them. Events collect in shell for a whole test, so later checks also see the events of earlier
 * imports.
 */
#include "commands/import_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <set>

#include "media/thumbnail_cache.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::corpus_dir;
using testing_support::TempDir;

namespace {

// The members stand in the column order of the SELECT in photos(), which fills them by position: a
// new column has to be added at the same place in both. Optional members keep NULL apart from zero
// or empty text.
struct PhotoRow {
  int64_t id;
  int64_t folder_id;
  std::string path, filename, extension;
  std::optional<std::string> make, model, lens, date_taken;
  std::optional<int64_t> width, height, file_size, file_mtime;
  int64_t orientation, imported_at, dirty;
  std::optional<std::string> raw;
};

// Filled by position from the query in folders(). An empty parent_id marks a top-level folder.
struct FolderRow {
  int64_t id;
  std::string path, name;
  std::optional<int64_t> parent_id;
};

class ImportTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // here before going on. The tree then stays null, which the reset in TearDown accepts.
    if (HasFatalFailure()) return;
    tree = std::make_unique<TempDir>();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the photo tree goes first, then the application state
    // of the base fixture.
    tree.reset();
    AppFixture::TearDown();
  }

  fs::path sample(const char* name) { return corpus_dir() / name; }
  // Creates the folders in between and replaces a file that is already there; the rescan test uses
  // this to give a known path new content. The returned path is the one later used to look up the
  // row.
  fs::path put(const fs::path& from, const fs::path& rel) {
    fs::path to = tree->path() / rel;
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }
  fs::path put_text(const fs::path& rel, const std::string& text) {
    fs::path to = tree->path() / rel;
    fs::create_directories(to.parent_path());
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before the path is returned.
    std::ofstream(to) << text;
    return to;
  }

  std::vector<PhotoRow> photos() {
    // The guard is declared before the statement and so destroyed after it: the statement is
    // finished while the lock is still held.
    auto guard = state->db.lock().value();
    auto stmt = guard
                    ->prepare(
                        "SELECT id, folder_id, path, filename, extension, make, model, lens, date_taken, width, "
                        "height, file_size, file_mtime, orientation, imported_at, dirty, raw_exif_json FROM photos "
                        "ORDER BY path")
                    .value();
    std::vector<PhotoRow> out;
    while (stmt.step().value()) {
      out.push_back({stmt.integer(0).value(), stmt.integer(1).value(), stmt.text(2).value(), stmt.text(3).value(),
                     stmt.text(4).value(), stmt.optional_text(5).value(), stmt.optional_text(6).value(),
                     stmt.optional_text(7).value(), stmt.optional_text(8).value(), stmt.optional_integer(9).value(),
                     stmt.optional_integer(10).value(), stmt.optional_integer(11).value(),
                     stmt.optional_integer(12).value(), stmt.integer(13).value(), stmt.integer(14).value(),
                     stmt.integer(15).value(), stmt.optional_text(16).value()});
    }
    return out;
  }
  // Compares the stored path letter for letter, without normalizing either side. A successful
  // lookup therefore also proves how the path was spelled when it was stored.
  std::optional<PhotoRow> photo_at(const fs::path& path) {
    for (auto& p : photos()) {
      if (p.path == path.string()) return p;
    }
    return std::nullopt;
  }
  std::vector<FolderRow> folders() {
    auto guard = state->db.lock().value();
    auto stmt = guard->prepare("SELECT id, path, name, parent_id FROM folders ORDER BY path").value();
    std::vector<FolderRow> out;
    while (stmt.step().value()) {
      out.push_back(
          {stmt.integer(0).value(), stmt.text(1).value(), stmt.text(2).value(), stmt.optional_integer(3).value()});
    }
    return out;
  }
  // As with photos, the stored spelling must match exactly, which is how the tests notice a root
  // saved with a trailing or doubled separator.
  std::optional<FolderRow> folder_at(const fs::path& path) {
    for (auto& f : folders()) {
      if (f.path == path.string()) return f;
    }
    return std::nullopt;
  }
  // Parses the payloads of the progress events in the order they were sent, from the start of the
  // test and not just from the last import.
  std::vector<json> progress_events() {
    std::vector<json> out;
    for (const auto& e : shell.events()) {
      if (e.name == "import://progress") out.push_back(json::parse(e.payload));
    }
    return out;
  }
  // Expects the command to succeed and returns the reply as raw text, which callers parse before
  // comparing so that key order does not matter.
  std::string import(const fs::path& path) { return call_ok("import_folder", json{{"path", path.string()}}.dump()); }

  std::unique_ptr<TempDir> tree;
};

TEST_F(ImportTest, ImportsATreeOfRealFiles) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "shoot";
  auto canon = put(sample("jpeg/canon-eos-6d_ef35mm.jpg"), "shoot/IMG_1.JPG");
  auto nikon = put(sample("jpeg/nikon-d70_orient6.jpg"), "shoot/day1/nikon.jpeg");
  auto png = put(sample("png/exif-chunk.png"), "shoot/day1/deep/er/chunk.png");
  auto tif = put(sample("tiff/sony-dsc-s600.tif"), "shoot/photo.Tif");
  auto raw = put(sample("raw/canon-eos-30d.cr2"), "shoot/raw/eos30d.CR2");
  auto hidden = put(sample("jpeg/olympus-e-p3.jpg"), "shoot/.hidden.jpg");
  put_text("shoot/notes.txt", "not a photo");
  // A name made of a leading dot and "jpg" has no extension, so this file is not a photo, whereas
  // ".hidden.jpg" is one.
  put(sample("jpeg/olympus-e-p3.jpg"), "shoot/.jpg");
  fs::create_symlink(canon, root / "link.jpg");
  fs::create_directories(tree->path() / "elsewhere");
  put(sample("jpeg/olympus-e-p3.jpg"), "elsewhere/linked.jpg");
  // Following this link would bring in linked.jpg as a seventh photo and add a folder outside the
  // root.
  fs::create_directory_symlink(tree->path() / "elsewhere", root / "linked-folder");

  // The six are canon, nikon, png, tif, raw and hidden. The text file, ".jpg" and both symbolic
  // links are left out without being counted as skipped or failed.
  EXPECT_EQ(json::parse(import(root)), json::parse(R"({"imported":6,"skipped":0,"failed":0})"));

  auto all = photos();
  ASSERT_EQ(all.size(), 6u);
  for (const auto& p : all) {
    EXPECT_GT(p.imported_at, 0);
    EXPECT_TRUE(p.file_size && *p.file_size > 0) << p.path;
    EXPECT_TRUE(p.file_mtime && *p.file_mtime > 0) << p.path;
    ASSERT_TRUE(p.raw) << p.path;
    // The raw JSON is ExifTool's own object for the file, and SourceFile is the key it puts into
    // each one.
    EXPECT_TRUE(json::parse(*p.raw).contains("SourceFile")) << p.path;
    EXPECT_EQ(p.dirty, 0);
  }
  auto c = photo_at(canon).value();
  EXPECT_EQ(c.filename, "IMG_1.JPG");
  // The extension is stored in lower case and without its dot, while the filename keeps its case.
  EXPECT_EQ(c.extension, "jpg");
  EXPECT_EQ(c.model, "Canon EOS 6D");
  EXPECT_EQ(c.file_size, static_cast<int64_t>(fs::file_size(canon)));
  ASSERT_TRUE(c.lens);
  EXPECT_NE(c.lens->find("35"), std::string::npos);
  auto n = photo_at(nikon).value();
  EXPECT_EQ(n.orientation, 6);
  ASSERT_TRUE(n.width && n.height);
  // Orientation 6 shows the picture turned by a quarter, so the stored width and height must be
  // those of the upright picture, here a portrait.
  EXPECT_LT(*n.width, *n.height);
  EXPECT_EQ(photo_at(tif).value().extension, "tif");
  EXPECT_EQ(photo_at(tif).value().make, "SONY");
  EXPECT_EQ(photo_at(raw).value().model, "Canon EOS 30D");
  EXPECT_EQ(photo_at(raw).value().extension, "cr2");
  EXPECT_EQ(photo_at(hidden).value().extension, "jpg");
  EXPECT_TRUE(photo_at(png));

  // Every folder from a file's folder up to the root, linked to its parent; nothing above the root.
  auto r = folder_at(root).value();
  EXPECT_EQ(r.parent_id, std::nullopt);
  EXPECT_EQ(r.name, "shoot");
  auto day1 = folder_at(root / "day1").value();
  // This folder holds no photo of its own but still needs a row, or "er" would have no parent to
  // link to.
  auto deep = folder_at(root / "day1/deep").value();
  auto er = folder_at(root / "day1/deep/er").value();
  EXPECT_EQ(day1.parent_id, r.id);
  EXPECT_EQ(deep.parent_id, day1.id);
  EXPECT_EQ(er.parent_id, deep.id);
  EXPECT_EQ(photo_at(png).value().folder_id, er.id);
  EXPECT_EQ(c.folder_id, r.id);
  EXPECT_EQ(folders().size(), 5u);  // shoot, day1, deep, er, raw

  auto events = progress_events();
  // Six files fit into one batch of forty, and one event is sent for each stored batch.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["scanned"], 6);
  EXPECT_EQ(events[0]["total"], 6);
  EXPECT_TRUE(photo_at(events[0]["currentFile"].get<std::string>()));
  // Checked on the text because a parsed object no longer shows the order in which the keys were
  // written.
  EXPECT_EQ(shell.events()[0].payload.find("{\"scanned\":"), 0u);
}

// The batch reader as the scan sees it, recording each batch's paths.
struct RecordingReader {
  // Guards batches, since the scan may call the reader from several threads at once.
  std::mutex mutex;
  std::vector<std::vector<fs::path>> batches;
  // The returned function keeps a pointer to this object, so the object must outlive the scan that
  // uses it.
  BatchReader reader() {
    return [this](const std::vector<fs::path>& paths) {
      {
        // The lock covers only the recording. Holding it during the read below would make the
        // batches wait for one another and hide any trouble from parallel reading.
        std::lock_guard lock(mutex);
        batches.push_back(paths);
      }
      return read_metadata_for_paths(paths);
    };
  }
};

TEST_F(ImportTest, BatchesOfFortyStoredInOrderWithTheirEvents) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "many";
  for (int i = 0; i < 100; ++i) {
    // The number in the file name tells which sample was copied: odd numbers get orientation 3,
    // even ones 6. The check at the end of the test relies on this to notice metadata stored with
    // the wrong photo.
    put(sample(i % 2 ? "jpeg/orientation/orient-3.jpg" : "jpeg/nikon-d70_orient6.jpg"),
        fs::path("many") / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".jpg"));
  }
  RecordingReader recording;
  ScanOptions options{recording.reader(), 4, nullptr};
  // Calls the function itself under the catalog lock instead of sending the command, because the
  // JSON arguments have no place for a reader.
  auto result = state->db.with_lock(import_folder, shell, root.string(), options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 100u);
  EXPECT_EQ(result->failed, 0u);

  ASSERT_EQ(recording.batches.size(), 3u);
  std::vector<size_t> sizes;
  for (auto& b : recording.batches) sizes.push_back(b.size());
  // The batches were recorded in the order their reads began, which can change from run to run, so
  // the sizes are sorted: 100 files give 40, 40 and 20.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 40, 40}));

  // Batches may have been read in any order, but events follow the walk's order.
  auto events = progress_events();
  ASSERT_EQ(events.size(), 3u);
  std::vector<uint64_t> scanned;
  for (auto& e : events) {
    scanned.push_back(e["scanned"].get<uint64_t>());
    EXPECT_EQ(e["total"], 100);
  }
  EXPECT_EQ(scanned, (std::vector<uint64_t>{40, 80, 100}));
  // currentFile is the last path of batch k: the 40th, 80th and 100th file of the walk.
  std::set<std::string> batch_ends;
  for (auto& b : recording.batches) batch_ends.insert(b.back().string());
  for (auto& e : events) EXPECT_TRUE(batch_ends.contains(e["currentFile"].get<std::string>()));
  // Only the last batch has 20 files, so its last path has to be the file named by the last event,
  // whenever that batch was read.
  EXPECT_EQ(events[2]["currentFile"].get<std::string>(), [&] {
    for (auto& b : recording.batches)
      if (b.size() == 20) return b.back().string();
    return std::string();
  }());

  // Every photo got its own file's metadata: the two samples differ in orientation.
  for (const auto& p : photos()) {
    // For "f17.jpg" the stem is "f17", the digits give 17, and an odd number means orientation 3.
    int i = std::stoi(fs::path(p.path).stem().string().substr(1));
    EXPECT_EQ(p.orientation, i % 2 ? 3 : 6) << p.path;
  }
}

TEST_F(ImportTest, ReimportKeepsIdsAndLeavesDirtyPhotosAlone) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "p";
  auto a = put(sample("jpeg/canon-eos-6d_ef35mm.jpg"), "p/a.jpg");
  auto b = put(sample("jpeg/nikon-d70_orient6.jpg"), "p/b.jpg");
  import(root);
  auto before = photos();
  ASSERT_EQ(before.size(), 2u);

  // Sets values the file itself would not give, so a column that still holds them afterwards was
  // not written by the second import.
  exec("UPDATE photos SET imported_at = 5, make = 'old make', file_size = 1 WHERE path = '" + a.string() + "'");
  // The lens is emptied as well: a dirty photo must not even have its gaps filled from the file.
  exec("UPDATE photos SET dirty = 1, make = 'edited', lens = NULL, file_size = 2 WHERE path = '" + b.string() + "'");
  // The dirty photo counts as imported too, although its row is left as it was.
  EXPECT_EQ(json::parse(import(root)), json::parse(R"({"imported":2,"skipped":0,"failed":0})"));

  auto pa = photo_at(a).value();
  EXPECT_EQ(pa.id, before[0].path == a.string() ? before[0].id : before[1].id);
  EXPECT_EQ(pa.imported_at, 5);  // the first import time stays
  EXPECT_EQ(pa.make, "Canon");   // a clean photo's metadata is refreshed
  EXPECT_EQ(pa.file_size, static_cast<int64_t>(fs::file_size(a)));
  auto pb = photo_at(b).value();
  EXPECT_EQ(pb.dirty, 1);
  EXPECT_EQ(pb.make, "edited");
  EXPECT_EQ(pb.lens, std::nullopt);
  // File facts such as the size stay untouched along with the editable fields, so the whole row is
  // left alone.
  EXPECT_EQ(pb.file_size, 2);
}

TEST_F(ImportTest, NestedImportsKeepTheFolderTree) {
  REQUIRE_CORPUS();
  // /p/a after /p: /p/a stays under /p.
  put(sample("jpeg/olympus-e-p3.jpg"), "p/x.jpg");
  put(sample("jpeg/olympus-e-p3.jpg"), "p/a/y.jpg");
  import(tree->path() / "p");
  import(tree->path() / "p" / "a");
  EXPECT_EQ(folder_at(tree->path() / "p/a").value().parent_id, folder_at(tree->path() / "p").value().id);

  // /q after /q/a: /q/a becomes a child of /q.
  put(sample("jpeg/olympus-e-p3.jpg"), "q/x.jpg");
  put(sample("jpeg/olympus-e-p3.jpg"), "q/a/y.jpg");
  import(tree->path() / "q" / "a");
  // At this point /q has no row, so /q/a is a top-level folder even though its parent exists on
  // disk.
  EXPECT_EQ(folder_at(tree->path() / "q/a").value().parent_id, std::nullopt);
  import(tree->path() / "q");
  // The second import reaches the existing row for /q/a and has to fill in its parent, not just
  // link the rows it creates.
  EXPECT_EQ(folder_at(tree->path() / "q/a").value().parent_id, folder_at(tree->path() / "q").value().id);

  // A root given with a trailing separator names the same folder.
  put(sample("jpeg/olympus-e-p3.jpg"), "r/s/z.jpg");
  import(tree->path().string() + "/r/");
  auto r = folder_at(tree->path() / "r").value();
  EXPECT_EQ(r.parent_id, std::nullopt);
  EXPECT_EQ(folder_at(tree->path() / "r/s").value().parent_id, r.id);
  // A trailing separator must not make the import take the folder above for the root.
  EXPECT_FALSE(folder_at(tree->path()));

  // Doubled separators and inner "." name the same folder too, and its photos' paths begin with
  // the folder's stored path: a rescan of that folder finds them again instead of adding copies.
  put_text("t/u/a.jpg", "x");
  put_text("t/u/v/b.jpg", "x");
  import(tree->path().string() + "//t/./u");
  auto u = folder_at(tree->path() / "t/u").value();
  EXPECT_EQ(u.parent_id, std::nullopt);
  EXPECT_TRUE(photo_at(tree->path() / "t/u/a.jpg"));
  EXPECT_TRUE(photo_at(tree->path() / "t/u/v/b.jpg"));
  auto count = photos().size();
  auto rescan = json::parse(call_ok("rescan_folder", json{{"folderId", u.id}}.dump()));
  // Both files are counted as updated while the number of rows stays the same, so the rescan
  // matched the stored paths. The text "x" is no picture, yet such files get rows as well.
  EXPECT_EQ(rescan["updated"], 2);
  EXPECT_EQ(photos().size(), count);
}

TEST_F(ImportTest, NothingToImport) {
  put_text("empty/notes.txt", "x");
  fs::create_directories(tree->path() / "empty/sub");
  // A root that does not exist gives the same zero reply as an empty one and is not an error.
  for (const fs::path& root : {tree->path() / "empty", tree->path() / "does-not-exist"}) {
    EXPECT_EQ(json::parse(import(root)), json::parse(R"({"imported":0,"skipped":0,"failed":0})"));
  }
  // A file given as the root is not a folder tree: nothing above it gets a folder row.
  auto single = put_text("single/a.jpg", "x");
  EXPECT_EQ(json::parse(import(single)), json::parse(R"({"imported":0,"skipped":0,"failed":0})"));
  // A path cut short at a NUL character would name another folder: it names none.
  put_text("nul/b.jpg", "x");
  // The NUL has to be added as a counted string, since a plain literal would end at it. Cut at
  // that character, the path would name the existing "nul" folder, and b.jpg would be imported.
  std::string cut = (tree->path() / "nul").string() + std::string(1, '\0') + "more";
  EXPECT_EQ(json::parse(call_ok("import_folder", json{{"path", cut}}.dump())),
            json::parse(R"({"imported":0,"skipped":0,"failed":0})"));
  // Covers all the imports above: a folder without photos leaves no row behind, not even for the
  // root.
  EXPECT_TRUE(folders().empty());
  EXPECT_TRUE(progress_events().empty());
  // A missing argument, unlike a missing folder, is an error, and the message names both the
  // argument and the command.
  EXPECT_NE(call_err("import_folder", "{}").find("invalid args `path` for command `import_folder`"), std::string::npos);
}

TEST_F(ImportTest, FilesExifToolCannotReadOrThatVanish) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "bad";
  put_text("bad/junk.jpg", "this is not a JPEG");
  put(sample("damaged/truncated-inside-app1.jpg"), "bad/truncated.jpg");
  put(sample("damaged/ifd-loop.jpg"), "bad/loop.jpg");
  auto vanishing = put(sample("jpeg/olympus-e-p3.jpg"), "bad/vanishing.jpg");
  auto good = put(sample("jpeg/nikon-d70_orient6.jpg"), "bad/good.jpg");

  // The file disappears between the walk and ExifTool's read.
  ScanOptions options;
  // Replaces only the reading step. The walk has already listed all five files when this runs, so
  // the removed one is still in the batch handed to ExifTool.
  options.read_batch = [&](const std::vector<fs::path>& paths) {
    fs::remove(vanishing);
    return read_metadata_for_paths(paths);
  };
  auto result = state->db.with_lock(import_folder, shell, root.string(), options);
  ASSERT_TRUE(result) << result.error();
  // The four are junk, truncated, loop and good: a file ExifTool cannot make sense of still gets a
  // row, and only the vanished one counts as failed.
  EXPECT_EQ(result->imported, 4u);
  EXPECT_EQ(result->failed, 1u);
  EXPECT_FALSE(photo_at(vanishing));
  EXPECT_EQ(photo_at(good).value().make, "NIKON CORPORATION");
  auto junk = photo_at(root / "junk.jpg").value();
  EXPECT_EQ(junk.make, std::nullopt);
  // With no metadata to go by, the orientation falls back to 1, the upright one.
  EXPECT_EQ(junk.orientation, 1);
}

TEST_F(ImportTest, UnreadableFolderIsSkipped) {
  REQUIRE_CORPUS();
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  put(sample("jpeg/olympus-e-p3.jpg"), "u/a.jpg");
  put(sample("jpeg/olympus-e-p3.jpg"), "u/locked/b.jpg");
  fs::permissions(tree->path() / "u/locked", fs::perms::none);
  EXPECT_EQ(json::parse(import(tree->path() / "u")), json::parse(R"({"imported":1,"skipped":0,"failed":0})"));
  // Gives the rights back so that the temporary tree can be deleted. The check above is an EXPECT,
  // which lets the test go on to this line even when it fails.
  fs::permissions(tree->path() / "u/locked", fs::perms::owner_all);
}

TEST_F(ImportTest, BatchFailureRollsBackTheRoot) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "fail";
  // Ninety files make batches of 40, 40 and 10, so there is a second batch to fail after the first
  // was stored.
  for (int i = 0; i < 90; ++i) put(sample("jpeg/orientation/orient-2.jpg"), "fail/f" + std::to_string(i) + ".jpg");

  TempDir bin;
  fs::path script = bin.path() / "broken-exiftool";
  // The script writes only to the error stream, so ExifTool's output is empty and the failure
  // shows up when it is parsed, not when the program is started. The stream closes at the end of
  // the statement, before the script is run.
  std::ofstream(script) << "#!/bin/sh\necho 'Error: cannot start' >&2\nexit 1\n";
  fs::permissions(script, fs::perms::owner_all);
  struct Case {
    const char* name;
    ExiftoolLauncher launch;
    const char* error_start;
  } cases[] = {
      {"missing exiftool",
       [](std::vector<std::string> args) {
         return LaunchCommand{"/nonexistent/bin/exiftool", std::move(args)};
       },
       "failed to run exiftool: "},
      {"exiftool writing nothing",
       [script](std::vector<std::string> args) {
         return LaunchCommand{script.string(), args};
       },
       "failed to parse exiftool output: "},
  };
  for (const auto& c : cases) {
    // The first batch is real and stored; the second fails: nothing of the root stays.
    std::atomic<int> calls{0};
    ScanOptions options;
    // With one read at a time the first call is sure to get the first batch; with more, the
    // failing call might get it and nothing would have been stored to roll back.
    options.concurrency = 1;
    options.read_batch = [&](const std::vector<fs::path>& paths) {
      if (calls++ == 0) return read_metadata_for_paths(paths);
      return read_metadata_for_paths(paths, c.launch);
    };
    auto result = state->db.with_lock(import_folder, shell, root.string(), options);
    ASSERT_FALSE(result) << c.name;
    // Only the start is compared, because the rest of the message depends on the system or the
    // parser.
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
    EXPECT_TRUE(photos().empty()) << c.name;
    EXPECT_TRUE(folders().empty()) << c.name;
    // Taken after photos() and folders() have released the lock, and given back at the end of the
    // round so that the next import can take it.
    auto guard = state->db.lock().value();
    // An open transaction would show no rows either once rolled back later, so this checks that
    // the failed import has ended its own.
    EXPECT_FALSE(guard->in_transaction());
  }
  // Events of the stored first batch went out before the failure.
  auto events = progress_events();
  // One event from each of the two cases. A rollback removes the rows but cannot take back an
  // event already sent.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["scanned"], 40);

  // The catalog is usable afterwards.
  EXPECT_EQ(json::parse(import(root)), json::parse(R"({"imported":90,"skipped":0,"failed":0})"));
}

TEST_F(ImportTest, RescanFolderAddsUpdatesAndRemoves) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "lib";
  auto keep = put(sample("jpeg/olympus-e-p3.jpg"), "lib/keep.jpg");
  auto gone = put(sample("jpeg/canon-eos-6d_ef35mm.jpg"), "lib/sub/gone.jpg");
  auto dirty_gone = put(sample("jpeg/nikon-d70_orient6.jpg"), "lib/dirty-gone.jpg");
  auto changes = put(sample("jpeg/olympus-e-p3.jpg"), "lib/changes.jpg");
  import(root);
  int64_t gone_id = photo_at(gone).value().id;
  int64_t dirty_gone_id = photo_at(dirty_gone).value().id;
  int64_t folder_id = folder_at(root).value().id;
  exec("INSERT INTO keywords (name) VALUES ('bird')");
  // Links the keyword to the photo that will disappear, to see below that the link goes with the
  // photo's row.
  exec("INSERT INTO photo_keywords (photo_id, keyword_id) SELECT " + std::to_string(gone_id) + ", id FROM keywords");
  // Unsaved edits do not protect a photo from removal: when its file is gone, the row goes as
  // well.
  exec("UPDATE photos SET dirty = 1 WHERE id = " + std::to_string(dirty_gone_id));
  auto thumb = thumbnail_path(state->thumbnails_dir, gone_id, gone.string());
  std::ofstream(thumb) << "jpeg";

  fs::remove(gone);
  fs::remove(dirty_gone);
  put(sample("jpeg/canon-eos-6d_ef35mm.jpg"), "lib/changes.jpg");  // new content at a known path
  auto added = put(sample("tiff/sony-dsc-s600.tif"), "lib/new/added.tif");

  std::string text = call_ok("rescan_folder", json{{"folderId", folder_id}}.dump());
  auto reply = json::parse(text);
  // These are keep, changes and added: a new file counts as updated as well, and so does one whose
  // content is the same.
  EXPECT_EQ(reply["updated"], 3);
  EXPECT_EQ(reply["removed"], 2);
  EXPECT_EQ(reply["failed"], 0);
  EXPECT_EQ(reply["skippedRoots"], json::array());
  std::vector<int64_t> removed = reply["removedIds"];
  // The order of the removed ids is not fixed, so both sides are put in ascending order.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<int64_t>{std::min(gone_id, dirty_gone_id), std::max(gone_id, dirty_gone_id)}));
  // Fixes the order of the keys in the reply text, which the parsed object cannot show.
  EXPECT_EQ(text.find("{\"updated\":3,\"removed\":2,\"removedIds\":["), 0u) << text;

  EXPECT_FALSE(photo_at(gone));
  EXPECT_FALSE(photo_at(dirty_gone));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_TRUE(photo_at(keep));
  EXPECT_EQ(photo_at(changes).value().make, "Canon");
  EXPECT_EQ(photo_at(added).value().make, "SONY");
  EXPECT_TRUE(folder_at(root / "sub"));  // folder rows stay
  auto guard = state->db.lock().value();
  auto links = guard->prepare("SELECT COUNT(*) FROM photo_keywords").value();
  ASSERT_TRUE(links.step().value());
  EXPECT_EQ(links.integer(0).value(), 0);
}

TEST_F(ImportTest, RescanOfUnreachableRootsAndUnknownIds) {
  REQUIRE_CORPUS();
  auto a = put(sample("jpeg/olympus-e-p3.jpg"), "vol/a.jpg");
  import(tree->path() / "vol");
  int64_t folder_id = folder_at(tree->path() / "vol").value().id;
  // Renaming the folder looks to the rescan like a drive that is not connected: the root itself is
  // missing, not just some of its files.
  fs::rename(tree->path() / "vol", tree->path() / "unmounted");

  auto reply = json::parse(call_ok("rescan_folder", json{{"folderId", folder_id}}.dump()));
  // An unreachable root is reported and nothing under it is removed; otherwise unplugging a drive
  // would empty its part of the catalog.
  EXPECT_EQ(reply, json::parse(R"({"updated":0,"removed":0,"removedIds":[],"failed":0,"skippedRoots":[")" +
                               (tree->path() / "vol").string() + "\"]}"));
  reply = json::parse(call_ok("rescan_library"));
  EXPECT_EQ(reply["skippedRoots"], json::array({(tree->path() / "vol").string()}));
  EXPECT_TRUE(photo_at(a));

  // Here the catalog's own message comes through, unlike in remove_folder, which answers an
  // unknown id with "Folder not found".
  EXPECT_EQ(call_err("rescan_folder", R"({"folderId": 999})"), "Query returned no rows");
}

TEST_F(ImportTest, RemovalLooksAtWholeComponents) {
  // A photo at .../ab/c.jpg does not lie under the root .../a.
  fs::path base = tree->path();
  exec("INSERT INTO folders (id, path, name) VALUES (1, '" + (base / "ab").string() + "', 'ab')");
  // Neither photo has a file on disk, so both would count as missing. Only the test for lying
  // under the root can spare this one, whose path does begin with the same letters as ".../a".
  exec("INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (1, '" +
       (base / "ab/c.jpg").string() + "', 'c.jpg', 'jpg', 0)");
  // This row names the same folder id as the other but is removed, so the choice is made by path
  // and not by folder.
  exec("INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (1, '" +
       (base / "a/c.jpg").string() + "', 'c.jpg', 'jpg', 0)");
  auto guard = state->db.lock().value();
  auto removed = remove_missing_photos(guard.catalog(), {base / "a"}, state->thumbnails_dir);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->size(), 1u);
  // photo_at takes the catalog lock itself, so the guard has to be given up first.
  guard.unlock();
  EXPECT_TRUE(photo_at(base / "ab/c.jpg"));
  EXPECT_FALSE(photo_at(base / "a/c.jpg"));
}

TEST_F(ImportTest, RemovalDeletesOnlyPhotosWhoseFilesAreGone) {
  // Only a file that is not there is gone; a status that fails for another reason keeps the photo.
  fs::path base = tree->path() / "r";
  fs::create_directories(base);
  put_text("r/here.jpg", "x");
  put_text("r/plain-file", "x");
  // A link that points to itself can be created without error; resolving any path through it then
  // fails.
  fs::create_directory_symlink(base / "loop", base / "loop");  // stat through it: ELOOP
  // A missing entry and a parent that is not a folder both prove that the file is absent. A link
  // loop or a name of 304 bytes, over the usual limit of 255, only shows that the system could not
  // look, so those rows stay.
  struct Case {
    const char* what;
    fs::path path;
    bool removed;
  } cases[] = {
      {"file present", base / "here.jpg", false},
      {"file missing", base / "missing.jpg", true},
      {"folder missing", base / "gone-folder/a.jpg", true},
      {"parent is a file", base / "plain-file/a.jpg", true},
      {"symbolic link loop", base / "loop/a.jpg", false},
      {"name too long", base / (std::string(300, 'n') + ".jpg"), false},
  };
  exec("INSERT INTO folders (id, path, name) VALUES (1, '" + base.string() + "', 'r')");
  for (const auto& c : cases) {
    exec("INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (1, '" + c.path.string() +
         "', 'a.jpg', 'jpg', 0)");
  }
  auto guard = state->db.lock().value();
  auto removed = remove_missing_photos(guard.catalog(), {base}, state->thumbnails_dir);
  ASSERT_TRUE(removed) << removed.error();
  guard.unlock();
  // Each row was stored with the path of its case, so a lookup that finds nothing means that the
  // row was removed.
  for (const auto& c : cases) EXPECT_EQ(!photo_at(c.path), c.removed) << c.what;
}

TEST_F(ImportTest, RescanLibraryScansEveryRootWithItsOwnTotals) {
  REQUIRE_CORPUS();
  for (int i = 0; i < 30; ++i) put(sample("jpeg/orientation/orient-2.jpg"), "one/f" + std::to_string(i) + ".jpg");
  for (int i = 0; i < 50; ++i) put(sample("jpeg/orientation/orient-4.jpg"), "two/g" + std::to_string(i) + ".jpg");
  import(tree->path() / "one");
  import(tree->path() / "two");
  fs::remove(tree->path() / "two/g0.jpg");
  auto before = shell.events().size();

  auto reply = json::parse(call_ok("rescan_library"));
  // Thirty files in "one" and the 49 left in "two".
  EXPECT_EQ(reply["updated"], 79);
  EXPECT_EQ(reply["removed"], 1);
  EXPECT_EQ(reply["failed"], 0);

  std::vector<std::pair<int, int>> seen;
  auto events = progress_events();
  for (size_t i = before; i < events.size() + 0; ++i) {
    seen.emplace_back(events[i]["scanned"].get<int>(), events[i]["total"].get<int>());
  }
  // Roots come in the database's order; each counts against its own total.
  std::vector<std::pair<int, int>> one{{30, 30}}, two{{40, 49}, {49, 49}};
  std::vector<std::pair<int, int>> expected_a = one, expected_b = two;
  expected_a.insert(expected_a.end(), two.begin(), two.end());
  expected_b.insert(expected_b.end(), one.begin(), one.end());
  EXPECT_TRUE(seen == expected_a || seen == expected_b);

  // A failing root ends the rescan; the roots scanned before it stay committed.
  exec("UPDATE photos SET make = 'stale'");
  std::atomic<int> calls{0};
  ScanOptions options;
  options.concurrency = 1;
  // The return type is written out because the two returns below come from different functions and
  // have to end up as one type.
  options.read_batch = [&](const std::vector<fs::path>& paths) -> Result<std::vector<std::optional<PhotoMeta>>> {
    if (calls++ == 0) return read_metadata_for_paths(paths);
    return fail(std::string("failed to run exiftool: gone"));
  };
  auto failed = state->db.with_lock(rescan_library, state->thumbnails_dir, shell, options);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to run exiftool: gone");
  int fresh = 0;
  for (const auto& p : photos()) fresh += p.make != "stale";
  // If the 50-file root came first, its first batch succeeded and its second failed, so the whole
  // root was rolled back and no photo is fresh.
  EXPECT_TRUE(fresh == 30 || fresh == 0) << fresh;  // the 30-file root, if it came first
}

TEST_F(ImportTest, RemoveFolder) {
  REQUIRE_CORPUS();
  auto a = put(sample("jpeg/olympus-e-p3.jpg"), "top/a.jpg");
  auto b = put(sample("jpeg/olympus-e-p3.jpg"), "top/sub/b.jpg");
  auto c = put(sample("jpeg/olympus-e-p3.jpg"), "top/sub/deeper/c.jpg");
  auto other = put(sample("jpeg/olympus-e-p3.jpg"), "other/d.jpg");
  import(tree->path() / "top");
  import(tree->path() / "other");
  auto top = folder_at(tree->path() / "top").value();
  auto sub = folder_at(tree->path() / "top/sub").value();
  std::vector<fs::path> thumbs;
  std::vector<int64_t> expected;
  // Covers photos at three depths, so the removal has to reach below the direct children of the
  // folder.
  for (const auto& path : {a, b, c}) {
    auto p = photo_at(path).value();
    expected.push_back(p.id);
    thumbs.push_back(thumbnail_path(state->thumbnails_dir, p.id, p.path));
    std::ofstream(thumbs.back()) << "jpeg";
  }
  auto other_photo = photo_at(other).value();
  auto other_thumb = thumbnail_path(state->thumbnails_dir, other_photo.id, other_photo.path);
  std::ofstream(other_thumb) << "jpeg";

  // Both refusals come before the real removal, which still returns all three ids, so a refused
  // call has changed nothing.
  EXPECT_EQ(call_err("remove_folder", json{{"folderId", sub.id}}.dump()), "Only a top-level folder can be removed");
  EXPECT_EQ(call_err("remove_folder", R"({"folderId": 12345})"), "Folder not found");

  // The reply is a bare array of photo ids, not an object as for a rescan.
  std::vector<int64_t> removed = json::parse(call_ok("remove_folder", json{{"folderId", top.id}}.dump()));
  std::sort(removed.begin(), removed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const auto& t : thumbs) EXPECT_FALSE(fs::exists(t)) << t;
  EXPECT_TRUE(fs::exists(other_thumb));
  ASSERT_EQ(photos().size(), 1u);
  EXPECT_EQ(photos()[0].path, other.string());
  // The rows of the subfolders go too, whereas a rescan keeps the rows of folders that have
  // disappeared.
  ASSERT_EQ(folders().size(), 1u);
  EXPECT_EQ(folders()[0].path, (tree->path() / "other").string());
  EXPECT_TRUE(fs::exists(a));  // the files themselves stay
}

TEST_F(ImportTest, FailingCatalogStatementsAreNotMissingRows) {
  // "not found" only for an id without a row; a statement that fails gives the catalog's error.
  REQUIRE_CORPUS();
  put(sample("jpeg/olympus-e-p3.jpg"), "top/a.jpg");
  import(tree->path() / "top");
  auto top = folder_at(tree->path() / "top").value();
  int64_t photo = photos().at(0).id;
  EXPECT_EQ(call_err("remove_folder", R"({"folderId": 12345})"), "Folder not found");
  EXPECT_EQ(call_err("discard_photo", R"({"photoId": 12345})"), "Photo not found");

  // With the table renamed, statements that name it fail, although the folder's row still exists.
  // Reporting "Folder not found" here would hide a broken catalog.
  exec("ALTER TABLE folders RENAME TO folders_away");
  EXPECT_EQ(call_err("remove_folder", json{{"folderId", top.id}}.dump()), "no such table: folders");
  exec("ALTER TABLE folders_away RENAME TO folders");
  exec("ALTER TABLE photos RENAME TO photos_away");
  // The same photo id works again further down, so the error comes from the missing table and not
  // from the id.
  EXPECT_EQ(call_err("discard_photo", json{{"photoId", photo}}.dump()), "no such table: photos");
  exec("ALTER TABLE photos_away RENAME TO photos");

  // Both work again once the catalog does.
  EXPECT_EQ(json::parse(call_ok("discard_photo", json{{"photoId", photo}}.dump()))["filename"], "a.jpg");
  EXPECT_EQ(call_ok("remove_folder", json{{"folderId", top.id}}.dump()), "[" + std::to_string(photo) + "]");
}

TEST(ImportRules, SupportedPhotos) {
  // Only the last part of the path counts, so "dir.jpg/file" is refused, and case is ignored. A
  // name that is nothing but ".jpg" has no extension, and an extension byte that is not valid text
  // has to be refused without failing.
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"IMG_1.JPG", true},     {"photo.Tif", true}, {"/a/b.cr3", true},    {"x.3FR", true},
      {"notes.txt", false},    {".jpg", false},     {".hidden.jpg", true}, {"noext", false},
      {"a.jpg.txt", false},    {"a.", false},       {"a.jp g", false},     {"a.\xff", false},
      {"dir.jpg/file", false}, {"a.gpr", true},     {"a.heic", true},      {"a.jpe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_photo(c.path), c.expected) << c.path;
}

}  // namespace

TEST_F(ImportTest, PathsThatAreNotUtf8StayOutOfTheCatalog) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "names";
  put(sample("jpeg/olympus-e-p3.jpg"), "names/plain.jpg");
  // The escape ends at the dot, which is not a hexadecimal digit, so the name holds the single
  // byte E9.
  put(sample("jpeg/olympus-e-p3.jpg"), "names/caf\xE9.jpg");  // Latin-1, not UTF-8
  // The odd name is left out during the walk: it appears neither as skipped nor as failed.
  EXPECT_EQ(json::parse(import(root)), json::parse(R"({"imported":1,"skipped":0,"failed":0})"));
  int64_t folder_id = folder_at(root).value().id;
  // A stored path that is not the file's own would make every rescan delete and re-add it.
  auto reply = json::parse(call_ok("rescan_folder", json{{"folderId", folder_id}}.dump()));
  // Only plain.jpg is seen again, and nothing is removed, so repeated scans leave the catalog
  // stable.
  EXPECT_EQ(reply["updated"], 1);
  EXPECT_EQ(reply["removed"], 0);
}
