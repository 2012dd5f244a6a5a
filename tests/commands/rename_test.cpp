#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "commands/output_commands.h"
#include "support/output_fixture.h"

using namespace output_test;
using nlohmann::json;

namespace {

std::string renames(std::vector<std::pair<int64_t, std::string>> items) {
  json list = json::array();
  for (auto& [id, name] : items) list.push_back({{"photoId", id}, {"newFilename", name}});
  return json({{"renames", list}}).dump();
}

json ok_item(int64_t id) { return {{"photoId", id}, {"ok", true}, {"error", nullptr}}; }
json failed_item(int64_t id, const std::string& error) { return {{"photoId", id}, {"ok", false}, {"error", error}}; }

}  // namespace

class RenameTest : public OutputFixture {
 protected:
  // A photo with its own sidecar, in sidecar mode.
  int64_t photo_with_sidecar(const fs::path& photo) {
    copy_sample("jpeg/olympus-e-p3.jpg", photo);
    fs::path sidecar = fs::path(photo).replace_extension("xmp");
    EXPECT_TRUE(run_exiftool_owned({"-o", sidecar.string(), photo.string()}));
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
  EXPECT_EQ(read_tag(d / "c.xmp", "XMP-xmpMM:PreservedFileName"), "a.jpg");
  EXPECT_EQ(stored(id).second, "c.jpg");
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
}

TEST_F(RenameTest, SidecarModeCreatesTheSidecarDirectModeWritesThePhoto) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "one.jpg"));
  call_ok("rename_photos", renames({{id, "two.jpg"}}));
  EXPECT_EQ(read_tag(d / "two.xmp", "XMP-xmpMM:PreservedFileName"), "one.jpg");
  EXPECT_EQ(read_tag(d / "two.xmp", "Make"), "OLYMPUS IMAGING CORP.");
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{id, c.name}}))), json::array({failed_item(id, c.error)}));
    EXPECT_TRUE(fs::exists(d / "a.jpg"));
    EXPECT_TRUE(fs::exists(d / "a.xmp"));
    EXPECT_EQ(read_tag(d / "a.xmp", "XMP-xmpMM:PreservedFileName"), "");
    EXPECT_EQ(stored(id).second, "a.jpg");
  }
  EXPECT_EQ(read_bytes(d / "taken.jpg"), "someone else's");
  EXPECT_EQ(read_bytes(d / "other.xmp"), "another photo's sidecar");
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 6);
}

// The rename dialog asks before it offers to apply; the answer must be what the rename then does.
TEST_F(RenameTest, TheCheckForetellsTheRenamesRefusalsAndMovesNothing) {
  REQUIRE_CORPUS();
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
    auto d = dir("check" + std::to_string(i));
    std::map<std::string, int64_t> ids = {{"a", photo_with_sidecar(d / "a.jpg")},
                                          {"b", add_photo(copy_sample("jpeg/nikon-d70_orient6.jpg", d / "b.jpg"))}};
    write_bytes(d / "taken.jpg", "someone else's");
    write_bytes(d / "other.xmp", "another photo's sidecar");
    fs::create_directories(d / "sub");
    std::vector<std::pair<int64_t, std::string>> requests;
    for (const auto& [stem, name] : c.requests) requests.push_back({ids.at(stem), name});
    auto listing = [&] {
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
      return names;
    };
    auto before = listing();
    json checked = json::parse(call_ok("check_rename_targets", renames(requests)));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(stored(ids.at("a")).second, "a.jpg");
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
  uint64_t hash_a = content_hash(d / "a.jpg"), hash_other = content_hash(d / "other.jpg");
  // other takes the name a left; a's second request must not carry other's file away.
  EXPECT_EQ(json::parse(call_ok("rename_photos", renames({{a, "b.jpg"}, {other, "a.jpg"}, {a, "c.jpg"}}))),
            json::array({ok_item(a), ok_item(other), ok_item(a)}));
  EXPECT_EQ(stored(a), std::make_pair((d / "c.jpg").string(), std::string("c.jpg")));
  EXPECT_EQ(stored(other).second, "a.jpg");
  EXPECT_EQ(content_hash(d / "c.jpg"), hash_a);
  EXPECT_EQ(content_hash(d / "a.jpg"), hash_other);
  EXPECT_FALSE(fs::exists(d / "b.jpg"));
  EXPECT_EQ(read_tag(d / "c.xmp", "XMP-xmpMM:PreservedFileName"), "a.jpg");
}

