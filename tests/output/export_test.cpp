/*
 * Runs the export_photos command against temporary folders and checks the copies, the JSON reply
 * and the source files. The tests register photos through the shared fixture, build the argument
 * text with export_args, send it with call_ok or call_err, then read the copies back by content
 * hash or by tags. Between them they cover naming, file attributes, metadata stripping, sidecar
 * merging, items that fail and bad arguments. Tests that need the other write mode call
 * set_write_mode halfway through, so the order of exports around that call matters.
 */
#include <sys/stat.h>
#include <sys/xattr.h>

#include "commands/output_commands.h"
#include "output_fixture.h"

using namespace output_test;
using nlohmann::json;

namespace {

// Spells out all five flags because a missing one is an argument error, as the last test shows.
constexpr const char* NO_STRIP =
    R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})";

// Puts the strip text in by hand instead of parsing it, so a test can also send an array, a plain
// string or an incomplete object. Position 1 is just after the opening brace, and the trailing
// comma is valid because photoIds and destDir always follow: {"destDir":...} becomes
// {"strip":...,"destDir":...}.
std::string export_args(const std::vector<int64_t>& ids, const fs::path& dest, const std::string& strip = NO_STRIP) {
  return json({{"photoIds", ids}, {"destDir", dest.string()}}).dump().insert(1, "\"strip\":" + strip + ",");
}

// Hands the predicate both the full key and the part after the group, so a test can match on
// either. "IFD0:Make" gives the name "Make". A key without a colon is passed whole, since npos + 1
// wraps to 0.
bool any_tag(const json& tags, auto predicate) {
  for (const auto& [key, value] : tags.items()) {
    std::string name = key.substr(key.find(':') + 1);
    if (predicate(key, name)) return true;
  }
  return false;
}

}  // namespace

