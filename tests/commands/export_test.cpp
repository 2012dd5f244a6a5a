/*
 * Runs the export_photos command on sample images and reads the copies back, mostly through
 * ExifTool, to check names, removed and surviving tags, carried-over edits and error texts. A
 * typical test copies a sample, adds it to the catalog for an id, calls the command with JSON
 * built by export_args, then inspects the reply and the output folder. Many tests first assert
 * that a tag is present, because one missing from the start would look like a successful strip.
 * The write mode is shared state: in sidecar mode sidecars and unsaved edits reach the copy, in
 * direct mode they do not.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <set>

#include "commands/export_commands.h"
#include "lib/export_leftovers.h"
#include "media/thumbnails.h"
#include "support/output_fixture.h"
#include "util/process.h"

using namespace output_test;
using nlohmann::json;

// POSIX leaves this declaration to the program. It hands the test's own environment to the child
// started with posix_spawnp further down.
extern char** environ;

namespace {

// All five flags are spelled out even though they are false, because the command rejects a strip
// object with a missing field.
constexpr const char* NO_STRIP =
    R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})";

// The strip text is spliced in unparsed, so a test can also pass an array, a bare string or an
// incomplete object. Position 1 is just after the opening brace: {"destDir":"/x","photoIds":[1]}
// becomes {"strip":...,"destDir":"/x","photoIds":[1]}. The comma added at the end is valid JSON
// because two members always follow.
std::string export_args(const std::vector<int64_t>& ids, const fs::path& dest, const std::string& strip = NO_STRIP) {
  return json({{"photoIds", ids}, {"destDir", dest.string()}}).dump().insert(1, "\"strip\":" + strip + ",");
}

// Expects keys of the form Group:Name and passes the predicate both the whole key and the part
// after the first colon, so "IFD0:Make" yields "Make". For a key without a colon, such as
// SourceFile, find returns npos and npos + 1 wraps to 0, which makes the name the whole key.
// Values are not looked at: a tag that is present but empty still counts.
bool any_tag(const json& tags, auto predicate) {
  for (const auto& [key, value] : tags.items()) {
    std::string name = key.substr(key.find(':') + 1);
    if (predicate(key, name)) return true;
  }
  return false;
}

// This preset and the next three switch on a single option, so whatever disappears from a copy can
// be put down to that option. EVERYTHING likewise leaves the four narrower flags false, which
// shows that it does not depend on them.
constexpr const char* GPS_ONLY =
    R"({"gps":true,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})";
constexpr const char* SERIAL_ONLY =
    R"({"gps":false,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})";
constexpr const char* MAKER_NOTES_ONLY =
    R"({"gps":false,"serialNumbers":false,"makerNotes":true,"keywordsAndCredit":false,"everything":false})";
constexpr const char* CREDIT_ONLY =
    R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":true,"everything":false})";
constexpr const char* EVERYTHING =
    R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":true})";

}  // namespace

// A name can be taken in two ways, by a file in the folder or by an entry in the used set, and the
// counter has to step over both. The counter goes before the last dot, so "archive.tar.gz" becomes
// "archive.tar (2).gz", while a leading dot does not start an extension and ".hidden" becomes
// ".hidden (2)".
TEST(ExportNameRule, CountersKeepTheExtensionAndSkipTakenNames) {
  testing_support::TempDir dest;
  // These two files serve the "taken.jpg" case, whose used set is empty: the plain name and the
  // one with (2) are found on disk, so the answer is (3).
  write_bytes(dest.path() / "taken.jpg", "x");
  write_bytes(dest.path() / "taken (2).jpg", "x");
  // `used` holds names that count as taken although no such file is in the folder; in the other
  // cases with a collision it is the sole cause of the counter.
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

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class ExportTest : public OutputFixture {};

TEST_F(ExportTest, SameNamesGetCountersAndOriginalsStayUntouched) {
  REQUIRE_CORPUS();
  auto a = copy_sample("jpeg/canon-eos-6d_ef35mm.jpg", dir("a") / "photo.jpg");
  auto b = copy_sample("jpeg/nikon-d70_orient6.jpg", dir("b") / "photo.jpg");
  int64_t ida = add_photo(a), idb = add_photo(b);
  uint64_t hash_a = content_hash(a), hash_b = content_hash(b);

  auto out = dir("out");
  // The first id is passed twice on purpose. A repeated id is not merged into one item: it is
  // exported again under the next free name, and the reply keeps the order of the request, here
  // photo.jpg, photo (2).jpg and photo (3).jpg.
  auto reply = json::parse(call_ok("export_photos", export_args({ida, idb, ida}, out)));
  // The whole reply is compared rather than single fields, so an added, missing or renamed field
  // fails the test as well.
  EXPECT_EQ(
      reply,
      json::parse(
          json::array({
                          {{"photoId", ida}, {"ok", true}, {"exportedFilename", "photo.jpg"}, {"error", nullptr}},
                          {{"photoId", idb}, {"ok", true}, {"exportedFilename", "photo (2).jpg"}, {"error", nullptr}},
                          {{"photoId", ida}, {"ok", true}, {"exportedFilename", "photo (3).jpg"}, {"error", nullptr}},
                      })
              .dump()));
  // With nothing to strip, no sidecar and no edits, the copy has the same content hash as its
  // original. The last two checks show that the originals were not altered by being exported.
  EXPECT_EQ(content_hash(out / "photo.jpg"), hash_a);
  EXPECT_EQ(content_hash(out / "photo (2).jpg"), hash_b);
  EXPECT_EQ(content_hash(a), hash_a);
  EXPECT_EQ(content_hash(b), hash_b);

  // A file already in the folder is skipped, never replaced.
  auto out2 = dir("out2");
  // The first photo takes photo.jpg. The second then finds photo.jpg taken by this export and
  // photo (2).jpg taken by the file already on disk, and so lands on photo (3).jpg.
  write_bytes(out2 / "photo (2).jpg", "mine");
  reply = json::parse(call_ok("export_photos", export_args({ida, idb}, out2)));
  EXPECT_EQ(reply[1]["exportedFilename"], "photo (3).jpg");
  EXPECT_EQ(read_bytes(out2 / "photo (2).jpg"), "mine");
}

TEST_F(ExportTest, CopyKeepsPermissionsAndExtendedAttributes) {
  REQUIRE_CORPUS();
  auto a = copy_sample("jpeg/olympus-e-p3.jpg", dir("a") / "p.jpg");
  // The attribute is set on the source before the export. Where the file system refuses it there
  // is nothing that could be carried over, so the test is skipped instead of failing. The length 4
  // covers the letters without a terminating null.
  if (::setxattr(a.c_str(), "user.brackenfold.test", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary file system takes no user extended attributes";
  }
  ::chmod(a.c_str(), 0640);
  // The mode is changed before the export so that it differs from what a new file usually gets:
  // with a umask of 022 a fresh copy would have 0644, not 0640.
  int64_t id = add_photo(a);
  auto out = dir("out");
  call_ok("export_photos", export_args({id}, out));
  struct stat info;
  ASSERT_EQ(::stat((out / "p.jpg").c_str(), &info), 0);
  // The mask 07777 drops the file type bits that st_mode also holds and keeps the permission,
  // setuid, setgid and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // getxattr writes the 4 stored bytes and no terminator. The zero-filled buffer supplies it,
  // which makes the conversion to std::string below end in the right place.
  char value[16] = {};
  ASSERT_EQ(::getxattr((out / "p.jpg").c_str(), "user.brackenfold.test", value, sizeof value), 4);
  EXPECT_EQ(std::string(value), "kept");
}

TEST_F(ExportTest, EachStripOptionRemovesItsTagsFromTheCopyOnly) {
  REQUIRE_CORPUS();
  // GPS and Apple maker notes from the camera; credit, keywords and serial numbers added.
  auto photo = copy_sample("jpeg/apple-iphone6plus_orient6_gps.jpg", dir("src") / "iphone.jpg");
  // The same facts are written to several groups: the creator goes into EXIF, XMP and IPTC, the
  // keyword into XMP and IPTC, the body serial number into EXIF and XMP. A strip that cleans one
  // group and forgets another therefore leaves something for the predicates to find.
  write_tags(photo, {"-Copyright=Jo Doe", "-Artist=Jo", "-XMP-dc:Creator=Jo", "-IPTC:By-line=Jo", "-XMP-dc:Subject=dog",
                     "-IPTC:Keywords=dog", "-EXIF:SerialNumber=BODY123", "-EXIF:LensSerialNumber=LENS456",
                     "-XMP-aux:SerialNumber=BODY123"});
  int64_t id = add_photo(photo);
  // Hashed after write_tags, which changes the file. The comparison at the end of the test then
  // covers the exports alone.
  uint64_t original_hash = content_hash(photo);
  auto before = read_tags(photo);

  using Test = std::function<bool(const std::string&, const std::string&)>;
  Test gps = [](const std::string&, const std::string& name) { return name.starts_with("GPS"); };
  Test serial = [](const std::string&, const std::string& name) { return name.ends_with("SerialNumber"); };
  // Looks at the group instead of the tag name, because in these keys the maker notes of this
  // sample appear under the camera maker's name.
  Test maker_notes = [](const std::string& key, const std::string&) { return key.starts_with("Apple:"); };
  Test credit = [](const std::string&, const std::string& name) {
    return name == "Copyright" || name == "Artist" || name == "Creator" || name == "By-line" || name == "Subject" ||
           name == "Keywords";
  };
  // Every predicate has to match the source first, or the checks for removed tags would pass
  // without anything having been removed.
  for (const auto& test : {gps, serial, maker_notes, credit}) ASSERT_TRUE(any_tag(before, test));
  // In each case `gone` and `kept` together hold all four predicates, so removing too much fails
  // just as removing too little does. The last case passes the flags as a JSON array instead of an
  // object, a form the command also accepts.
  struct Case {
    const char* strip;
    std::vector<Test> gone, kept;
  } cases[] = {
      {R"({"gps":true,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})",
       {gps},
       {serial, maker_notes, credit}},
      {R"({"gps":false,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})",
       {serial},
       {gps, maker_notes, credit}},
      {R"({"gps":false,"serialNumbers":false,"makerNotes":true,"keywordsAndCredit":false,"everything":false})",
       {maker_notes},
       {gps, serial, credit}},
      {R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":true,"everything":false})",
       {credit},
       {gps, serial, maker_notes}},
      {R"({"gps":true,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})",
       {gps, serial},
       {maker_notes, credit}},
      // "everything" overrides the other flags, whatever they say.
      {R"([true,false,false,false,true])", {gps, serial, maker_notes, credit}, {}},
  };
  // Each case gets a new folder. In a shared one the second copy would be named "iphone (2).jpg",
  // and reading "iphone.jpg" would show the result of the first case again.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strip);
    auto out = dir("out" + std::to_string(round++));
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, c.strip)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    auto after = read_tags(out / "iphone.jpg");
    for (auto& test : c.gone) EXPECT_FALSE(any_tag(after, test)) << after.dump(1);
    for (auto& test : c.kept) EXPECT_TRUE(any_tag(after, test)) << after.dump(1);
    // The camera make belongs to none of the four narrow options and must survive them. Only the
    // "everything" case has an empty `kept` list, and there the tag is missing and value() falls
    // back to the empty string.
    EXPECT_EQ(after.value("IFD0:Make", ""), std::string(c.kept.empty() ? "" : "Apple"));
  }
  EXPECT_EQ(content_hash(photo), original_hash);
}

TEST_F(ExportTest, SerialNumbersAWildcardMissesAreRemovedByName) {
  REQUIRE_CORPUS();
  // "-*SerialNumber=" leaves Canon's InternalSerialNumber inside the maker notes; named on its
  // own it is emptied. (A serial number that cannot go at all fails the item: see the raw files.)
  auto canon = copy_sample("jpeg/canon-eos-6d_ef35mm.jpg", dir("src") / "canon.jpg");
  // Makes sure the sample has the tag, since an absent tag also reads as an empty string and the
  // check after the export could not tell the difference.
  ASSERT_NE(read_tag(canon, "Canon:InternalSerialNumber"), "");
  int64_t id = add_photo(canon);
  auto out = dir("out");
  auto reply = json::parse(call_ok("export_photos", export_args({id}, out, SERIAL_ONLY)));
  ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
  EXPECT_EQ(read_tag(out / "canon.jpg", "Canon:InternalSerialNumber"), "");
  EXPECT_NE(read_tag(out / "canon.jpg", "Canon:LensModel"), "") << "the rest of the maker notes stays";
  // With the maker notes stripped as well, none is left at all.
  reply = json::parse(call_ok(
      "export_photos",
      export_args(
          {id}, out,
          R"({"gps":false,"serialNumbers":true,"makerNotes":true,"keywordsAndCredit":false,"everything":false})")));
  EXPECT_EQ(reply[0]["ok"], true) << reply.dump();
  // The second export goes into the same folder, where canon.jpg from the first one is still
  // present, hence the counter.
  EXPECT_EQ(reply[0]["exportedFilename"], "canon (2).jpg");
  // ExifTool's JSON has a SourceFile entry beside the requested tags. A size of 1 therefore means
  // that no serial number entry is left, not even an emptied one.
  EXPECT_TRUE(read_tags(out / "canon (2).jpg", {"-*SerialNumber"}).size() == 1);
}

TEST_F(ExportTest, SerialNumbersExifToolBlanksCountAsRemoved) {
  REQUIRE_CORPUS();
  // These maker notes keep their serial-number entries but ExifTool empties their values.
  for (const char* sample : {"jpeg/olympus-e-p3.jpg", "jpeg/nikon-d70_orient6.jpg"}) {
    SCOPED_TRACE(sample);
    auto photo = copy_sample(sample, dir("src") / fs::path(sample).filename());
    // More than the SourceFile entry must come back before the export, or the sample would have no
    // serial number to blank.
    ASSERT_FALSE(read_tags(photo, {"-*SerialNumber"}).size() == 1);
    int64_t id = add_photo(photo);
    auto out = dir(std::string("out-") + fs::path(sample).stem().string());
    auto reply = json::parse(call_ok(
        "export_photos",
        export_args(
            {id}, out,
            R"({"gps":false,"serialNumbers":true,"makerNotes":false,"keywordsAndCredit":false,"everything":false})")));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    auto left = read_tags(out / photo.filename(), {"-*SerialNumber"});
    // Entries besides SourceFile must still exist after the strip. This shows that the tags were
    // blanked and not deleted, and it keeps the loop below from passing with nothing to look at.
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
  // Given an .xmp name with -o, ExifTool writes the photo's metadata to a new sidecar. It shares
  // the photo's base name and folder, which is how the export finds it.
  ASSERT_TRUE(run_exiftool_owned({"-o", sidecar.string(), photo.string()}));
  // The title is written to the sidecar and not to the photo, so finding it in a copy shows that
  // the sidecar was merged.
  write_tags(sidecar, {"-XMP-dc:Title=From the sidecar", "-XMP-dc:Subject=beach"});
  int64_t id = add_photo(photo);
  // The keywords as an import of the sidecar leaves them in the catalog.
  call_ok("set_photo_keywords", R"({"photoId":)" + std::to_string(id) + R"(,"keywords":["beach"]})");
  uint64_t sidecar_hash = content_hash(sidecar);

  auto merged = dir("merged");
  call_ok("export_photos", export_args({id}, merged));
  EXPECT_EQ(read_tag(merged / "p.jpg", "XMP-dc:Title"), "From the sidecar");
  EXPECT_EQ(read_tag(merged / "p.jpg", "XMP-dc:Subject"), "beach");
  // The sidecar is a source like the photo: the export reads it but neither changes it nor puts a
  // copy of it in the output folder.
  EXPECT_EQ(content_hash(sidecar), sidecar_hash);
  EXPECT_FALSE(fs::exists(merged / "p.xmp"));

  // Merged before stripping: stripping keywords also removes the sidecar's.
  auto stripped = dir("stripped");
  call_ok("export_photos",
          export_args(
              {id}, stripped,
              R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":true,"everything":false})"));
  // The title is not covered by the keywords and credit option. Its presence shows that the
  // sidecar was merged into this copy too, so the missing keyword was removed and not merely left
  // out.
  EXPECT_EQ(read_tag(stripped / "p.jpg", "XMP-dc:Title"), "From the sidecar");
  EXPECT_EQ(read_tag(stripped / "p.jpg", "XMP-dc:Subject"), "");

  // The sidecar and the catalog keyword both still exist at this point. In direct mode neither
  // reaches the copy, which has the same content hash as the photo.
  set_write_mode("direct");
  auto direct = dir("direct");
  call_ok("export_photos", export_args({id}, direct));
  EXPECT_EQ(read_tag(direct / "p.jpg", "XMP-dc:Title"), "");
  EXPECT_EQ(content_hash(direct / "p.jpg"), content_hash(photo));
}

TEST_F(ExportTest, FailedItemsLeaveNoFileAndKeepTheirName) {
  REQUIRE_CORPUS();
  auto src = dir("src");
  auto other = dir("other");
  // Not an image: copying works, writing metadata into it does not.
  write_bytes(src / "photo.jpg", "not a picture");
  auto sidecar_source = copy_sample("jpeg/olympus-e-p3.jpg", src / "x.jpg");
  // The sidecar is named photo.xmp to match the broken photo.jpg. Without it no merge would be
  // tried, and with nothing to strip the broken file would simply be copied.
  ASSERT_TRUE(run_exiftool_owned({"-o", (src / "photo.xmp").string(), sidecar_source.string()}));
  int64_t broken = add_photo(src / "photo.jpg");
  int64_t good = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", other / "photo.jpg"));
  // No file of this name is created; the catalog record alone is enough to get an id, and the copy
  // step is where the item fails.
  int64_t gone = add_photo(src / "missing.jpg");

  auto out = dir("out");
  // One call mixes a merge failure, a good photo, an id without a catalog row and a missing file.
  // The call as a whole succeeds, and each failure is reported in the entry of its own item
  // without stopping the items after it.
  auto reply = json::parse(call_ok("export_photos", export_args({broken, good, 999, gone}, out)));
  EXPECT_EQ(reply[0]["ok"], false);
  EXPECT_TRUE(reply[0]["exportedFilename"].is_null());
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("couldn't merge sidecar into export: exiftool failed: "))
      << reply[0];
  // The broken item had already claimed photo.jpg. The name stays claimed after the failure, so
  // the good photo becomes photo (2).jpg although no photo.jpg is left in the folder.
  EXPECT_EQ(reply[1]["exportedFilename"], "photo (2).jpg");
  EXPECT_EQ(reply[2],
            json::parse(R"({"photoId":999,"ok":false,"exportedFilename":null,"error":"Query returned no rows"})"));
  EXPECT_EQ(reply[3]["error"], "couldn't copy file: No such file or directory");
  EXPECT_FALSE(fs::exists(out / "photo.jpg"));

  // Direct mode skips the sidecar merge, so the same broken file now gets as far as the strip step
  // and fails with that step's error instead.
  set_write_mode("direct");
  auto out2 = dir("out2");
  reply = json::parse(call_ok(
      "export_photos",
      export_args(
          {broken}, out2,
          R"({"gps":true,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})")));
  EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with("couldn't strip metadata: exiftool failed: ")) << reply;
  // The whole folder is checked, not one name, so a leftover working file would be noticed too.
  EXPECT_TRUE(fs::is_empty(out2));
}

TEST_F(ExportTest, DestinationAndArgumentErrors) {
  auto file = work->path() / "file.txt";
  write_bytes(file, "x");
  // A bad destination fails the entire call instead of producing an error for each photo. A path
  // that exists but is a regular file gets the same message as one that does not exist.
  EXPECT_EQ(call_err("export_photos", export_args({1}, work->path() / "nowhere")), "Destination folder doesn't exist");
  EXPECT_EQ(call_err("export_photos", export_args({1}, file)), "Destination folder doesn't exist");
  // An empty list of ids is not an error: the reply is an empty array.
  EXPECT_EQ(call_ok("export_photos", export_args({}, work->path())), "[]");
  // The list of ids is empty here as well, yet the call fails. The shape of the arguments is
  // checked even when there is nothing to export.
  EXPECT_EQ(call_err("export_photos", export_args({}, work->path(), R"({"gps":true})")),
            "invalid args `strip` for command `export_photos`: missing field `serialNumbers`");
  EXPECT_EQ(call_err("export_photos", export_args({}, work->path(), R"("all")")),
            "invalid args `strip` for command `export_photos`: invalid type: string \"all\", expected struct "
            "StripOptionsInput");
}

namespace {

// Every tag of a file as "Family0:Family1:Tag" -> value (two parts when both families agree).
json read_tags_by_family(const fs::path& file) {
  // -a also lists duplicate tags that ExifTool would otherwise hide, so a value that survives in a
  // second group is seen. -struct keeps XMP structures whole: a field written as LocationShownCity
  // comes back inside LocationShown, the name the predicates below look for.
  auto out = read_exiftool_output({"-j", "-G0:1", "-a", "-struct", file.string()});
  if (!out) return json::object();
  // With exceptions turned off, bad JSON gives a discarded value that is not an array. A failed
  // read therefore ends as an empty object and not as a throw, and a caller looking for leftovers
  // should check for SourceFile first to know that the file was read.
  auto parsed = json::parse(*out, nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed[0] : json::object();
}

// ExifTool may blank a tag that it cannot delete, so a string of nothing but white space counts as
// no value. Other JSON types count as a value unless null, which includes the number 0 and false.
bool has_value(const json& v) {
  if (v.is_string()) return !std::string(trim(v.get<std::string>())).empty();
  return !v.is_null();
}

// The tags with a value that `predicate(family0, family1, name)` picks.
std::vector<std::string> tags_where(const json& tags, auto predicate) {
  std::vector<std::string> found;
  for (const auto& [key, value] : tags.items()) {
    // Splits the key at its first two colons. In "EXIF:IFD0:Make" they are at 4 and 9, which gives
    // "EXIF", "IFD0" and "Make". With a single colon the one group serves as both families, and a
    // key without a colon, such as SourceFile, is skipped.
    size_t a = key.find(':');
    if (a == std::string::npos) continue;
    size_t b = key.find(':', a + 1);
    std::string f0 = key.substr(0, a);
    std::string f1 = b == std::string::npos ? f0 : key.substr(a + 1, b - a - 1);
    std::string name = key.substr((b == std::string::npos ? a : b) + 1);
    // Composite values are worked out by ExifTool from other tags, so counting them would report
    // the same leftover twice. The File and ExifTool groups are passed over as well.
    if (f0 == "Composite" || f0 == "File" || f0 == "ExifTool") continue;
    if (has_value(value) && predicate(f0, f1, name)) found.push_back(key);
  }
  return found;
}

bool is_gps_or_place(const std::string&, const std::string& f1, const std::string& name) {
  // These names are plain words, so they count as a place only in XMP and IPTC groups: City in
  // XMP-photoshop matches, City in IFD0 does not. A name that starts with GPS matches in whatever
  // group it appears.
  static const std::set<std::string> places = {"City",
                                               "State",
                                               "Country",
                                               "Location",
                                               "CountryCode",
                                               "Sub-location",
                                               "Province-State",
                                               "Country-PrimaryLocationName",
                                               "LocationCreated",
                                               "LocationShown"};
  return name.starts_with("GPS") || ((f1.starts_with("XMP") || f1.starts_with("IPTC")) && places.contains(name));
}
// Matching the ending also covers longer names such as LensSerialNumber and InternalSerialNumber.
bool is_serial(const std::string&, const std::string&, const std::string& name) {
  return name.ends_with("SerialNumber");
}
// Family 0 is MakerNotes whichever company made the camera, while family 1 carries the maker's
// name. Testing family 0 saves a list of makers.
bool is_maker_note(const std::string& f0, const std::string&, const std::string&) { return f0 == "MakerNotes"; }
bool is_credit(const std::string&, const std::string& f1, const std::string& name) {
  static const std::set<std::string> names = {
      "Copyright", "Artist", "Creator", "By-line",         "Subject",
      "Keywords",  "Rights", "Credit",  "CopyrightNotice", "HierarchicalSubject"};
  // In the XMP-pdf group only Keywords counts as credit; other names from the list above, such as
  // Creator, are ignored there.
  if (f1 == "XMP-pdf") return name == "Keywords";
  return names.contains(name);
}

}  // namespace

// Each row expects one of two outcomes. Either the copy exists and the `gone` predicates find
// nothing in it, or the item fails with the given start of an error and the output folder is
// empty. Rows with an error have an empty `gone` list, since there is no copy to read.
TEST_F(ExportTest, TiffBasedFilesAreStrippedOrFailWithWhatRemains) {
  REQUIRE_CORPUS();
  // Credit, place and GPS added where ExifTool can write them; the NEF sample cannot be written.
  const std::vector<std::string> added = {
      "-Artist=Jo",        "-Copyright=Jo Doe", "-XMP-dc:Rights=Jo Doe", "-XMP-photoshop:City=Oslo",
      "-GPSLatitude=59.9", "-GPSLatitudeRef=N", "-GPSLongitude=10.7",    "-GPSLongitudeRef=E"};
  using Test = bool (*)(const std::string&, const std::string&, const std::string&);
  struct Case {
    const char* sample;
    bool writable;
    const char* strip;
    std::vector<Test> gone;
    // Empty: the copy is expected; else the start of the item's error.
    std::string error;
  } cases[] = {
      {"raw/canon-eos-30d.cr2", true, GPS_ONLY, {is_gps_or_place}, ""},
      {"raw/canon-eos-30d.cr2", true, CREDIT_ONLY, {is_credit}, ""},
      // Canon's body serial number is a fixed numeric maker-note entry: it can be neither
      // deleted nor emptied, unlike its internal serial number.
      {"raw/canon-eos-30d.cr2",
       true,
       SERIAL_ONLY,
       {},
       "couldn't strip metadata: the camera's maker notes keep Canon:SerialNumber; maker notes cannot be removed "
       "from raw files"},
      {"raw/canon-eos-30d.cr2",
       true,
       MAKER_NOTES_ONLY,
       {},
       "couldn't strip metadata: maker notes that cannot be removed remain: Canon:"},
      {"raw/canon-eos-30d.cr2",
       true,
       EVERYTHING,
       {},
       "couldn't strip metadata: the camera's maker notes keep Canon:SerialNumber; maker notes cannot be removed "
       "from raw files; maker notes that cannot be removed remain: Canon:"},
      {"raw/panasonic-dmc-lx3_stripped.rw2", true, SERIAL_ONLY, {is_serial}, ""},
      {"raw/panasonic-dmc-lx3_stripped.rw2",
       true,
       MAKER_NOTES_ONLY,
       {},
       "couldn't strip metadata: maker notes that cannot be removed remain: Panasonic:"},
      {"raw/panasonic-dmc-lx3_stripped.rw2",
       true,
       EVERYTHING,
       {is_gps_or_place, is_serial, is_maker_note, is_credit},
       ""},
      {"tiff/sony-dsc-s600.tif", true, EVERYTHING, {is_gps_or_place, is_serial, is_maker_note, is_credit}, ""},
      {"tiff/sony-dsc-s600.tif", true, CREDIT_ONLY, {is_credit}, ""},
      {"raw/nikon-d70_stripped.nef", false, EVERYTHING, {}, "couldn't strip metadata: exiftool failed: "},
      {"raw/nikon-d70_stripped.nef", false, MAKER_NOTES_ONLY, {}, "couldn't strip metadata: exiftool failed: "},
  };
  std::map<std::string, int64_t> ids;
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.strip);
    // Several rows use the same sample. It is copied, tagged and added to the catalog once, and
    // later rows reuse its id; the exports do not change the source, so the order of the rows does
    // not matter.
    if (!ids.contains(c.sample)) {
      auto photo = copy_sample(c.sample, dir("src") / fs::path(c.sample).filename());
      if (c.writable) write_tags(photo, added);
      ids[c.sample] = add_photo(photo);
    }
    // A folder for each row keeps the copy's name free of a counter, and the check for an empty
    // folder relies on no earlier row having left a copy there.
    auto out = dir("out" + std::to_string(round++));
    auto reply = json::parse(call_ok("export_photos", export_args({ids[c.sample]}, out, c.strip)));
    fs::path copy = out / fs::path(c.sample).filename();
    if (c.error.empty()) {
      ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
      auto tags = read_tags_by_family(copy);
      // A failed read returns an empty object, in which every `gone` check would succeed.
      // SourceFile proves that the copy was really read.
      ASSERT_TRUE(tags.contains("SourceFile"));
      for (auto test : c.gone) EXPECT_EQ(tags_where(tags, test), std::vector<std::string>()) << tags.dump(1);
    } else {
      EXPECT_EQ(reply[0]["ok"], false);
      EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with(c.error)) << reply[0]["error"];
      EXPECT_TRUE(fs::is_empty(out)) << "a copy that keeps what it should not is deleted";
    }
  }
}

TEST_F(ExportTest, XmpAndIptcFormsGoWithTheirOption) {
  REQUIRE_CORPUS();
  auto photo = copy_sample("jpeg/apple-iphone6plus_orient6_gps.jpg", dir("src") / "iphone.jpg");
  write_tags(photo,
             {"-XMP-dc:Rights=(c) Jo Doe", "-XMP-xmpRights:Marked=True", "-XMP-photoshop:Credit=Jo Doe",
              "-IPTC:CopyrightNotice=(c) Jo Doe", "-IPTC:Credit=Jo Doe", "-IPTC:By-lineTitle=Photographer",
              "-XMP-iptcCore:CreatorWorkEmail=jo@example.org", "-XMP-lr:HierarchicalSubject=animals|dog",
              "-XMP-pdf:Keywords=dog", "-XMP-photoshop:City=Oslo", "-XMP-photoshop:State=Oslo",
              "-XMP-photoshop:Country=Norway", "-XMP-iptcCore:Location=Aker Brygge", "-IPTC:City=Oslo",
              "-IPTC:Sub-location=Aker Brygge", "-IPTC:Province-State=Oslo", "-IPTC:Country-PrimaryLocationName=Norway",
              "-XMP-iptcExt:LocationShownCity=Oslo", "-XMP-dc:Title=Harbour"});
  int64_t id = add_photo(photo);
  auto before = read_tags_by_family(photo);
  // The write above adds nine place entries: four in plain XMP, four in IPTC and one LocationShown
  // structure. The sample's own GPS tags bring the count to ten or more, so a place tag that was
  // not written is likely to be noticed here.
  ASSERT_GE(tags_where(before, is_gps_or_place).size(), 10u);
  // Extends is_credit by three names written above. The creator's e-mail address is read back
  // inside the CreatorContactInfo structure because the reader uses -struct.
  auto is_other_credit = [](const std::string& f0, const std::string& f1, const std::string& name) {
    return is_credit(f0, f1, name) || name == "Marked" || name == "By-lineTitle" || name == "CreatorContactInfo";
  };
  // Nine credit entries are written above, five in XMP groups besides the contact structure and
  // three in IPTC. The threshold matches that number.
  ASSERT_GE(tags_where(before, is_other_credit).size(), 9u);

  // Both flags are compared for equality with the result, so false is a demand too: tags of an
  // option that is off must still be there.
  struct Case {
    const char* strip;
    bool place_gone, credit_gone;
  } cases[] = {{GPS_ONLY, true, false},
               {CREDIT_ONLY, false, true},
               {R"({"gps":true,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":true,"everything":false})",
                true, true}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strip);
    auto out = dir("out" + std::to_string(round++));
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, c.strip)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    auto after = read_tags_by_family(out / "iphone.jpg");
    EXPECT_EQ(tags_where(after, is_gps_or_place).empty(), c.place_gone) << after.dump(1);
    EXPECT_EQ(tags_where(after, is_other_credit).empty(), c.credit_gone) << after.dump(1);
    // What no option names stays.
    EXPECT_EQ(after.value("XMP:XMP-dc:Title", ""), "Harbour");
    EXPECT_EQ(after.value("EXIF:IFD0:Make", ""), "Apple");
  }
}

TEST_F(ExportTest, SidecarModeCopiesCarryTheCatalogValuesWhereADirectSaveWritesThem) {
  REQUIRE_CORPUS();
  auto photo = copy_sample("jpeg/olympus-e-p3.jpg", dir("src") / "p.jpg");
  write_tags(photo, {"-EXIF:Artist=Camera Owner"});
  int64_t saved = add_photo(photo);
  // Values are sent as strings even for the numeric coordinates, and the edit changes the catalog;
  // the photo itself is left for a later save or export.
  auto edit = [&](int64_t id, const char* field, const char* value) {
    call_ok("edit_photo_field", json({{"photoId", id}, {"field", field}, {"value", value}}).dump());
  };
  edit(saved, "artist", "Ann Example");
  edit(saved, "gpsLat", "-33.8568");
  edit(saved, "gpsLon", "151.2153");
  call_ok("set_photo_keywords", json({{"photoId", saved}, {"keywords", {"harbour"}}}).dump());
  // In sidecar mode a save writes p.xmp beside the photo. The copy must therefore take its new
  // artist from the sidecar or the catalog, because the photo still holds the old one.
  call_ok("save_photos", json({{"photoIds", {saved}}}).dump());
  ASSERT_TRUE(fs::exists(dir("src") / "p.xmp"));
  ASSERT_EQ(read_tag(photo, "EXIF:Artist"), "Camera Owner") << "sidecar mode leaves the photo alone";
  // An edit not saved yet is the catalog's value as well.
  auto unsaved_photo = copy_sample("jpeg/olympus-e-p3.jpg", dir("other") / "q.jpg");
  write_tags(unsaved_photo, {"-EXIF:Artist=Camera Owner"});
  int64_t unsaved = add_photo(unsaved_photo);
  // This photo is edited but not passed to save_photos, so the new artist reaches the copy from
  // the catalog alone.
  edit(unsaved, "artist", "Ben Example");

  auto out = dir("out");
  auto reply = json::parse(call_ok("export_photos", export_args({saved, unsaved}, out)));
  ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
  ASSERT_EQ(reply[1]["ok"], true) << reply.dump();
  auto copy = read_tags_by_family(out / "p.jpg");
  EXPECT_EQ(copy.value("EXIF:IFD0:Artist", ""), "Ann Example") << copy.dump(1);
  // The expected text is also the default, so the XMP form of the artist may be absent. If it is
  // present it must agree with the EXIF value instead of contradicting it.
  EXPECT_EQ(copy.value("XMP:XMP-tiff:Artist", "Ann Example"), "Ann Example");
  // EXIF stores a coordinate without a sign and its hemisphere in a separate tag. The edit to
  // -33.8568 must become 33.8568 with South, while the positive longitude gets East. The # at the
  // end of the tag name below asks ExifTool for the plain number instead of degrees and minutes.
  EXPECT_EQ(copy.value("EXIF:GPS:GPSLatitudeRef", ""), "South");
  EXPECT_EQ(copy.value("EXIF:GPS:GPSLongitudeRef", ""), "East");
  EXPECT_EQ(read_tag(out / "p.jpg", "EXIF:GPSLatitude#"), "33.8568");
  EXPECT_EQ(read_tag(out / "p.jpg", "XMP-dc:Subject"), "harbour");
  EXPECT_EQ(read_tag(out / "q.jpg", "EXIF:Artist"), "Ben Example");
  // No backup of the copy is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  EXPECT_EQ(read_tag(photo, "EXIF:Artist"), "Camera Owner");
}

// What the export dialog tells the user about unsaved edits rests on this: a sidecar-mode copy
// carries them, a direct-mode copy is the file as saved.
TEST_F(ExportTest, UnsavedEditsReachTheCopyOnlyInSidecarMode) {
  REQUIRE_CORPUS();
  struct Case {
    const char* mode;
    const char* artist;
    const char* keyword;
  };
  for (const Case& c : {Case{"sidecar", "Ann Example", "harbour"}, Case{"direct", "Camera Owner", ""}}) {
    SCOPED_TRACE(c.mode);
    // Set before the photo is added and edited, so the whole sequence runs in the mode under test.
    // Each mode also has its own source and output folders, which keeps the two rounds apart.
    set_write_mode(c.mode);
    auto photo = copy_sample("jpeg/olympus-e-p3.jpg", dir(std::string("src-") + c.mode) / "p.jpg");
    write_tags(photo, {"-EXIF:Artist=Camera Owner"});
    int64_t id = add_photo(photo);
    // Neither this edit nor the keywords are followed by save_photos, so both are still unsaved
    // when the export runs.
    call_ok("edit_photo_field", json({{"photoId", id}, {"field", "artist"}, {"value", "Ann Example"}}).dump());
    call_ok("set_photo_keywords", json({{"photoId", id}, {"keywords", {"harbour"}}}).dump());
    auto out = dir(std::string("out-") + c.mode);
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    EXPECT_EQ(read_tag(out / "p.jpg", "EXIF:Artist"), c.artist);
    EXPECT_EQ(read_tag(out / "p.jpg", "XMP-dc:Subject"), c.keyword);
    EXPECT_EQ(read_tag(photo, "EXIF:Artist"), "Camera Owner");
  }
}

TEST_F(ExportTest, WorkingFilesOfEndedExportsAreRemovedByTheNextOne) {
  REQUIRE_CORPUS();
  int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", dir("src") / "p.jpg"));
  auto out = dir("out");
  // Left by a process that is gone (an id above any pid limit), by this one, and a user's file
  // that only looks alike.
  write_bytes(out / ".brackenfold-export-2147483646-0.jpg", "half a copy");
  // ExifTool adds _exiftool_tmp to the name of the file it is writing. A run that was cut short
  // can leave this second file beside the working copy, and both have to go.
  write_bytes(out / ".brackenfold-export-2147483646-0.jpg_exiftool_tmp", "exiftool's half");
  // The number in this name is the pid of the running test itself, yet the file is expected to be
  // removed. A live pid in the name is not enough to protect a file.
  write_bytes(out / (".brackenfold-export-" + std::to_string(::getpid()) + "-9.jpg"), "mine, from before");
  write_bytes(out / ".brackenfold-export-notes.txt", "a user's file");
  // The pid of a running process, with another start time: the process that wrote it is gone
  // and a later one has its pid.
  pid_t live = -1;
  // posix_spawnp takes pointers to non-const char, hence the casts, and the list must end in a
  // null pointer. The minute of sleep is meant to outlast the export; the guard below ends it
  // sooner.
  char* sleep_argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
  ASSERT_EQ(posix_spawnp(&live, "sleep", nullptr, nullptr, sleep_argv, environ), 0);
  // Ends the child when the test returns, also through a failed ASSERT. Without waitpid the killed
  // child would remain as a zombie. The guard is built only after the spawn has been checked: with
  // pid still at -1, kill would signal every process the user may signal.
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{live};
  // The name holds the child's real pid followed by 1 as the start time, which does not match the
  // child's own, so the file must count as left over.
  write_bytes(out / (".brackenfold-export-" + std::to_string(live) + "-1-0.jpg"), "an earlier boot's half");
  auto name = export_working_name("IMG_1.CR2");
  // The closing hyphen is part of the check: without it, pid 12 would also match a name made for
  // pid 123.
  EXPECT_TRUE(name.starts_with(".brackenfold-export-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".CR2")) << "ExifTool tells raw formats apart by the extension";

  auto reply = json::parse(call_ok("export_photos", export_args({id}, out, GPS_ONLY)));
  ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.insert(e.path().filename().string());
  // The exact set is compared. It shows that the leftovers are gone, that the user's file survived
  // and that this export left no working file of its own.
  EXPECT_EQ(left, (std::set<std::string>{"p.jpg", ".brackenfold-export-notes.txt"}));
}

namespace {

// Every tag of a copy as "Family0:Family1:Name" (unknown tags too), as `exiftool -a -G0:1 -u` reads it.
json read_every_tag(const fs::path& file) {
  // Differs from read_tags_by_family by -u, which also lists tags ExifTool does not know, under
  // names made from their numeric id. A strip could otherwise leave such entries without the test
  // noticing.
  auto out = read_exiftool_output({"-j", "-G0:1", "-a", "-u", "-struct", file.string()});
  if (!out) return json::object();
  auto parsed = json::parse(*out, nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed[0] : json::object();
}

// The whole read-back as text, values and all, to look for a value in any group of the file's
// own (not the groups that describe the file on disk).
std::string read_back_text(const fs::path& file) {
  // -s prints tag names instead of descriptions, so a test can search for names as well as values.
  // Leaving out the System group matters for that: its FileModifyDate would match a search for
  // ModifyDate in any file on disk.
  auto out =
      read_exiftool_output({"-a", "-G1", "-s", "-u", "--System:all", "--File:all", "--ExifTool:all", file.string()});
  return out ? *out : std::string();
}

bool is_place_name(const std::string& name) {
  static const std::set<std::string> places = {"City",     "State",       "Province",    "Province-State",
                                               "Country",  "CountryCode", "Sublocation", "Sub-location",
                                               "Landmark", "Municipality"};
  // Checked first, because these names contain "Location" and would match below. SubjectLocation,
  // for example, is a point within the picture and not a place on the map.
  static const std::set<std::string> not_places = {"WorldTimeLocation", "SubjectLocation", "FocusLocation"};
  if (not_places.contains(name)) return false;
  // Wider than is_gps_or_place: it matches parts of a name and ignores the group, so a location in
  // a maker's own block or in an unusual XMP schema is found too.
  return name.starts_with("GPS") || name.find("Latitude") != std::string::npos ||
         name.find("Longitude") != std::string::npos || name.find("Location") != std::string::npos ||
         places.contains(name);
}

}  // namespace

TEST_F(ExportTest, EverythingLeavesOnlyWhatDecodesTheImage) {
  REQUIRE_CORPUS();
  // The baseline image structure any TIFF decoder reads; raw decoders also find the camera by
  // its make and model and read the sensor's layout and levels from the format's raw table.
  const std::set<std::string> structure = {"SubfileType",       "ImageWidth",          "ImageHeight",
                                           "BitsPerSample",     "Compression",         "PhotometricInterpretation",
                                           "StripOffsets",      "Orientation",         "SamplesPerPixel",
                                           "RowsPerStrip",      "StripByteCounts",     "XResolution",
                                           "YResolution",       "PlanarConfiguration", "ResolutionUnit",
                                           "Predictor",         "SampleFormat",        "ColorMap",
                                           "TileWidth",         "TileLength",          "TileOffsets",
                                           "TileByteCounts",    "JpgFromRaw",          "PreviewImage",
                                           "PreviewImageStart", "PreviewImageLength"};
  const std::set<std::string> raw_decoding = {"Make",
                                              "Model",
                                              "PanasonicRawVersion",
                                              "SensorWidth",
                                              "SensorHeight",
                                              "SensorTopBorder",
                                              "SensorLeftBorder",
                                              "SensorBottomBorder",
                                              "SensorRightBorder",
                                              "CFAPattern",
                                              "LinearityLimitRed",
                                              "LinearityLimitGreen",
                                              "LinearityLimitBlue",
                                              "HighISOMultiplierRed",
                                              "HighISOMultiplierGreen",
                                              "HighISOMultiplierBlue",
                                              "NoiseReductionParams",
                                              "BlackLevelRed",
                                              "BlackLevelGreen",
                                              "BlackLevelBlue",
                                              "WBRedLevel",
                                              "WBGreenLevel",
                                              "WBBlueLevel",
                                              "RawFormat",
                                              "RawDataOffset"};
  // `raw` also permits the names in raw_decoding. `kept` lists tags that must still be there,
  // which guards against stripping too much and against a failed read, whose empty object would
  // satisfy the loop over the tags.
  struct Case {
    const char* sample;
    bool raw;
    std::vector<std::string> kept;
  } cases[] = {
      {"tiff/sony-dsc-s600.tif", false, {"EXIF:IFD0:ImageWidth", "EXIF:IFD0:StripOffsets"}},
      {"raw/panasonic-dmc-lx3_stripped.rw2", true, {"EXIF:IFD0:Make", "EXIF:IFD0:Model", "EXIF:IFD0:SensorWidth"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    auto photo = copy_sample(c.sample, dir("src") / fs::path(c.sample).filename());
    // Plants text that the searches below can recognise, in tags that are not part of the image
    // structure.
    write_tags(photo, {"-IFD0:ImageDescription=home of Jane at 12 Privet Drive", "-IFD0:Software=Editor 1.0",
                       "-IFD0:Artist=Jane"});
    ASSERT_NE(read_tag(photo, "IFD0:ImageDescription"), "");
    int64_t id = add_photo(photo);
    auto out = dir(std::string("out-") + fs::path(c.sample).extension().string().substr(1));
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, EVERYTHING)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    fs::path copy = out / photo.filename();
    auto tags = read_every_tag(copy);
    for (const auto& [key, value] : tags.items()) {
      if (key == "SourceFile" || key.starts_with("File:") || key.starts_with("ExifTool:") ||
          key.starts_with("Composite:") || key.starts_with("ICC_Profile")) {
        continue;
      }
      // Cutting at the last colon gives the tag name for keys with one group as well as for keys
      // with two.
      std::string name = key.substr(key.rfind(':') + 1);
      bool allowed =
          structure.contains(name) || (c.raw && (raw_decoding.contains(name) || key.starts_with("PanasonicRaw") ||
                                                 name.starts_with("PanasonicRaw_0x")));
      // A name outside the lists is tolerated if its value is blank, since a tag that was emptied
      // no longer tells anything.
      EXPECT_TRUE(allowed || !has_value(value)) << key << " = " << value.dump();
    }
    for (const auto& key : c.kept) EXPECT_TRUE(tags.contains(key)) << key << "\n" << tags.dump(1);
    // The text search complements the loop above. It also covers the Composite and ICC_Profile
    // groups, which the loop passes over, and it looks for planted values and for tag names such
    // as ExposureTime.
    std::string text = read_back_text(copy);
    for (const char* gone :
         {"Privet Drive", "Editor 1.0", "Jane", "DateTimeOriginal", "ExposureTime", "FNumber", "ModifyDate"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
    }
    // The copy still shows its picture.
    Status thumbnail = render_thumbnail(copy, out / "thumbnail.jpg", 1);
    EXPECT_TRUE(thumbnail) << thumbnail.error();
    // The raw copy is judged by its thumbnail alone. The TIFF must also open in ImageMagick and
    // report 282 by 212 pixels.
    if (!c.raw) {
      auto decoded = run_process("identify", {"-format", "%w %h", copy.string()});
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_TRUE(decoded->success()) << decoded->standard_error;
      EXPECT_EQ(decoded->standard_output, "282 212");
    }
  }
}

TEST_F(ExportTest, EverythingKeepsWhatOtherFormatsDecodeFrom) {
  REQUIRE_CORPUS();
  auto src = dir("src");
  auto png = copy_sample("png/exif-chunk.png", src / "p.png");
  auto psd = src / "layers.psd";
  // The PSD is generated with ImageMagick instead of being copied from the samples.
  auto made = run_process("convert", {"-size", "16x16", "xc:red", psd.string()});
  ASSERT_TRUE(made && made->success());
  auto heic = copy_sample("heif/apple-iphone-xr_orient6_gps.heic", src / "h.heic");
  for (const auto& photo : {png, psd, heic}) {
    SCOPED_TRACE(photo.filename().string());
    // One tag goes into EXIF and one into XMP, so the strip has to clean both in each of the three
    // formats.
    write_tags(photo, {"-EXIF:Artist=Jane", "-XMP-dc:Title=Privet Drive"});
    int64_t id = add_photo(photo);
    auto out = dir("out-" + photo.extension().string().substr(1));
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, EVERYTHING)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    std::string text = read_back_text(out / photo.filename());
    EXPECT_EQ(text.find("Jane"), std::string::npos) << text;
    EXPECT_EQ(text.find("Privet"), std::string::npos) << text;
    // The copy still decodes: HEIF through the thumbnail, the others in ImageMagick.
    if (photo == heic) {
      Status thumbnail = render_thumbnail(out / photo.filename(), out / "thumbnail.jpg", 1);
      EXPECT_TRUE(thumbnail) << thumbnail.error();
    } else {
      // What matters is that ImageMagick can read the file; the printed width is not compared.
      auto decoded = run_process("identify", {"-format", "%w ", (out / photo.filename()).string()});
      ASSERT_TRUE(decoded);
      EXPECT_TRUE(decoded->success()) << decoded->standard_error;
    }
  }
}

TEST_F(ExportTest, GpsAndLocationGoFromEveryGroup) {
  REQUIRE_CORPUS();
  struct Case {
    const char* sample;
    std::vector<std::string> places;  // values that name the place, in one group or another
  } cases[] = {
      // Darwin Core's location in XMP, with coordinates and municipality.
      {"jpeg/iptc-xmp-digest-mismatch.jpg", {"Holzminden", "-41.0983423", "Indian Ocean", "Antarctica"}},
      // A location in Ricoh's APP5 block and in a JSON box of JUMBF.
      {"jpeg/fujifilm-finepix2400zoom_all-metadata.jpg", {"Salem, Oregon", "Roundabout", "Kingston"}},
      {"jpeg/canon-powershot-s5is_gps.jpg", {"116 deg 51"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    auto photo = copy_sample(c.sample, dir("src") / fs::path(c.sample).filename());
    std::string before = read_back_text(photo);
    // Each value must be found in the source first, so that its absence from the copy later means
    // something.
    for (const auto& place : c.places) ASSERT_NE(before.find(place), std::string::npos) << place;
    int64_t id = add_photo(photo);
    auto out = dir(std::string("out-") + fs::path(c.sample).stem().string());
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, GPS_ONLY)));
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    fs::path copy = out / photo.filename();
    std::string after = read_back_text(copy);
    for (const auto& place : c.places) EXPECT_EQ(after.find(place), std::string::npos) << place << "\n" << after;
    // Held in a variable: a range over items() of a temporary would outlive it.
    json tags = read_every_tag(copy);
    // The search above finds known values under whatever name they are stored. This loop does the
    // reverse and reports a value of whatever content under a name that suggests a place. Blank
    // values pass, and Composite entries are skipped because they are derived from other tags.
    for (const auto& [key, value] : tags.items()) {
      if (key.starts_with("Composite:") || key.starts_with("File:")) continue;
      std::string name = key.substr(key.rfind(':') + 1);
      EXPECT_FALSE(is_place_name(name) && has_value(value)) << key << " = " << value.dump();
    }
    EXPECT_EQ(read_tag(copy, "IFD0:Make"), read_tag(photo, "IFD0:Make")) << "what no option names stays";
  }
}

TEST_F(ExportTest, CreditAlsoRemovesCaptionWritersAndPeopleShown) {
  REQUIRE_CORPUS();
  auto photo = copy_sample("jpeg/olympus-e-p3.jpg", dir("src") / "p.jpg");
  // The names of people are spread over XMP and IPTC, and one sits inside a structure, written in
  // ExifTool's brace syntax. The title is the control: it names nobody and must survive.
  write_tags(photo,
             {"-XMP-photoshop:CaptionWriter=Cora Writer", "-IPTC:Writer-Editor=Cora Writer",
              "-XMP-iptcExt:PersonInImage=Pia Shown", "-XMP-iptcExt:PersonInImageWDetails={PersonName=Pete Shown}",
              "-IPTC:Contact=Carl Contact", "-XMP-dc:Title=Harbour"});
  std::string before = read_back_text(photo);
  for (const char* name : {"Cora Writer", "Pia Shown", "Pete Shown", "Carl Contact"}) {
    ASSERT_NE(before.find(name), std::string::npos) << name;
  }
  int64_t id = add_photo(photo);
  auto out = dir("out");
  auto reply = json::parse(call_ok("export_photos", export_args({id}, out, CREDIT_ONLY)));
  ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
  std::string after = read_back_text(out / "p.jpg");
  for (const char* name : {"Cora Writer", "Pia Shown", "Pete Shown", "Carl Contact"}) {
    EXPECT_EQ(after.find(name), std::string::npos) << name << "\n" << after;
  }
  EXPECT_EQ(read_tag(out / "p.jpg", "XMP-dc:Title"), "Harbour");
}

// Stripping serial numbers alone may fail when the maker notes hold one that cannot be blanked,
// and the message must then tell the user what to do. Adding the maker notes option is the remedy,
// except where the maker notes themselves cannot be removed.
TEST_F(ExportTest, SerialNumbersKeptByMakerNotesFailWithAReasonToActOn) {
  REQUIRE_CORPUS();
  constexpr const char* SERIAL_AND_MAKER_NOTES =
      R"({"gps":false,"serialNumbers":true,"makerNotes":true,"keywordsAndCredit":false,"everything":false})";
  struct Case {
    const char* sample;
    bool maker_notes_removable;
  } cases[] = {{"jpeg/sony-ilce-6000_mpf-preview.jpg", true},
               {"jpeg/pentax-ist-dl_preview.jpg", true},
               {"jpeg/fujifilm-finepix-s2pro.jpg", true},
               // Qualcomm's maker notes sit in a segment of their own that ExifTool keeps.
               {"jpeg/fujifilm-finepix2400zoom_all-metadata.jpg", false},
               {"jpeg/canon-eos-6d_ef35mm.jpg", true},
               {"jpeg/nikon-d70_orient6.jpg", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    auto photo = copy_sample(c.sample, dir("src") / fs::path(c.sample).filename());
    int64_t id = add_photo(photo);
    auto out = dir(std::string("out-") + fs::path(c.sample).stem().string());
    auto reply = json::parse(call_ok("export_photos", export_args({id}, out, SERIAL_ONLY)));
    // Both outcomes are accepted for this first export, as samples differ. A failure, though, must
    // carry the full advice and leave the folder empty.
    if (reply[0]["ok"] == false) {
      std::string error = reply[0]["error"];
      EXPECT_TRUE(error.starts_with("couldn't strip metadata: the camera's maker notes keep ")) << error;
      // The ending depends on how many tags the message names: "it" for one, "them" for several.
      EXPECT_TRUE(error.ends_with("; strip maker notes too to remove it") ||
                  error.ends_with("; strip maker notes too to remove them"))
          << error;
      EXPECT_TRUE(fs::is_empty(out));
    }
    reply = json::parse(call_ok("export_photos", export_args({id}, out, SERIAL_AND_MAKER_NOTES)));
    if (!c.maker_notes_removable) {
      EXPECT_TRUE(reply[0]["error"].get<std::string>().starts_with(
          "couldn't strip metadata: maker notes that cannot be removed remain: Qualcomm:"))
          << reply.dump();
      continue;
    }
    // With the maker notes gone, so is every serial number.
    ASSERT_EQ(reply[0]["ok"], true) << reply.dump();
    json tags = read_every_tag(out / photo.filename());
    for (const auto& [key, value] : tags.items()) {
      if (key.ends_with("SerialNumber")) {
        EXPECT_FALSE(has_value(value)) << key << " = " << value.dump();
      }
    }
  }
  // The loop tolerates success, so this fixed example pins down one exact message. A single tag
  // remains, hence "to remove it".
  auto sony = copy_sample("jpeg/sony-ilce-6000_mpf-preview.jpg", dir("sony") / "a6000.jpg");
  auto reply = json::parse(call_ok("export_photos", export_args({add_photo(sony)}, dir("out-sony"), SERIAL_ONLY)));
  EXPECT_EQ(reply[0]["error"],
            "couldn't strip metadata: the camera's maker notes keep Sony:InternalSerialNumber; strip maker notes too "
            "to remove it");
  // A raw file's maker notes cannot go at all.
  auto cr2 = copy_sample("raw/canon-eos-30d.cr2", dir("raw") / "30d.cr2");
  // For a raw file the advice to strip maker notes too would lead nowhere, so the message says
  // instead that they cannot be removed.
  reply = json::parse(call_ok("export_photos", export_args({add_photo(cr2)}, dir("out-raw"), SERIAL_ONLY)));
  EXPECT_EQ(reply[0]["error"],
            "couldn't strip metadata: the camera's maker notes keep Canon:SerialNumber; maker notes cannot be "
            "removed from raw files");
}

TEST_F(ExportTest, ReasonsCarryNoWorkingNamesPrefixesOrLocaleNoise) {
  REQUIRE_CORPUS();
  // A locale that is not installed: perl complains about it unless ExifTool is run in another.
  const char* before = std::getenv("LC_ALL");
  // The value is copied because setenv may invalidate the pointer that getenv returned. After
  // that, `before` is used only to tell an unset variable from a set one.
  std::string saved = before ? before : "";
  ::setenv("LC_ALL", "xx_YY.UTF-8", 1);
  auto launched = launch_exiftool({"-ver"});
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(launched->standard_error, "");
  // An installed locale stays, for the programs a user opens from the application.
  ::setenv("LC_ALL", "C", 1);
  // Starting ExifTool must leave this process's LC_ALL as it was when the locale is usable; the
  // next line checks that.
  ASSERT_TRUE(launch_exiftool({"-ver"}));
  EXPECT_STREQ(std::getenv("LC_ALL"), "C");

  auto src = dir("src");
  write_bytes(src / "broken.jpg", "not a picture");
  int64_t broken = add_photo(src / "broken.jpg");
  int64_t nef = add_photo(copy_sample("raw/nikon-d70_stripped.nef", src / "d70.nef"));
  ::setenv("LC_ALL", "xx_YY.UTF-8", 1);
  set_write_mode("direct");
  auto reply = json::parse(call_ok("export_photos", export_args({broken, nef}, dir("out"), EVERYTHING)));
  // The variable is restored before the loop, whose ASSERT can leave the test early and would
  // otherwise pass the bad locale on to later tests in this process. An unset variable is unset
  // again, since an empty one is not the same.
  if (before) {
    ::setenv("LC_ALL", saved.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  for (const auto& item : reply) {
    ASSERT_EQ(item["ok"], false) << item;
    std::string error = item["error"];
    EXPECT_TRUE(error.starts_with("couldn't strip metadata: exiftool failed: ")) << error;
    // The message must be longer than its prefix. Cutting out the noise listed below may not leave
    // the user without a reason.
    EXPECT_GT(error.size(), std::string("couldn't strip metadata: exiftool failed: ").size()) << error;
    // The list covers the working file's name, ExifTool's own prefixes and file counts, and perl's
    // locale complaints. The newline entry requires the reason to fit on one line.
    for (const char* noise : {".brackenfold-export", "Warning:", "Error:", "[minor]", "perl", "locale", "\n",
                              "Nothing to do", "files updated", "files unchanged"}) {
      EXPECT_EQ(error.find(noise), std::string::npos) << noise << " in " << error;
    }
  }
}