TEST_F(RenameTest, AnUnknownIdFailsTheWholeCommandBeforeAnyMove) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  int64_t a = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "a.jpg"));
  EXPECT_EQ(call_err("rename_photos", renames({{a, "b.jpg"}, {777, "c.jpg"}})), "Query returned no rows");
  EXPECT_TRUE(fs::exists(d / "a.jpg"));
  EXPECT_FALSE(fs::exists(d / "b.jpg"));
  EXPECT_EQ(call_err("rename_photos", R"({"renames":[{"photoId":1}]})"),
            "invalid args `renames` for command `rename_photos`: missing field `newFilename`");
  EXPECT_EQ(call_err("rename_photos", R"({"renames":[7]})"),
            "invalid args `renames` for command `rename_photos`: invalid type: integer `7`, expected struct RenameRequest");
  // The array form of a request.
  EXPECT_EQ(json::parse(call_ok("rename_photos", json({{"renames", {{a, "z.jpg"}}}}).dump())), json::array({ok_item(a)}));
}

TEST_F(RenameTest, AFailureAfterTheMoveIsUndone) {
  REQUIRE_CORPUS();
  auto d = dir("shoot");
  set_write_mode("direct");
  // Moving works; writing XMP into something that is not a JPEG does not.
  write_bytes(d / "broken.jpg", "not a picture");
  int64_t id = add_photo(d / "broken.jpg");
  auto reply = json::parse(call_ok("rename_photos", renames({{id, "fixed.jpg"}})));
  EXPECT_EQ(reply[0]["ok"], false);
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("exiftool failed: ")) << reply;
  EXPECT_EQ(read_bytes(d / "broken.jpg"), "not a picture");
  EXPECT_FALSE(fs::exists(d / "fixed.jpg"));
  EXPECT_EQ(stored(id).second, "broken.jpg");

  // In sidecar mode: a sidecar that moved along goes back too.
  set_write_mode("sidecar");
  write_bytes(d / "broken.xmp", "not XMP either");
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
  std::string error = call_err("rename_photos", renames({{b, "y.jpg"}, {a, "x.jpg"}}));
  EXPECT_EQ(error, "UNIQUE constraint failed: photos.path");
  // The update made before the failure stays; the failing one is taken back.
  EXPECT_EQ(stored(b).second, "y.jpg");
  EXPECT_TRUE(fs::exists(d / "y.jpg"));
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
  EXPECT_EQ(stored(b).second, "b.jpg");
  EXPECT_EQ(content_hash(d / "a.jpg"), hash_a);
  EXPECT_EQ(content_hash(d / "b.jpg"), hash_b);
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
    call_ok("set_photo_keywords", json({{"photoId", ids.back()}, {"keywords", {"k" + std::to_string(i)}}}).dump());
  }
  std::vector<std::pair<int64_t, std::string>> items;
  for (int i = 0; i < count; ++i) items.emplace_back(ids[i], "renamed" + std::to_string(i) + ".jpg");

  std::atomic<bool> renamed{false};
  std::string reply;
  std::thread renaming([&] {
    reply = call_ok("rename_photos", renames(items));
    renamed = true;
  });
  int imports = 0;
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
    size_t i = std::find(ids.begin(), ids.end(), id) - ids.begin();
    ASSERT_LT(i, ids.size()) << p;
    EXPECT_EQ(p["filename"], "renamed" + std::to_string(i) + ".jpg");
    EXPECT_TRUE(fs::exists(p["path"].get<std::string>())) << p;
    EXPECT_EQ(p["keywords"], json::array({"k" + std::to_string(i)}));
  }
}