// Names can be taken in two ways: by a file already in the folder, or by an entry in the used set.
// With "taken.jpg" and "taken (2).jpg" on disk and an empty set, the first free name is "taken
// (3).jpg". The counter goes before the last extension only, and a leading dot does not start an
// extension, so ".hidden" gets its counter at the end.
TEST(ExportNameRule, CountersKeepTheExtensionAndSkipTakenNames) {
  testing_support::TempDir dest;
  write_bytes(dest.path() / "taken.jpg", "x");
  write_bytes(dest.path() / "taken (2).jpg", "x");
  struct Case {
    std::string filename;
    std::unordered_set<std::string> used;
    std::string expected;
  } cases[] = {
      {"IMG_0001.CR2", {}, "IMG_0001.CR2"},
      {"IMG_0001.CR2", {"IMG_0001.CR2"}, "IMG_0001 (2).CR2"},
      {"IMG_0001.CR2", {"IMG_0001.CR2", "IMG_0001 (2).CR2"}, "IMG_0001 (3).CR2"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
      {"README", {"README"}, "README (2)"},
      {".hidden", {".hidden"}, ".hidden (2)"},
      {"taken.jpg", {}, "taken (3).jpg"},
      // Names compare exactly: another letter case is another name.
      {"Photo.JPG", {"photo.jpg"}, "Photo.JPG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_export_name(dest.path(), c.filename, c.used), c.expected) << c.filename;
  }
}

class ExportTest : public OutputFixture {};

// Two photos from different folders share a file name, and one of them is requested twice. The
// reply must hold one entry per requested id in request order, so the repeated id yields a third
// copy rather than being merged with the first.
TEST_F(ExportTest, SameNamesGetCountersAndOriginalsStayUntouched) {
  REQUIRE_CORPUS();
  auto a = copy_sample("jpeg/canon-eos-6d_ef35mm.jpg", dir("a") / "photo.jpg");
  auto b = copy_sample("jpeg/nikon-d70_orient6.jpg", dir("b") / "photo.jpg");
  int64_t ida = add_photo(a), idb = add_photo(b);
  uint64_t hash_a = content_hash(a), hash_b = content_hash(b);

  auto out = dir("out");
  auto reply = json::parse(call_ok("export_photos", export_args({ida, idb, ida}, out)));
  EXPECT_EQ(reply, json::parse(json::array({
                                   {{"photoId", ida}, {"ok", true}, {"exportedFilename", "photo.jpg"}, {"error", nullptr}},
                                   {{"photoId", idb}, {"ok", true}, {"exportedFilename", "photo (2).jpg"}, {"error", nullptr}},
                                   {{"photoId", ida}, {"ok", true}, {"exportedFilename", "photo (3).jpg"}, {"error", nullptr}},
                               }).dump()));
  EXPECT_EQ(content_hash(out / "photo.jpg"), hash_a);
  EXPECT_EQ(content_hash(out / "photo (2).jpg"), hash_b);
  EXPECT_EQ(content_hash(a), hash_a);
  EXPECT_EQ(content_hash(b), hash_b);

  // A file already in the folder is skipped, never replaced.
  auto out2 = dir("out2");
  // The first photo takes "photo.jpg" and this file occupies "photo (2).jpg", so the second photo
  // has to move on to counter 3.
  write_bytes(out2 / "photo (2).jpg", "mine");
  reply = json::parse(call_ok("export_photos", export_args({ida, idb}, out2)));
  EXPECT_EQ(reply[1]["exportedFilename"], "photo (3).jpg");
  EXPECT_EQ(read_bytes(out2 / "photo (2).jpg"), "mine");
}

TEST_F(ExportTest, CopyKeepsPermissionsAndExtendedAttributes) {
  REQUIRE_CORPUS();
  auto a = copy_sample("jpeg/olympus-e-p3.jpg", dir("a") / "p.jpg");
  // The value is stored as 4 bytes without a terminating NUL. The getxattr call below must
  // therefore return 4, and its zero-filled buffer is what ends the string for the comparison.
  if (::setxattr(a.c_str(), "user.brackenfold.test", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary file system takes no user extended attributes";
  }
  ::chmod(a.c_str(), 0640);
  int64_t id = add_photo(a);
  auto out = dir("out");
  call_ok("export_photos", export_args({id}, out));
  struct stat info;
  ASSERT_EQ(::stat((out / "p.jpg").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permission, set-id and sticky
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  char value[16] = {};
  ASSERT_EQ(::getxattr((out / "p.jpg").c_str(), "user.brackenfold.test", value, sizeof value), 4);
  EXPECT_EQ(std::string(value), "kept");
}

// Each case strips some tag groups and checks both sides: the chosen groups are gone and the
// others are still there. The second check catches a strip that removes too much.
TEST_F(ExportTest, EachStripOptionRemovesItsTagsFromTheCopyOnly) {
  REQUIRE_CORPUS();
  // GPS and Apple maker notes from the camera; credit, keywords and serial numbers added.
  auto photo = copy_sample("jpeg/apple-iphone6plus_orient6_gps.jpg", dir("src") / "iphone.jpg");
  write_tags(photo, {"-Copyright=Jo Doe", "-Artist=Jo", "-XMP-dc:Creator=Jo", "-IPTC:By-line=Jo",
                     "-XMP-dc:Subject=dog", "-IPTC:Keywords=dog", "-EXIF:SerialNumber=BODY123",
                     "-EXIF:LensSerialNumber=LENS456", "-XMP-aux:SerialNumber=BODY123"});
  int64_t id = add_photo(photo);
  // Taken after write_tags, which changes the photo itself; from here on its bytes must stay the
  // same.
  uint64_t original_hash = content_hash(photo);
  auto before = read_tags(photo);

  using Test = std::function<bool(const std::string&, const std::string&)>;
  Test gps = [](const std::string&, const std::string& name) { return name.starts_with("GPS"); };
  Test serial = [](const std::string&, const std::string& name) { return name.ends_with("SerialNumber"); };
  // Looks at the full key because maker notes are recognised by their group; the other three tests
  // go by the tag name in whatever group it appears.
  Test maker_notes = [](const std::string& key, const std::string&) { return key.starts_with("Apple:"); };
  Test credit = [](const std::string&, const std::string& name) {
    return name == "Copyright" || name == "Artist" || name == "Creator" || name == "By-line" || name == "Subject" ||
           name == "Keywords";
  };
  // Without this check, a group absent from the source would count as stripped in each case below.
  for (const auto& test : {gps, serial, maker_notes, credit}) ASSERT_TRUE(any_tag(before, test));
  // The strip text may also be an array giving the flags by position, in the order gps,
  // serialNumbers, makerNotes, keywordsAndCredit, everything. The last case uses this form, with
  // everything true although three of the other flags are false.
  struct Case {
    const char* strip;
    std::vector<Test> gone, kept;
  } cases[] = {
      {R"({"gps":true,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})",
       {gps}, {serial, maker_notes, credit}},
      {R"({"gps":false,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})",
       {serial}, {gps, maker_notes, credit}},
      {R"({"gps":false,"serialNumbers":false,"makerNotes":true,"keywordsAndCredit":false,"everything":false})",
       {maker_notes}, {gps, serial, credit}},
      {R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":true,"everything":false})",
       {credit}, {gps, serial, maker_notes}},
      {R"({"gps":true,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})",
       {gps, serial}, {maker_notes, credit}},
      // "everything" overrides the other flags, whatever they say.
      {R"([true,false,false,false,true])", {gps, serial, maker_notes, credit}, {}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strip);
    // A fresh folder per round keeps the exported name at "iphone.jpg". In a shared folder the
    // second round would be named "iphone (2).jpg" and the read below would look at the first
    // round's copy.
    auto out = dir("out" + std::to_string(round++));
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, c.strip)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    auto after = read_tags(out / "iphone.jpg");
    for (auto& test : c.gone) EXPECT_FALSE(any_tag(after, test)) << after.dump(1);
    for (auto& test : c.kept) EXPECT_TRUE(any_tag(after, test)) << after.dump(1);
    // Only the "everything" case has an empty kept list, and only there must the camera make
    // vanish too. The selective options leave it as "Apple".
    EXPECT_EQ(after.value("IFD0:Make", ""), std::string(c.kept.empty() ? "" : "Apple"));
  }
  EXPECT_EQ(content_hash(photo), original_hash);
}

TEST_F(ExportTest, SerialNumbersExifToolCannotRemoveFailTheItem) {
  REQUIRE_CORPUS();
  // Canon keeps InternalSerialNumber inside its maker notes, where ExifTool cannot delete it.
  auto canon = copy_sample("jpeg/canon-eos-6d_ef35mm.jpg", dir("src") / "canon.jpg");
  int64_t id = add_photo(canon);
  auto out = dir("out");
  auto reply = json::parse(call_ok(
      "export_photos",
      export_args({id}, out, R"({"gps":false,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})")));
  EXPECT_EQ(reply[0]["ok"], false);
  EXPECT_EQ(reply[0]["error"], "couldn't strip metadata: serial numbers that cannot be removed remain: Canon:InternalSerialNumber");
  // The failed copy must be gone, which also lets the second export into the same folder use
  // "canon.jpg" again without a counter.
  EXPECT_FALSE(fs::exists(out / "canon.jpg"));
  // With the maker notes stripped as well, none is left.
  reply = json::parse(call_ok(
      "export_photos",
      export_args({id}, out, R"({"gps":false,"serialNumbers":true,"makerNotes":true,"keywordsAndCredit":false,"everything":false})")));
  EXPECT_EQ(reply[0]["ok"], true) << reply.dump();
  EXPECT_EQ(reply[0]["exportedFilename"], "canon.jpg");
  // The reply of read_tags includes a SourceFile entry, so a size of 1 means that no serial number
  // tag was found.
  EXPECT_TRUE(read_tags(out / "canon.jpg", {"-*SerialNumber"}).size() == 1);
}

TEST_F(ExportTest, SerialNumbersExifToolBlanksCountAsRemoved) {
  REQUIRE_CORPUS();
  // These maker notes keep their serial-number entries but ExifTool empties their values.
  for (const char* sample : {"jpeg/olympus-e-p3.jpg", "jpeg/nikon-d70_orient6.jpg"}) {
    SCOPED_TRACE(sample);
    auto photo = copy_sample(sample, dir("src") / fs::path(sample).filename());
    // Makes sure the sample has serial number tags to begin with; a size of 1 would be SourceFile
    // alone.
    ASSERT_FALSE(read_tags(photo, {"-*SerialNumber"}).size() == 1);
    int64_t id = add_photo(photo);
    auto out = dir(std::string("out-") + fs::path(sample).stem().string());
    auto reply = json::parse(call_ok(
        "export_photos",
        export_args({id}, out, R"({"gps":false,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})")));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    auto left = read_tags(out / photo.filename(), {"-*SerialNumber"});
    // Shows that the entries are still present, so the loop below has at least one value to check
    // besides SourceFile.
    EXPECT_GT(left.size(), 1u);
    for (const auto& [tag, value] : left.items()) {
      if (tag != "SourceFile") {
        EXPECT_EQ(value, "") << tag;
      }
    }
  }
}

TEST_F(ExportTest, SidecarIsMergedOnlyInSidecarMode) {
  REQUIRE_CORPUS();
  auto src = dir("src");
  auto photo = copy_sample("jpeg/olympus-e-p3.jpg", src / "p.jpg");
  auto sidecar = src / "p.xmp";
  // ExifTool writes the photo's metadata to a new XMP file beside it, with the same stem. The
  // title and subject are then added to that file alone, so finding them in an export proves that
  // the sidecar was read.
  ASSERT_TRUE(run_exiftool_owned({"-o", sidecar.string(), photo.string()}));
  write_tags(sidecar, {"-XMP-dc:Title=From the sidecar", "-XMP-dc:Subject=beach"});
  int64_t id = add_photo(photo);
  uint64_t sidecar_hash = content_hash(sidecar);

  auto merged = dir("merged");
  call_ok("export_photos", export_args({id}, merged));
  EXPECT_EQ(read_tag(merged / "p.jpg", "XMP-dc:Title"), "From the sidecar");
  EXPECT_EQ(read_tag(merged / "p.jpg", "XMP-dc:Subject"), "beach");
  EXPECT_EQ(content_hash(sidecar), sidecar_hash);
  // The sidecar's content goes into the exported image; no separate sidecar is delivered.
  EXPECT_FALSE(fs::exists(merged / "p.xmp"));

  // Merged before stripping: stripping keywords also removes the sidecar's.
  auto stripped = dir("stripped");
  call_ok("export_photos",
          export_args({id}, stripped,
                      R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":true,"everything":false})"));
  // The title is not part of keywordsAndCredit, so it survives and shows that the merge did take
  // place before the subject was removed.
  EXPECT_EQ(read_tag(stripped / "p.jpg", "XMP-dc:Title"), "From the sidecar");
  EXPECT_EQ(read_tag(stripped / "p.jpg", "XMP-dc:Subject"), "");

  // In direct mode the sidecar is ignored. With nothing to strip either, the export must be a
  // byte-for-byte copy of the photo.
  set_write_mode("direct");
  auto direct = dir("direct");
  call_ok("export_photos", export_args({id}, direct));
  EXPECT_EQ(read_tag(direct / "p.jpg", "XMP-dc:Title"), "");
  EXPECT_EQ(content_hash(direct / "p.jpg"), content_hash(photo));
}

// One request mixes a photo whose merge fails, a good one, an unknown id and a photo whose file
// does not exist. The call as a whole still succeeds, and each item reports its own result at its
// own position.
TEST_F(ExportTest, FailedItemsLeaveNoFileAndKeepTheirName) {
  REQUIRE_CORPUS();
  auto src = dir("src");
  auto other = dir("other");
  // Not an image: copying works, writing metadata into it does not.
  write_bytes(src / "photo.jpg", "not a picture");
  auto sidecar_source = copy_sample("jpeg/olympus-e-p3.jpg", src / "x.jpg");
  ASSERT_TRUE(run_exiftool_owned({"-o", (src / "photo.xmp").string(), sidecar_source.string()}));
  int64_t broken = add_photo(src / "photo.jpg");
  int64_t good = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", other / "photo.jpg"));
  int64_t gone = add_photo(src / "missing.jpg");

  auto out = dir("out");
  auto reply = json::parse(call_ok("export_photos", export_args({broken, good, 999, gone}, out)));
  EXPECT_EQ(reply[0]["ok"], false);
  EXPECT_TRUE(reply[0]["exportedFilename"].is_null());
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("couldn't merge sidecar into export: exiftool failed: "))
      << reply[0];
  // The broken item had claimed "photo.jpg" before it failed. That name is not handed on, so the
  // good photo gets counter 2 although no "photo.jpg" exists in the folder afterwards.
  EXPECT_EQ(reply[1]["exportedFilename"], "photo (2).jpg");
  EXPECT_EQ(reply[2], json::parse(R"({"photoId":999,"ok":false,"exportedFilename":null,"error":"Query returned no rows"})"));
  EXPECT_EQ(reply[3]["error"], "couldn't copy file: No such file or directory");
  EXPECT_FALSE(fs::exists(out / "photo.jpg"));

  // Direct mode skips the sidecar merge, so the same broken photo now gets as far as stripping and
  // fails there.
  set_write_mode("direct");
  auto out2 = dir("out2");
  reply = json::parse(call_ok(
      "export_photos",
      export_args({broken}, out2, R"({"gps":true,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})")));
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("couldn't strip metadata: exiftool failed: ")) << reply;
  // Checks the whole folder rather than one name, so leftover temporary files would fail the test
  // as well.
  EXPECT_TRUE(fs::is_empty(out2));
}

// These errors fail the whole call instead of a single item. A path that is a regular file gets
// the same message as one that does not exist. An empty id list is valid and returns an empty
// array, yet the strip argument is still checked for it.
TEST_F(ExportTest, DestinationAndArgumentErrors) {
  auto file = work->path() / "file.txt";
  write_bytes(file, "x");
  EXPECT_EQ(call_err("export_photos", export_args({1}, work->path() / "nowhere")), "Destination folder doesn't exist");
  EXPECT_EQ(call_err("export_photos", export_args({1}, file)), "Destination folder doesn't exist");
  EXPECT_EQ(call_ok("export_photos", export_args({}, work->path())), "[]");
  EXPECT_EQ(call_err("export_photos", export_args({}, work->path(), R"({"gps":true})")),
            "invalid args `strip` for command `export_photos`: missing field `serialNumbers`");
  EXPECT_EQ(call_err("export_photos", export_args({}, work->path(), R"("all")")),
            "invalid args `strip` for command `export_photos`: invalid type: string \"all\", expected struct "
            "StripOptionsInput");
}
