/*
 * Runs rename_photos on real files and compares the places that have to agree afterwards: the
 * reply for each photo, the files on disk with their tags, and the catalog row. A rename moves the
 * photo and its sidecar, has ExifTool record the first former name, and then updates the row; the
 * failure tests break one of these steps and expect the earlier ones to be taken back. Later tests
 * run the command on a second thread against imports, saves, other renames or a cleared library.
 * They steer the timing either with short sleeps, where several outcomes are allowed, or with a
 * gate file that holds an ExifTool run.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "commands/rename.h"
#include "support/exiftool_spy.h"
#include "support/output_fixture.h"

using namespace output_test;
using nlohmann::json;
using testing_support::ExiftoolSpy;

namespace {

// Turns the pairs into the command's argument text and keeps their order, which matters because a
// request sees the moves of those before it. For example, {7, "b.jpg"} becomes
// {"renames":[{"newFilename":"b.jpg","photoId":7}]}.
std::string renames(std::vector<std::pair<int64_t, std::string>> items) {
  json list = json::array();
  for (auto& [id, name] : items) list.push_back({{"photoId", id}, {"newFilename", name}});
  return json({{"renames", list}}).dump();
}

// A success carries the error key with null, so a reply that leaves the key out does not compare
// equal.
json ok_item(int64_t id) { return {{"photoId", id}, {"ok", true}, {"error", nullptr}}; }
json failed_item(int64_t id, const std::string& error) { return {{"photoId", id}, {"ok", false}, {"error", error}}; }

}  // namespace

class RenameTest : public OutputFixture {
 protected:
  // A photo with its own sidecar, in sidecar mode.
  int64_t photo_with_sidecar(const fs::path& photo) {
    copy_sample("jpeg/olympus-e-p3.jpg", photo);
    // The extension is replaced on a copy of the path, so a.jpg gives a.xmp and photo still names
    // the picture.
    fs::path sidecar = fs::path(photo).replace_extension("xmp");
    EXPECT_TRUE(run_exiftool_owned({"-o", sidecar.string(), photo.string()}));
    // The title is written to the sidecar alone. Finding it after a rename shows that this very
    // file was moved and not made anew from the photo.
    write_tags(sidecar, {"-XMP-dc:Title=kept title"});
    return add_photo(photo);
  }
};

TEST_F(RenameTest, MovesPhotoAndSidecarAndKeepsTheFirstFormerName) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t id = photo_with_sidecar(d / "a.jpg");
  uint64_t photo_hash = content_hash(d / "a.jpg");

  EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{id, "b.jpg"}}))), json::array({ok_item(id)}));
  EXPECT_FALSE(fs::exists(d / "a.jpg"));
  EXPECT_FALSE(fs::exists(d / "a.xmp"));
  EXPECT_EQ(content_hash(d / "b.jpg"), photo_hash);  // sidecar mode: the photo file is not written
  EXPECT_EQ(read_tag(d / "b.xmp", "XMP-xmpMM:PreservedFileName"), "a.jpg");
  EXPECT_EQ(read_tag(d / "b.xmp", "XMP-dc:Title"), "kept title");
  EXPECT_EQ(stored(id), std::make_pair((d / "b.jpg").string(), std::string("b.jpg")));

  EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{id, "c.jpg"}}))), json::array({ok_item(id)}));
  // The second move starts at b.jpg, yet the tag must still say a.jpg: a former name that is
  // already recorded is not overwritten.
  EXPECT_EQ(read_tag(d / "c.xmp", "XMP-xmpMM:PreservedFileName"), "a.jpg");
  EXPECT_EQ(stored(id).second, "c.jpg");
  // Just c.jpg and c.xmp are left, so neither rename leaves a backup or a working file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
}

TEST_F(RenameTest, SidecarModeCreatesTheSidecarDirectModeWritesThePhoto) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "one.jpg"));
  call_ok("rename_photos", renames({{id, "two.jpg"}}));
  EXPECT_EQ(read_tag(d / "two.xmp", "XMP-xmpMM:PreservedFileName"), "one.jpg");
  // A sidecar made by the rename also carries the photo's own metadata, not merely the former
  // name.
  EXPECT_EQ(read_tag(d / "two.xmp", "Make"), "OLYMPUS IMAGING CORP.");
  // ExifTool prints nothing for a tag the file does not have, so an empty string means that the
  // photo was not written.
  EXPECT_EQ(read_tag(d / "two.jpg", "XMP-xmpMM:PreservedFileName"), "");

  set_write_mode("direct");
  int64_t direct = add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "n.jpg"));
  call_ok("rename_photos", renames({{direct, "m.jpg"}}));
  EXPECT_EQ(read_tag(d / "m.jpg", "XMP-xmpMM:PreservedFileName"), "n.jpg");
  EXPECT_FALSE(fs::exists(d / "m.xmp"));
  // Like saves in direct mode, ExifTool keeps the file as it was before the write.
  EXPECT_TRUE(fs::exists(d / "m.jpg_original"));
}

TEST_F(RenameTest, RefusedNamesTouchNothing) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t id = photo_with_sidecar(d / "a.jpg");
  write_bytes(d / "taken.jpg", "someone else's");
  write_bytes(d / "t.jpg", "t");
  write_bytes(d / "other.xmp", "another photo's sidecar");
  fs::create_directories(d / "sub");
  struct Case {
    std::string name, error;
  } cases[] = {
      {"", "invalid file name: "},
      {".", "invalid file name: ."},
      {"..", "invalid file name: .."},
      {"sub/b.jpg", "invalid file name: sub/b.jpg"},
      {"../b.jpg", "invalid file name: ../b.jpg"},
      {"/tmp/b.jpg", "invalid file name: /tmp/b.jpg"},
      {"taken.jpg", "a file named \"taken.jpg\" already exists"},
      {"sub", "a file named \"sub\" already exists"},
      // The photo's sidecar would land on another file.
      {"other.jpg", "a file named \"other.xmp\" already exists"},
  };
  // All cases use the same folder and photo, so each refusal has to leave everything in place for
  // the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{id, c.name}}))), json::array({failed_item(id, c.error)}));
    EXPECT_TRUE(fs::exists(d / "a.jpg"));
    EXPECT_TRUE(fs::exists(d / "a.xmp"));
    // The name check has to come before the ExifTool step; otherwise a refused rename would leave
    // a former name in the sidecar.
    EXPECT_EQ(read_tag(d / "a.xmp", "XMP-xmpMM:PreservedFileName"), "");
    EXPECT_EQ(stored(id).second, "a.jpg");
  }
  EXPECT_EQ(read_bytes(d / "taken.jpg"), "someone else's");
  EXPECT_EQ(read_bytes(d / "other.xmp"), "another photo's sidecar");
  // The six entries are a.jpg, a.xmp, taken.jpg, t.jpg, other.xmp and the directory sub.
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 6);
}

// The rename dialog asks before it offers to apply; the answer must be what the rename then does.
TEST_F(RenameTest, TheCheckForetellsTheRenamesRefusalsAndMovesNothing) {
  REQUIRE_CORPUS();
  // Requests name photos by stem because the ids are known only after the rows are added; the loop
  // below translates them.
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> requests;  // photo's stem, new name
  } cases[] = {
      {"free name", {{"a", "fresh.jpg"}}},
      {"refused names",
       {{"a", "sub/b.jpg"}, {"a", ""}, {"a", "taken.jpg"}, {"a", "sub"}, {"a", "other.jpg"}, {"a", "a.jpg"}}},
      {"a name still taken when its turn comes", {{"a", "b.jpg"}, {"b", "c.jpg"}}},
      {"a name an earlier request freed", {{"b", "c.jpg"}, {"a", "b.jpg"}}},
      {"two photos onto one name", {{"a", "x.jpg"}, {"b", "x.jpg"}}},
      {"a photo named twice", {{"a", "y.jpg"}, {"b", "a.jpg"}, {"a", "z.jpg"}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    // The rename at the end really moves files, so each case gets a folder of its own.
    auto d = dir("check" + std::to_string(i));
    // Photo a has a sidecar and b has none, so the requests cover both kinds of move.
    std::map<std::string, int64_t> ids = {{"a", photo_with_sidecar(d / "a.jpg")},
                                          {"b", add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "b.jpg"))}};
    write_bytes(d / "taken.jpg", "someone else's");
    write_bytes(d / "other.xmp", "another photo's sidecar");
    fs::create_directories(d / "sub");
    std::vector<std::pair<int64_t, std::string>> requests;
    for (const auto& [stem, name] : c.requests) requests.push_back({ids.at(stem), name});
    auto listing = [&] {
      // Directory iteration has no fixed order; the set sorts the names so that two listings can
      // be compared.
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
      return names;
    };
    auto before = listing();
    // The check has to run before the rename, while the folder is untouched. It must work out
    // earlier moves without making them: for b to c.jpg and then a to b.jpg, the second is free
    // although b.jpg is still on disk.
    json checked = json::parse(call_ok("check_rename_targets", renames(requests)));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(stored(ids.at("a")).second, "a.jpg");
    // Whole replies are compared, so the error texts have to agree as well as the verdicts.
    EXPECT_EQ(checked, json::parse(call_ok("rename_photos", renames(requests))));
  }
}

TEST_F(RenameTest, SameNameChangesNothingAndChainsSeeEarlierMoves) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t a = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
  int64_t b = add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "b.jpg"));
  uint64_t hash = content_hash(d / "a.jpg");
  EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{a, "a.jpg"}}))), json::array({ok_item(a)}));
  // A rename to the present name succeeds without an ExifTool step: no sidecar appears and the
  // photo's content stays the same.
  EXPECT_FALSE(fs::exists(d / "a.xmp"));
  EXPECT_EQ(content_hash(d / "a.jpg"), hash);

  // a -> b fails (b is still there), b -> c then works.
  EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{a, "b.jpg"}, {b, "c.jpg"}}))),
            json::array({failed_item(a, "a file named \"b.jpg\" already exists"), ok_item(b)}));
  EXPECT_EQ(stored(a).second, "a.jpg");
  EXPECT_EQ(stored(b).second, "c.jpg");
  EXPECT_TRUE(fs::exists(d / "c.jpg"));
}

TEST_F(RenameTest, APhotoNamedTwiceMovesFromWhereItsFirstRequestLeftIt) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t a = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
  int64_t other = add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "other.jpg"));
  // The names change hands during this test, so the content hashes are what tells the two pictures
  // apart.
  uint64_t hash_a = content_hash(d / "a.jpg"), hash_other = content_hash(d / "other.jpg");
  // other takes the name a left; a's second request must not carry other's file away.
  EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{a, "b.jpg"}, {other, "a.jpg"}, {a, "c.jpg"}}))),
            json::array({ok_item(a), ok_item(other), ok_item(a)}));
  EXPECT_EQ(stored(a), std::make_pair((d / "c.jpg").string(), std::string("c.jpg")));
  EXPECT_EQ(stored(other).second, "a.jpg");
  EXPECT_EQ(content_hash(d / "c.jpg"), hash_a);
  EXPECT_EQ(content_hash(d / "a.jpg"), hash_other);
  EXPECT_FALSE(fs::exists(d / "b.jpg"));
  // The first move recorded a.jpg in b.xmp, and the second carried that sidecar along without
  // replacing the tag by b.jpg.
  EXPECT_EQ(read_tag(d / "c.xmp", "XMP-xmpMM:PreservedFileName"), "a.jpg");
}

TEST_F(RenameTest, AnUnknownIdFailsTheWholeCommandBeforeAnyMove) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t a = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
  // The valid request comes first in the list, so a.jpg stays put only if every id is looked up
  // before the first move.
  EXPECT_EQ(call_err("rename_photos", renames({{a, "b.jpg"}, {777, "c.jpg"}})), "Query returned no rows");
  EXPECT_TRUE(fs::exists(d / "a.jpg"));
  EXPECT_FALSE(fs::exists(d / "b.jpg"));
  // A malformed request is refused while the arguments are read, and the message names the field
  // that is absent.
  EXPECT_EQ(call_err("rename_photos", R"({"renames":[{"photoId":1}]})"),
            "invalid args `renames` for command `rename_photos`: missing field `newFilename`");
  EXPECT_EQ(
      call_err("rename_photos", R"({"renames":[7]})"),
      "invalid args `renames` for command `rename_photos`: invalid type: integer `7`, expected struct RenameRequest");
  // The array form of a request.
  EXPECT_EQ(json::parse(call_ok("rename_photos", json({{"renames", {{a, "z.jpg"}}}}).dump())),
            json::array({ok_item(a)}));
}

TEST_F(RenameTest, AFailureAfterTheMoveIsUndone) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  // In direct mode the former name goes into the photo itself, which makes the ExifTool step fail
  // on the bytes written below.
  set_write_mode("direct");
  // Moving works; writing XMP into something that is not a JPEG does not.
  write_bytes(d / "broken.jpg", "not a picture");
  int64_t id = add_photo(d / "broken.jpg");
  auto reply = json::parse(call_ok("rename_photos", renames({{id, "fixed.jpg"}})));
  EXPECT_EQ(reply[0]["ok"], false);
  // The text after the prefix is ExifTool's own, so just the beginning is compared.
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("exiftool failed: ")) << reply;
  EXPECT_EQ(read_bytes(d / "broken.jpg"), "not a picture");
  EXPECT_FALSE(fs::exists(d / "fixed.jpg"));
  EXPECT_EQ(stored(id).second, "broken.jpg");

  // In sidecar mode: a sidecar that moved along goes back too.
  set_write_mode("sidecar");
  write_bytes(d / "broken.xmp", "not XMP either");
  // This request can use the same names again because the first failure put broken.jpg back and
  // left fixed.jpg free.
  reply = json::parse(call_ok("rename_photos", renames({{id, "fixed.jpg"}})));
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("exiftool failed: ")) << reply;
  EXPECT_EQ(read_bytes(d / "broken.xmp"), "not XMP either");
  EXPECT_FALSE(fs::exists(d / "fixed.jpg"));
  EXPECT_FALSE(fs::exists(d / "fixed.xmp"));
}

TEST_F(RenameTest, AFailedCatalogUpdateMovesTheFilesBack) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t a = photo_with_sidecar(d / "a.jpg");
  int64_t b = add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "b.jpg"));
  // A row for a file that is gone holds the path the first photo moves to.
  add_photo(d / "x.jpg");
  // No file x.jpg exists, so the check for taken names lets the move through; the conflict shows
  // up when the row is updated. That error fails the whole command instead of one item of the
  // reply.
  std::string error = call_err("rename_photos", renames({{b, "y.jpg"}, {a, "x.jpg"}}));
  EXPECT_EQ(error, "UNIQUE constraint failed: photos.path");
  // The update made before the failure stays; the failing one is taken back.
  EXPECT_EQ(stored(b).second, "y.jpg");
  EXPECT_TRUE(fs::exists(d / "y.jpg"));
  // The row still names a.jpg, so the photo and the sidecar both have to return there from x.
  EXPECT_EQ(stored(a).second, "a.jpg");
  EXPECT_TRUE(fs::exists(d / "a.jpg"));
  EXPECT_TRUE(fs::exists(d / "a.xmp"));
  EXPECT_FALSE(fs::exists(d / "x.jpg"));
  EXPECT_FALSE(fs::exists(d / "x.xmp"));
}

TEST_F(RenameTest, UndoAfterAFailedUpdateTakesLaterMovesBackFirst) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t a = photo_with_sidecar(d / "a.jpg");
  int64_t b = add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "b.jpg"));
  uint64_t hash_a = content_hash(d / "a.jpg"), hash_b = content_hash(d / "b.jpg");
  add_photo(d / "x.jpg");
  // b moves onto the name a just left (and gets a new sidecar there); a's update then fails.
  EXPECT_EQ(call_err("rename_photos", renames({{a, "x.jpg"}, {b, "a.jpg"}})), "UNIQUE constraint failed: photos.path");
  EXPECT_EQ(stored(a).second, "a.jpg");
  // The failure comes at a's update, before b's turn, so b's row was never changed although its
  // file had already moved.
  EXPECT_EQ(stored(b).second, "b.jpg");
  // The order of the undo matters: b's picture sits at a.jpg and has to go back to b.jpg before
  // a's picture can return from x.jpg.
  EXPECT_EQ(content_hash(d / "a.jpg"), hash_a);
  EXPECT_EQ(content_hash(d / "b.jpg"), hash_b);
  // The sidecar made for b also occupied a.xmp. The title shows that it was cleared away and a's
  // own sidecar came back.
  EXPECT_EQ(read_tag(d / "a.xmp", "XMP-dc:Title"), "kept title");
  for (const char* gone : {"x.jpg", "x.xmp", "b.xmp"}) EXPECT_FALSE(fs::exists(d / gone)) << gone;
}

// Imports of the folder keep running while its photos are renamed: no scan may find a moved
// file before its row names it, or it would add the file as a new photo.
TEST_F(RenameTest, ARenameRacingImportsOfItsFolder) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  const int count = 12;
  std::vector<int64_t> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back(add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / ("p" + std::to_string(i) + ".jpg"))));
    // Each row gets a keyword with its number, so the end of the test can tell that a renamed file
    // still belongs to its old row.
    call_ok("set_photo_keywords", json({{"photoId", ids.back()}, {"keywords", {"k" + std::to_string(i)}}}).dump());
  }
  std::vector<std::pair<int64_t, std::string>> items;
  for (int i = 0; i < count; ++i) items.emplace_back(ids[i], "renamed" + std::to_string(i) + ".jpg");

  // The flag is shared by both threads and so is atomic. The reply is a plain string, which is
  // fine because it is read after the join.
  std::atomic<bool> renamed{false};
  std::string reply;
  std::thread renaming([&] {
    reply = call_ok("rename_photos", renames(items));
    renamed = true;
  });
  int imports = 0;
  // The second condition makes sure that at least one import runs even if the rename finishes
  // before the loop starts.
  while (!renamed || imports == 0) {
    call_ok("import_folder", json({{"path", d.string()}}).dump());
    ++imports;
  }
  renaming.join();
  for (const auto& item : json::parse(reply)) EXPECT_EQ(item["ok"], true) << item;

  auto catalog = json::parse(call_ok("get_catalog"));
  ASSERT_EQ(catalog["photos"].size(), static_cast<size_t>(count)) << "a scan added a renamed file as a new photo";
  for (const auto& p : catalog["photos"]) {
    int64_t id = p["id"];
    // An id that is not in the list gives an index of 12, the size of ids, which the next check
    // catches before the index is used.
    size_t i = std::find(ids.begin(), ids.end(), id) - ids.begin();
    ASSERT_LT(i, ids.size()) << p;
    EXPECT_EQ(p["filename"], "renamed" + std::to_string(i) + ".jpg");
    EXPECT_TRUE(fs::exists(p["path"].get<std::string>())) << p;
    EXPECT_EQ(p["keywords"], json::array({"k" + std::to_string(i)}));
  }
}

// A file that appears at the name of the sidecar a rename is about to make belongs to someone
// else: whatever the rename comes to, that file survives as it is.
TEST_F(RenameTest, ASaveMakingTheSidecarDuringARenameKeepsIt) {
  REQUIRE_CORPUS();
  // Each pause lets the save start at another moment of the rename. Where exactly it falls is not
  // fixed, so the checks accept a rename that succeeds as well as one that fails.
  for (int gap_ms : {10, 40, 70, 100}) {
    SCOPED_TRACE(gap_ms);
    auto d = dir("gap" + std::to_string(gap_ms));
    int64_t a = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
    int64_t c = add_photo(copy_sample("png/exif-chunk.png", d / "c.png"));
    // c.png and the new name c.jpg share the sidecar name c.xmp. The edited title gives the save
    // something to write there.
    call_ok("edit_photo_field", json({{"photoId", c}, {"field", "title"}, {"value", "the png's title"}}).dump());

    std::string renamed;
    std::thread renaming([&] { renamed = call_ok("rename_photos", renames({{a, "c.jpg"}})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    json saved = json::parse(call_ok("save_photos", json({{"photoIds", {c}}}).dump()));
    renaming.join();

    EXPECT_EQ(saved, json::parse(R"({"updated":1,"failures":[]})"));
    ASSERT_TRUE(fs::exists(d / "c.xmp")) << "the saved sidecar was removed; rename: " << renamed;
    EXPECT_EQ(read_tag(d / "c.xmp", "XMP-dc:Title"), "the png's title");
    auto result = json::parse(renamed).at(0);
    // The outcome reported for a decides where it must be: c.jpg after a success, a.jpg after a
    // failure. The row and the disk both have to agree with that.
    fs::path a_at = d / (result["ok"] == true ? "c.jpg" : "a.jpg");
    EXPECT_EQ(stored(a).first, a_at.string()) << renamed;
    EXPECT_TRUE(fs::exists(a_at)) << renamed;
  }
}

// Two renames in flight at once: the second moves a sidecar onto the name the first meant to
// create. The first may fail, but never by removing the moved sidecar.
TEST_F(RenameTest, TwoRenamesAimingAtOneSidecarNameKeepTheUsersSidecar) {
  REQUIRE_CORPUS();
  for (int gap_ms : {5, 20, 50}) {
    SCOPED_TRACE(gap_ms);
    auto d = dir("gap" + std::to_string(gap_ms));
    int64_t a = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
    copy_sample("png/exif-chunk.png", d / "b.png");
    ASSERT_TRUE(run_exiftool_owned({"-o", (d / "b.xmp").string(), (d / "b.png").string()}));
    // This title marks the sidecar as the one that came with b.png, so a file newly made under the
    // same name cannot pass for it.
    write_tags(d / "b.xmp", {"-XMP-dc:Title=PRECIOUS"});
    int64_t b = add_photo(d / "b.png");

    std::string first;
    std::thread renaming([&] { first = call_ok("rename_photos", renames({{a, "c.jpg"}})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    std::string second = call_ok("rename_photos", renames({{b, "c.png"}}));
    renaming.join();

    // The second rename may succeed or be refused, so b's place is read from the catalog and the
    // sidecar is looked for beside it.
    fs::path b_at = stored(b).first;
    ASSERT_TRUE(fs::exists(b_at)) << first << second;
    fs::path b_sidecar = fs::path(b_at).replace_extension("xmp");
    ASSERT_TRUE(fs::exists(b_sidecar)) << "the user's sidecar was removed: " << first << second;
    EXPECT_EQ(read_tag(b_sidecar, "XMP-dc:Title"), "PRECIOUS");
    if (json::parse(second).at(0)["ok"] == true) {
      EXPECT_EQ(b_at, d / "c.png");
    }
    EXPECT_TRUE(fs::exists(stored(a).first)) << first;
  }
}

// The library is cleared while a rename's ExifTool step runs, and the photo's id goes to another
// file; the step then fails. The take-back must not point that other photo at the old name.
TEST_F(RenameTest, AFailedRenameLeavesARowThatNamesAnotherPhotoNow) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
  ExiftoolSpy spy(work->path());
  spy.fail_at(1);
  fs::path gate = work->path() / "library-changed";
  // The failing run waits for the gate file, which puts the change of the library between the move
  // and the failure.
  spy.hold_failure_until(gate);

  std::string reply;
  std::thread renaming([&] { reply = call_ok("rename_photos", renames({{id, "b.jpg"}})); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // b.jpg on disk shows that the move is done. The deadline ends the wait after 60 seconds if the
  // move never happens.
  while (!fs::exists(d / "b.jpg") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  call_ok("clear_library");
  int64_t other = add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "other.jpg"));
  // Opening the gate lets the held run fail, now that the id belongs to other.jpg.
  write_bytes(gate, "");
  renaming.join();

  // Without the same id the row check below would prove nothing. The assertion stands after the
  // join because leaving the test with a running std::thread would end the process.
  ASSERT_EQ(other, id) << "the test needs the id reused";
  EXPECT_EQ(json::parse(reply)[0]["ok"], false) << reply;
  EXPECT_EQ(stored(id), std::make_pair((d / "other.jpg").string(), std::string("other.jpg")));
  // The row no longer speaks for this photo, so the file stays at its new name instead of being
  // moved back.
  EXPECT_TRUE(fs::exists(d / "b.jpg"));
  EXPECT_FALSE(fs::exists(d / "a.jpg"));
  auto guard = state->db.lock();
  auto rows = guard->db().prepare("SELECT COUNT(*) FROM rename_journal");
  ASSERT_TRUE(*rows->step());
  // The rename must clear its journal entry even though it neither finished nor took its move
  // back.
  EXPECT_EQ(*rows->integer(0), 0);
}

// Renames of distinct files do not wait for each other's ExifTool steps: while the first one's
// step is held, the others finish.
TEST_F(RenameTest, RenamesOfDistinctFilesRunSideBySide) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  // Four workers match the four photos, so the held run still leaves room for the other three.
  set_exiftool_worker_count(4);
  std::vector<std::pair<int64_t, std::string>> items;
  for (int i = 0; i < 4; ++i) {
    int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / ("p" + std::to_string(i) + ".jpg")));
    items.emplace_back(id, "q" + std::to_string(i) + ".jpg");
  }
  ExiftoolSpy spy(work->path());
  fs::path gate = work->path() / "go-on";
  spy.hold_commands_naming("q0.jpg", gate);

  std::string reply;
  std::thread renaming([&] { reply = call_ok("rename_photos", renames(items)); });
  // The sidecars serve as the sign of completion because they come from the ExifTool step, whereas
  // a moved photo only shows that the step can begin.
  auto others_done = [&] { return fs::exists(d / "q1.xmp") && fs::exists(d / "q2.xmp") && fs::exists(d / "q3.xmp"); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!others_done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The result is taken before the gate opens, since afterwards all four would finish in any case.
  // It is checked after the join.
  bool finished_while_held = others_done();
  EXPECT_FALSE(fs::exists(d / "q0.xmp"));
  write_bytes(gate, "");
  renaming.join();
  set_exiftool_worker_count(0);

  EXPECT_TRUE(finished_while_held) << "the renames waited for the held one";
  // The reply follows the order of the requests, although q0 was held until the others were done.
  json expected = json::array();
  for (auto& [id, name] : items) expected.push_back(ok_item(id));
  EXPECT_EQ(json::parse(reply), expected);
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(stored(items[i].first).second, "q" + n + ".jpg");
    EXPECT_EQ(read_tag(d / ("q" + n + ".xmp"), "XMP-xmpMM:PreservedFileName"), "p" + n + ".jpg");
  }
  // Four photos and four sidecars make eight entries, so no old name or working file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 8);
}
