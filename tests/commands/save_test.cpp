#include <gtest/gtest.h>
#include "util/decimal.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "commands/import_commands.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "support/exiftool_spy.h"
#include "support/photo_rows.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string rather than an error.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tags read back from a file as ExifTool sees them (no groups, numbers as numbers).
json read_back(const fs::path& file, std::vector<std::string> tags) {
  // With -n ExifTool prints raw values, so an exposure of 1/250 comes back as 0.004 and can be
  // compared as a number.
  std::vector<std::string> args{"-j", "-n"};
  for (auto& t : tags) args.push_back("-" + t);
  args.push_back(file.string());
  auto out = run_process("exiftool", args);
  EXPECT_TRUE(out);
  // Parsing without exceptions turns bad output into a discarded value, which is not an array. The
  // caller then gets an empty object, and a lookup in it yields null, so the caller's own
  // comparison fails with a readable message.
  auto parsed = json::parse(out->standard_output, nullptr, false);
  if (!parsed.is_array() || parsed.empty()) return json::object();
  return parsed[0];
}

using ArgList = std::vector<std::string>;

// Every tag of a file as ExifTool sees it, with its group.
json tags_of(const fs::path& file) {
  auto out = run_process("exiftool", {"-j", "-G1", file.string()});
  EXPECT_TRUE(out);
  auto parsed = json::parse(out->standard_output, nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed[0] : json::object();
}

// What any rewrite changes without changing a value: the file's own times and size, where its
// parts now lie, the XMP toolkit, ExifTool's own remarks on the file (a PNG chunk order it
// fixed), and the size of embedded binary data. ExifTool also drops an empty XMP property when
// it rewrites the packet.
bool bookkeeping(const std::string& key, const json& before_value, const json& after_value) {
  static const std::set<std::string> keys{"System:FileSize",       "System:FileModifyDate",
                                          "System:FileAccessDate", "System:FileInodeChangeDate",
                                          "XMP-x:XMPToolkit",      "QuickTime:MediaDataSize"};
  auto binary = [](const json& v) { return v.is_string() && v.get<std::string>().starts_with("(Binary data "); };
  return keys.contains(key) || key.starts_with("ExifTool:") || key.ends_with("Offset") || key.ends_with("Offsets") ||
         key.ends_with("Start") || (binary(before_value) && binary(after_value)) ||
         (key.starts_with("XMP-") && before_value == "" && after_value.is_null());
}

// The tags that differ between two listings of tags_of, but for those named by `skip`.
std::vector<std::string> changed_tags(const json& before, const json& after,
                                      const std::function<bool(const std::string&)>& skip) {
  std::set<std::string> keys;
  for (auto& [key, value] : before.items()) keys.insert(key);
  for (auto& [key, value] : after.items()) keys.insert(key);
  std::vector<std::string> changed;
  for (const auto& key : keys) {
    json was = before.value(key, json()), now = after.value(key, json());
    if (skip(key) || bookkeeping(key, was, now) || was == now) continue;
    changed.push_back(key + ": " + was.dump() + " -> " + now.dump());
  }
  return changed;
}

// Fixture for tests that work on real files. The helpers go through the app's commands with JSON
// text, as a client would, so argument parsing and result formatting are tested along with the
// saving itself.
class Saving : public AppFixture {
 protected:
  // The base set-up has to come first, because the photo folder is placed under the home directory
  // used on the next line.
  void SetUp() override {
    AppFixture::SetUp();
    photos = home->path() / "photos";
    fs::create_directories(photos);
  }

  // A copy of a corpus photo in the temp folder with its catalog row.
  int64_t photo(const std::string& corpus_file, const std::string& name) {
    // copy_file throws when the target exists, so every name may be used once per test unless the
    // file is removed first. The returned id is what the commands take as photoId.
    fs::copy_file(corpus_dir() / corpus_file, photos / name);
    return insert_photo_row(*state, photos / name);
  }
  // The value is text for numeric fields too, as in "200" for iso or "f/2.8" for aperture; the
  // command does the conversion.
  void edit(int64_t id, const std::string& field, const std::string& value) {
    json args = {{"photoId", id}, {"field", field}, {"value", value}};
    call_ok("edit_photo_field", args.dump());
  }
  // Hands over the complete list, which replaces the photo's earlier keywords. An empty vector
  // becomes an empty JSON array, not null.
  void keywords(int64_t id, const std::vector<std::string>& names) {
    json args = {{"photoId", id}, {"keywords", names}};
    call_ok("set_photo_keywords", args.dump());
  }
  // Returns the parsed result: "updated" counts the photos that succeeded and "failures" lists the
  // others with their error. A failing photo does not make the command itself fail, which is why
  // call_ok fits here.
  json save(std::vector<int64_t> ids) { return json::parse(call_ok("save_photos", json({{"photoIds", ids}}).dump())); }
  // Fetches the whole catalog afresh on each call, so the answer shows the state after the last
  // command. An unknown id gives an empty object, whose "dirty" is null and equals neither true
  // nor false.
  json photo_json(int64_t id) {
    json catalog = json::parse(call_ok("get_catalog"));
    for (auto& p : catalog["photos"]) {
      if (p["id"] == id) return p;
    }
    return json::object();
  }
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  // Listing the whole folder also reveals stray backups or temporary files.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(photos)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Lies inside the temporary home but apart from other files there, so files() lists just what a
  // test and its saves put into it.
  fs::path photos;
};

}  // namespace

TEST(SavePlanArgs, ExampleSequencesAndNumberTexts) {
  Photo p;
  p.path = "/p/a.jpg";
  p.lens = "XF23";
  p.iso = 200;
  p.keywords = {"Beach", "dog"};
  auto sidecar = plan_photo_save(p, WriteMode::Sidecar, false).runs;
  EXPECT_EQ(sidecar, (std::vector<ArgList>{
                         {"-o", "/p/a.xmp", "/p/a.jpg"},
                         {"-overwrite_original", "-LensModel=XF23", "-ISO=200", "/p/a.xmp"},
                         {"-overwrite_original", "-XMP-dc:Subject=", "/p/a.xmp"},
                         {"-overwrite_original", "-XMP-dc:Subject+=Beach", "-XMP-dc:Subject+=dog", "/p/a.xmp"}}));
  auto direct = plan_photo_save(p, WriteMode::Direct, false).runs;
  EXPECT_EQ(direct, (std::vector<ArgList>{{"-LensModel=XF23", "-ISO=200", "/p/a.jpg"},
                                          {"-XMP-dc:Subject=", "/p/a.jpg"},
                                          {"-XMP-dc:Subject+=Beach", "-XMP-dc:Subject+=dog", "/p/a.jpg"}}));

  Photo all;
  all.path = "-odd.CR2";  // relative and starting with "-": never an option
  all.lens = "L";
  all.focal_length = 50;
  all.aperture = 2.8;
  all.shutter_speed = 1e-7;
  all.iso = 100;
  all.copyright = "C";
  all.artist = "A";
  all.gps_lat = -33.8568;
  all.gps_lon = 151.2153;
  all.date_taken = "2024:05:01 14:03:22";
  all.title = "T";
  all.caption = "D";
  all.rating = 0;
  all.color_label = "Red";
  EXPECT_EQ(
      plan_photo_save(all, WriteMode::Sidecar, true).runs,
      (std::vector<ArgList>{{"-overwrite_original", "-LensModel=L", "-FocalLength=50", "-FNumber=2.8",
                             "-ExposureTime=0.0000001", "-ISO=100", "-Copyright=C", "-Artist=A",
                             "-GPSLatitude=-33.8568", "-GPSLongitude=151.2153", "-DateTimeOriginal=2024:05:01 14:03:22",
                             "-Title=T", "-Description=D", "-Rating=0", "-Label=Red", "./-odd.xmp"},
                            {"-overwrite_original", "-XMP-dc:Subject=", "./-odd.xmp"}}));
  // Into the photo itself each coordinate carries its hemisphere letter.
  all.gps_lon = 0;
  EXPECT_EQ(
      plan_photo_save(all, WriteMode::Direct, false).runs,
      (std::vector<ArgList>{{"-LensModel=L", "-FocalLength=50", "-FNumber=2.8", "-ExposureTime=0.0000001", "-ISO=100",
                             "-Copyright=C", "-Artist=A", "-GPSLatitude=-33.8568", "-GPSLatitudeRef=S",
                             "-GPSLongitude=0", "-GPSLongitudeRef=E", "-DateTimeOriginal=2024:05:01 14:03:22",
                             "-Title=T", "-Description=D", "-Rating=0", "-Label=Red", "./-odd.CR2"},
                            {"-XMP-dc:Subject=", "./-odd.CR2"}}));
  EXPECT_EQ(format_plain_double(0.004), "0.004");
  EXPECT_EQ(format_plain_double(1e21), "1000000000000000000000");
  EXPECT_EQ(sidecar_path("/a/IMG_1.CR2"), fs::path("/a/IMG_1.xmp"));
  EXPECT_EQ(sidecar_path("/a/noext"), fs::path("/a/noext.xmp"));
}

TEST_F(Saving, SidecarModeLeavesThePhotoUntouched) {
  REQUIRE_CORPUS();
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  std::string before = read_bytes(photos / "a.jpg");
  edit(id, "lens", "XF23");
  edit(id, "iso", "200");
  edit(id, "aperture", "f/2.8");
  edit(id, "title", "Low tide");
  edit(id, "rating", "4");
  edit(id, "colorLabel", "green");
  keywords(id, {"dog", "Beach"});

  EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
  EXPECT_EQ(read_bytes(photos / "a.jpg"), before);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.jpg", "a.xmp"}));  // no backup of the sidecar
  auto back =
      read_back(photos / "a.xmp", {"LensModel", "ISO", "FNumber", "Title", "Rating", "Label", "Subject", "Model"});
  EXPECT_EQ(back["LensModel"], "XF23");
  EXPECT_EQ(back["ISO"], 200);
  EXPECT_EQ(back["FNumber"], 2.8);
  EXPECT_EQ(back["Title"], "Low tide");
  EXPECT_EQ(back["Rating"], 4);
  EXPECT_EQ(back["Label"], "Green");
  EXPECT_EQ(back["Subject"], json::parse(R"(["Beach","dog"])"));
  EXPECT_EQ(back["Model"], "Canon EOS 6D");  // the sidecar was created from the photo
  EXPECT_EQ(photo_json(id)["dirty"], false);

  // A second save rewrites the existing sidecar; keywords are replaced, not appended.
  keywords(id, {"cat"});
  EXPECT_EQ(save({id})["updated"], 1);
  EXPECT_EQ(read_back(photos / "a.xmp", {"Subject"})["Subject"], "cat");
  EXPECT_EQ(read_bytes(photos / "a.jpg"), before);
}

TEST_F(Saving, DirectModeWritesThePhotoAndKeepsExiftoolsBackup) {
  REQUIRE_CORPUS();
  int64_t id = photo("jpeg/nikon-d70_orient6.jpg", "n.jpg");
  std::string before = read_bytes(photos / "n.jpg");
  call_ok("set_write_mode", R"({"mode":"direct"})");
  // The command answers with JSON text, so the quotes are part of the expected string.
  EXPECT_EQ(call_ok("get_write_mode"), R"("direct")");
  edit(id, "artist", "Ann Example");
  edit(id, "shutterSpeed", "1/250");
  keywords(id, {"heron"});
  EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
  EXPECT_NE(read_bytes(photos / "n.jpg"), before);
  // The backup has to match the bytes taken before the save. This fails if a later run of the same
  // save replaces the backup with a half-written state.
  EXPECT_EQ(read_bytes(photos / "n.jpg_original"), before);
  EXPECT_FALSE(fs::exists(photos / "n.xmp"));
  auto back = read_back(photos / "n.jpg", {"Artist", "ExposureTime", "Subject"});
  EXPECT_EQ(back["Artist"], "Ann Example");
  EXPECT_EQ(back["ExposureTime"], 0.004);
  EXPECT_EQ(back["Subject"], "heron");
}

// EXIF stores a coordinate as a positive number plus a reference letter. Writing only the number
// would leave the camera's N and E in place and put the photo in the wrong hemisphere.
TEST_F(Saving, DirectModeKeepsTheHemispheresOfCoordinates) {
  REQUIRE_CORPUS();
  // The camera wrote north and east; the edit moves the photo south and west.
  int64_t id = photo("jpeg/apple-iphone6plus_orient6_gps.jpg", "g.jpg");
  call_ok("set_write_mode", R"({"mode":"direct"})");
  edit(id, "gpsLat", "-33.8568");
  edit(id, "gpsLon", "-70.5");
  EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
  // The composite tags join number and reference into one signed value. Without -G the output keys
  // carry no group, so they are looked up by the bare tag name.
  auto back = read_back(photos / "g.jpg", {"Composite:GPSLatitude", "Composite:GPSLongitude"});
  EXPECT_EQ(back["GPSLatitude"], -33.8568);
  EXPECT_EQ(back["GPSLongitude"], -70.5);
  // In direct mode a discard reads the photo again, so this checks that the app's own reading
  // applies the reference letters too.
  auto discarded = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  EXPECT_EQ(discarded["gpsLat"], -33.8568);
  EXPECT_EQ(discarded["gpsLon"], -70.5);

  // And back north-east.
  edit(id, "gpsLat", "12.5");
  // Zero after a western value checks the reference on the boundary, where the sign of the number
  // no longer tells the side.
  edit(id, "gpsLon", "0");
  EXPECT_EQ(save({id})["updated"], 1);
  back = read_back(photos / "g.jpg", {"Composite:GPSLatitude", "Composite:GPSLongitude"});
  EXPECT_EQ(back["GPSLatitude"], 12.5);
  EXPECT_EQ(back["GPSLongitude"], 0);
}

TEST_F(Saving, FailedRunLeavesPhotoDirtyAndNextSaveRepeatsAllRuns) {
  REQUIRE_CORPUS();
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  int64_t other = photo("jpeg/olympus-e-p3.jpg", "b.jpg");
  edit(id, "lens", "XF23");
  edit(id, "iso", "200");
  keywords(id, {"dog", "Beach"});
  edit(other, "title", "next");

  ExiftoolSpy spy(home->path());
  OneExifToolWorker in_order;
  spy.fail_at(5);  // the subject clear of the first photo: after its read, the copy, its read and the fields
  auto result = save({id, other, 999});
  EXPECT_EQ(result["updated"], 1);  // the batch goes on after a failure
  ASSERT_EQ(result["failures"].size(), 2u);
  EXPECT_EQ(result["failures"][0],
            json({{"photoId", id}, {"filename", "a.jpg"}, {"error", "exiftool failed: Error: injected failure"}}));
  EXPECT_EQ(result["failures"][1],
            json({{"photoId", 999}, {"filename", "photo #999"}, {"error", "Query returned no rows"}}));
  EXPECT_EQ(photo_json(id)["dirty"], true);
  EXPECT_EQ(photo_json(other)["dirty"], false);
  // Three writes for the first photo (the third failed), two for the second (it has no keywords).
  auto writes = spy.writes();
  ASSERT_EQ(writes.size(), 3u + 2u);
  // The new sidecar is made under a working name, and a failed one never takes the name.
  std::string working = writes[0][1];
  EXPECT_TRUE(fs::path(working).filename().string().starts_with(".brackenfold-sidecar-")) << working;
  EXPECT_EQ(writes[0], (ArgList{"-o", working, (photos / "a.jpg").string()}));
  EXPECT_EQ(writes[1], (ArgList{"-overwrite_original", "-LensModel=XF23", "-ISO=200", working}));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.jpg", "b.jpg", "b.xmp"}));

  spy.reset();
  EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
  writes = spy.writes();
  ASSERT_EQ(writes.size(), 4u);
  working = writes[0][1];
  EXPECT_EQ(writes,
            (std::vector<ArgList>{{"-o", working, (photos / "a.jpg").string()},
                                  {"-overwrite_original", "-LensModel=XF23", "-ISO=200", working},
                                  {"-overwrite_original", "-XMP-dc:Subject=", working},
                                  {"-overwrite_original", "-XMP-dc:Subject+=Beach", "-XMP-dc:Subject+=dog", working}}));
  EXPECT_EQ(photo_json(id)["dirty"], false);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.jpg", "a.xmp", "b.jpg", "b.xmp"}));
}

// Many photos at once: each photo's runs in order on its own, photos that share a sidecar one
// after the other in their given order, the failures in the order of the request, and a
// progress event after every photo.
TEST_F(Saving, BatchOfManyKeepsEachPhotosRunsAndReportsProgress) {
  REQUIRE_CORPUS();
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  std::vector<int64_t> ids;
  for (int i = 0; i < 6; ++i) {
    ids.push_back(photo("jpeg/olympus-e-p3.jpg", "p" + std::to_string(i) + ".jpg"));
    edit(ids.back(), "title", "title " + std::to_string(i));
  }
  // Same stem, one sidecar: the second photo writes into the sidecar the first one made.
  int64_t jpeg = photo("jpeg/canon-eos-6d_ef35mm.jpg", "twin.jpg");
  int64_t twin = photo("jpeg/olympus-e-p3.jpg", "twin.jpeg");
  edit(jpeg, "title", "first");
  edit(jpeg, "artist", "only the first");
  edit(twin, "title", "second");
  int64_t gone = photo("jpeg/olympus-e-p3.jpg", "gone.jpg");
  fs::remove(photos / "gone.jpg");
  edit(gone, "title", "x");
  std::vector<int64_t> request = {ids[0], ids[1], gone, jpeg, ids[2], twin, ids[3], ids[4], 999, ids[5]};

  ExiftoolSpy spy(home->path());
  auto result = save(request);
  EXPECT_EQ(result["updated"], 8);
  ASSERT_EQ(result["failures"].size(), 2u);
  EXPECT_EQ(result["failures"][0]["filename"], "gone.jpg");
  EXPECT_EQ(result["failures"][0]["error"], "couldn't save: " + (photos / "gone.jpg").string() + " is missing");
  EXPECT_EQ(result["failures"][1]["photoId"], 999);

  // Each new sidecar is made under a working name copied from its photo; the second photo of
  // a shared sidecar finds the sidecar the first one made and writes only what differs in it.
  std::string twin_xmp = (photos / "twin.xmp").string();
  std::map<std::string, std::vector<ArgList>> by_target;
  std::map<std::string, std::string> working_of;
  for (const auto& run : spy.writes()) {
    by_target[run.back()].push_back(run);
    if (run.front() == "-o") working_of[run.back()] = run[1];
  }
  std::string twin_working = working_of[(photos / "twin.jpg").string()];
  EXPECT_EQ(by_target[twin_working],
            (std::vector<ArgList>{{"-overwrite_original", "-Artist=only the first", "-Title=first", twin_working}}));
  EXPECT_EQ(by_target[twin_xmp], (std::vector<ArgList>{{"-overwrite_original", "-Title=second", twin_xmp}}));
  EXPECT_FALSE(working_of.contains((photos / "twin.jpeg").string())) << "the second photo finds the sidecar made";
  EXPECT_EQ(read_back(photos / "twin.xmp", {"Title", "Artist"}),
            json({{"SourceFile", twin_xmp}, {"Title", "second"}, {"Artist", "only the first"}}));
  for (int i = 0; i < 6; ++i) {
    std::string xmp = (photos / ("p" + std::to_string(i) + ".xmp")).string();
    std::string working = working_of[(photos / ("p" + std::to_string(i) + ".jpg")).string()];
    EXPECT_EQ(by_target[working].size(), 1u) << xmp;
    EXPECT_EQ(read_back(xmp, {"Title"})["Title"], "title " + std::to_string(i));
    EXPECT_EQ(photo_json(ids[i])["dirty"], false);
  }
  for (const auto& name : files()) EXPECT_FALSE(name.starts_with(".")) << name << " left behind";
  EXPECT_EQ(photo_json(gone)["dirty"], true);

  std::vector<std::string> progress;
  for (const auto& e : shell.events()) {
    if (e.name == "batch://progress") progress.push_back(e.payload);
  }
  ASSERT_EQ(progress.size(), request.size());
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(json::parse(progress[i]), json({{"task", "save"}, {"done", i + 1}, {"total", request.size()}}));
  }
}

TEST_F(Saving, MissingFilesAndNothingToWrite) {
  REQUIRE_CORPUS();
  // No fields and the photo's own keywords: nothing differs from the photo, so no sidecar is made.
  int64_t bare = photo("jpeg/olympus-e-p3.jpg", "bare.jpg");
  EXPECT_EQ(save({bare})["updated"], 1);
  EXPECT_FALSE(fs::exists(photos / "bare.xmp"));

  // The photo is gone: creating its sidecar fails; with a sidecar in place the save works on it alone.
  int64_t gone = photo("jpeg/olympus-e-p3.jpg", "gone.jpg");
  fs::remove(photos / "gone.jpg");
  edit(gone, "title", "x");
  auto failed = save({gone});
  ASSERT_EQ(failed["failures"].size(), 1u);
  EXPECT_EQ(failed["failures"][0]["error"], "couldn't save: " + (photos / "gone.jpg").string() + " is missing");
  auto made = run_exiftool_owned({"-o", (photos / "gone.xmp").string(), (photos / "bare.jpg").string()});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(save({gone})["updated"], 1);
  EXPECT_EQ(read_back(photos / "gone.xmp", {"Title"})["Title"], "x");

  call_ok("set_write_mode", R"({"mode":"direct"})");
  edit(gone, "title", "y");  // a save with nothing edited runs nothing, so it cannot fail
  auto direct = save({gone});
  ASSERT_EQ(direct["failures"].size(), 1u);
  EXPECT_EQ(direct["failures"][0]["filename"], "gone.jpg");
}

TEST_F(Saving, ValuesAndKeywordsNeverBecomeOptionsOrRedirections) {
  REQUIRE_CORPUS();
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  fs::path secret = home->path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  std::vector<std::pair<std::string, std::string>> values = {
      {"title", "-o"},
      {"caption", "-Title=x -overwrite_original\nsecond line"},
      {"artist", "<=" + secret.string()},
      {"copyright", "a<=" + secret.string()},
      {"lens", "=@"},
  };
  for (auto& [field, value] : values) edit(id, field, value);
  std::string long_text(100000, 'w');
  edit(id, "colorLabel", "");
  keywords(id, {"-overwrite_original", "-@", "k<=" + secret.string(), "a=b", "a, b", "line\nbreak", long_text});
  std::string before = read_bytes(photos / "a.jpg");
  EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
  EXPECT_EQ(read_bytes(photos / "a.jpg"), before);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.jpg", "a.xmp"}));
  auto back = read_back(photos / "a.xmp", {"Title", "Description", "Artist", "Copyright", "LensModel", "Subject"});
  EXPECT_EQ(back["Title"], "-o");
  EXPECT_EQ(back["Description"], "-Title=x -overwrite_original\nsecond line");
  EXPECT_EQ(back["Artist"], "<=" + secret.string());
  EXPECT_EQ(back["Copyright"], "a<=" + secret.string());
  EXPECT_EQ(back["LensModel"], "=@");
  auto subjects = back["Subject"].get<std::vector<std::string>>();
  std::sort(subjects.begin(), subjects.end());
  std::vector<std::string> expected = {
      "-@", "-overwrite_original", "a=b", "a, b", "k<=" + secret.string(), "line\nbreak", long_text};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(subjects, expected);
}

TEST_F(Saving, TooLongForOneArgumentIsStillSaved) {
  REQUIRE_CORPUS();
  // Beyond the system's limit for one argument the value reaches ExifTool another way.
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  edit(id, "caption", std::string(300000, 'c'));
  auto result = save({id});
  EXPECT_EQ(result["failures"].size(), 0u) << result;
  EXPECT_EQ(photo_json(id)["dirty"], false);
  EXPECT_EQ(read_back(photos / "a.xmp", {"Description"})["Description"], std::string(300000, 'c'));
}

// Follows one photo through the sources a discard can read: the photo alone, the photo with its
// sidecar, and the photo in direct mode.
TEST_F(Saving, DiscardReadsSidecarWhenPresentElseThePhoto) {
  REQUIRE_CORPUS();
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  // Without a sidecar: back to the photo's own values and keywords (none).
  edit(id, "title", "unsaved");
  edit(id, "iso", "");
  keywords(id, {"x"});
  auto discarded = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  EXPECT_EQ(discarded["title"], nullptr);
  // The expected number is read from the file itself, so the test does not depend on a value
  // written down here.
  EXPECT_EQ(discarded["iso"], read_back(photos / "a.jpg", {"ISO"})["ISO"]);
  EXPECT_EQ(discarded["keywords"], json::array());
  EXPECT_EQ(discarded["dirty"], false);
  EXPECT_EQ(discarded["model"], "Canon EOS 6D");

  // Saved into the sidecar, edited again, discarded: the sidecar's values come back.
  edit(id, "title", "saved");
  keywords(id, {"Beach", "dog"});
  save({id});
  edit(id, "title", "unsaved");
  keywords(id, {"other"});
  call_ok("batch_edit_field", json({{"photoIds", {id}}, {"field", "lens"}, {"value", "Z"}}).dump());
  // The count is of photos, not edits: title, keywords and lens were all changed on the one photo.
  EXPECT_EQ(call_ok("discard_all_dirty"), R"({"updated":1,"failed":0})");
  auto p = photo_json(id);
  EXPECT_EQ(p["title"], "saved");
  EXPECT_EQ(p["keywords"], json::parse(R"(["Beach","dog"])"));
  // The lens was not edited before the save, so the photo's own lens returns in place of the batch
  // edit.
  EXPECT_EQ(p["lens"], "EF35mm f/2 IS USM");
  EXPECT_EQ(p["dirty"], false);

  // Direct mode reads the photo itself even with a sidecar beside it.
  call_ok("set_write_mode", R"({"mode":"direct"})");
  auto direct = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  // The saved title lives only in a.xmp, so reading the photo gives null again.
  EXPECT_EQ(direct["title"], nullptr);
  EXPECT_EQ(direct["keywords"], json::array());

  EXPECT_EQ(call_err("discard_photo", R"({"photoId":999})"), "Photo not found");
  fs::remove(photos / "a.jpg");
  auto missing = call_err("discard_photo", json({{"photoId", id}}).dump());
  // The sidecar is still there but is not used as a replacement in direct mode. Either message is
  // accepted, as ExifTool may print unparsable output or an empty result for a missing file.
  EXPECT_TRUE(missing.starts_with("failed to parse exiftool output: ") ||
              missing.starts_with("exiftool returned nothing for "))
      << missing;
}

// Discarding many at once reads each photo as discarding it alone does; a photo that cannot
// be read counts as failed and the others go on.
TEST_F(Saving, DiscardAllReadsEachPhotoAsDiscardingItAlone) {
  REQUIRE_CORPUS();
  const std::vector<std::string> files = {"jpeg/canon-eos-6d_ef35mm.jpg", "jpeg/olympus-e-p3.jpg",
                                          "jpeg/nikon-d70_orient6.jpg", "jpeg/apple-iphone6plus_orient6_gps.jpg",
                                          "jpeg/fujifilm-finepix-s2pro.jpg"};
  std::vector<int64_t> ids;
  for (size_t i = 0; i < files.size(); ++i) ids.push_back(photo(files[i], "d" + std::to_string(i) + ".jpg"));
  keywords(ids[1], {"saved one"});
  save({ids[1]});  // a sidecar to read back from
  int64_t gone = photo("jpeg/olympus-e-p3.jpg", "gone.jpg");
  fs::remove(photos / "gone.jpg");
  auto spoil = [&] {
    for (int64_t id : ids) edit(id, "title", "unsaved");
    keywords(ids[1], {"other"});
    edit(gone, "title", "unsaved");
  };
  spoil();
  EXPECT_EQ(json::parse(call_ok("discard_all_dirty")), json({{"updated", ids.size()}, {"failed", 1}}));
  std::vector<json> batched;
  for (int64_t id : ids) batched.push_back(photo_json(id));
  EXPECT_EQ(batched[1]["keywords"], json::array({"saved one"}));
  EXPECT_EQ(photo_json(gone)["dirty"], true);
  size_t progress = 0;
  for (const auto& e : shell.events())
    progress += e.name == "batch://progress" && e.payload.find("\"discard\"") != std::string::npos;
  EXPECT_EQ(progress, ids.size() + 1);

  spoil();
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(json::parse(call_ok("discard_photo", json({{"photoId", ids[i]}}).dump())), batched[i]) << files[i];
  }
}

TEST_F(Saving, DiscardKeepsKeywordsThatLookLikeNumbers) {
  REQUIRE_CORPUS();
  // ExifTool's JSON leaves such values unquoted; they are keywords all the same.
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  // Each of these would change if it went through a number or a boolean: 1.50 would become 1.5,
  // 007 would become 7 and 1e3 would become 1000.
  keywords(id, {"2024", "-0", "1.50", "1e3", "007", "true", "dog"});
  EXPECT_EQ(save({id})["updated"], 1);
  keywords(id, {"other"});
  auto discarded = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  // The order is that of text, not of numeric value: 007 comes before 1.50, and 1e3 before 2024.
  EXPECT_EQ(discarded["keywords"], json::parse(R"(["-0","007","1.50","1e3","2024","dog","true"])"));

  // A single keyword comes as a bare value rather than a list.
  keywords(id, {"1999"});
  EXPECT_EQ(save({id})["updated"], 1);
  keywords(id, {});
  discarded = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  EXPECT_EQ(discarded["keywords"], json::parse(R"(["1999"])"));
}

TEST_F(Saving, TextFieldsThatLookLikeNumbersAreReadAsPrinted) {
  REQUIRE_CORPUS();
  // Tagged by ExifTool as another program would; its JSON leaves these values unquoted.
  int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", "a.jpg");
  // Tags are written straight into the photo, past the catalog, so what the discard returns can
  // only come from reading the file.
  auto tagged = run_process("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Title=2024", "-EXIF:Copyright=1999",
                                         "-EXIF:Artist=2.50", "-XMP-dc:Description=1e3", (photos / "a.jpg").string()});
  ASSERT_TRUE(tagged && tagged->exit_status == 0);
  edit(id, "copyright", "unsaved");
  auto discarded = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  EXPECT_EQ(discarded["title"], "2024");
  EXPECT_EQ(discarded["copyright"], "1999");
  // The trailing zero shows that the printed text is kept; parsing it as a number and printing it
  // again would give 2.5.
  EXPECT_EQ(discarded["artist"], "2.50");
  EXPECT_EQ(discarded["caption"], "1e3");

  // Canon's SerialNumber is a number: the imported raw has serial numbers to strip.
  fs::create_directories(photos / "raw");
  // A folder of its own keeps a.jpg out of the import, so the expected count is exactly one.
  fs::copy_file(corpus_dir() / "raw/canon-eos-30d.cr2", photos / "raw/30d.cr2");
  EXPECT_EQ(call_ok("import_folder", json({{"path", (photos / "raw").string()}}).dump()),
            R"({"imported":1,"skipped":0,"failed":0})");
  json catalog = json::parse(call_ok("get_catalog")), raw;
  for (auto& p : catalog["photos"]) {
    if (p["filename"] == "30d.cr2") raw = p;
  }
  EXPECT_EQ(raw["hasSerialNumbers"], true) << raw;
}

TEST_F(Saving, WriteModeAndDefaultMetadata) {
  EXPECT_EQ(call_ok("get_write_mode"), R"("sidecar")");
  // Only the exact word "direct" turns direct mode on, with no trimming or folding of case. Other
  // words are not refused: the command answers null as usual and the mode reads sidecar.
  for (const char* mode : {"Direct", " direct", "direct ", "anything"}) {
    EXPECT_EQ(call_ok("set_write_mode", json({{"mode", mode}}).dump()), "null");
    EXPECT_EQ(call_ok("get_write_mode"), R"("sidecar")") << mode;
  }
  call_ok("set_write_mode", R"({"mode":"direct"})");
  EXPECT_EQ(call_ok("get_write_mode"), R"("direct")");

  EXPECT_EQ(call_ok("get_default_metadata"), R"({"copyright":null,"artist":null})");
  // Blanks around a value are removed before it is stored.
  EXPECT_EQ(call_ok("set_default_metadata", R"({"copyright":"  © Ann ","artist":"Ann"})"), "null");
  EXPECT_EQ(call_ok("get_default_metadata"), R"({"copyright":"© Ann","artist":"Ann"})");
  // Text of blanks only counts as no value. The artist is left out here and becomes null as well,
  // so the command replaces both values and does not merge with the earlier ones.
  EXPECT_EQ(call_ok("set_default_metadata", R"({"copyright":"   "})"), "null");
  EXPECT_EQ(call_ok("get_default_metadata"), R"({"copyright":null,"artist":null})");
  call_ok("set_default_metadata", R"({"artist":"Bo","copyright":null})");
  EXPECT_EQ(call_ok("get_default_metadata"), R"({"copyright":null,"artist":"Bo"})");
}

TEST(SavePlanArgs, OnlyWhatDiffersFromWhatTheTargetHolds) {
  Photo p;
  p.path = "/p/a.jpg";
  p.title = "Dawn";
  p.iso = 100;
  p.gps_lat = -33.8568;
  p.date_taken = "2024:05:01 14:03:22";
  p.keywords = {"Alps", "snow"};
  FileMetadata held = p;
  held.lens = "from the maker notes";  // held, but cleared in the catalog: never written
  held.gps_lat = -33.856800000001;     // as EXIF rationals give it back
  held.keywords = {"snow", "alps", "Alps"};
  EXPECT_EQ(plan_photo_save(p, WriteMode::Direct, false, &held).runs, std::vector<ArgList>{});
  EXPECT_EQ(plan_photo_save(p, WriteMode::Sidecar, true, &held).runs, std::vector<ArgList>{});
  EXPECT_EQ(plan_photo_save(p, WriteMode::Sidecar, false, &held).runs, std::vector<ArgList>{})
      << "nothing differs: no sidecar is made";

  Photo edited = p;
  edited.title = "Dusk";
  EXPECT_EQ(plan_photo_save(edited, WriteMode::Direct, false, &held).runs,
            (std::vector<ArgList>{{"-Title=Dusk", "/p/a.jpg"}}));
  edited.keywords = {"Alps"};
  EXPECT_EQ(plan_photo_save(edited, WriteMode::Direct, false, &held).runs,
            (std::vector<ArgList>{
                {"-Title=Dusk", "/p/a.jpg"}, {"-XMP-dc:Subject=", "/p/a.jpg"}, {"-XMP-dc:Subject+=Alps", "/p/a.jpg"}}));
  edited = p;
  edited.keywords = {};
  EXPECT_EQ(plan_photo_save(edited, WriteMode::Direct, false, &held).runs,
            (std::vector<ArgList>{{"-XMP-dc:Subject=", "/p/a.jpg"}}));

  edited = p;
  edited.iso = 200;
  EXPECT_EQ(plan_photo_save(edited, WriteMode::Sidecar, true, &held).runs,
            (std::vector<ArgList>{{"-overwrite_original", "-ISO=200", "/p/a.xmp"}}));
  EXPECT_EQ(plan_photo_save(edited, WriteMode::Sidecar, false, &held).runs,
            (std::vector<ArgList>{{"-o", "/p/a.xmp", "/p/a.jpg"}, {"-overwrite_original", "-ISO=200", "/p/a.xmp"}}));
  // Without what the target holds: every value.
  EXPECT_EQ(plan_photo_save(edited, WriteMode::Direct, false).runs,
            (std::vector<ArgList>{{"-ISO=200", "-GPSLatitude=-33.8568", "-GPSLatitudeRef=S",
                                   "-DateTimeOriginal=2024:05:01 14:03:22", "-Title=Dawn", "/p/a.jpg"},
                                  {"-XMP-dc:Subject=", "/p/a.jpg"},
                                  {"-XMP-dc:Subject+=Alps", "-XMP-dc:Subject+=snow", "/p/a.jpg"}}));
}

TEST_F(Saving, DirectSaveOfATitleEditChangesNoOtherTag) {
  REQUIRE_CORPUS();
  // Every photo of the corpus, as ExifTool sees it with its groups before and after.
  std::map<std::string, json> before;
  std::map<std::string, std::string> bytes;
  for (auto& entry : fs::recursive_directory_iterator(corpus_dir())) {
    if (!entry.is_regular_file() || !is_supported_photo(entry.path())) continue;
    fs::path copy = photos / entry.path().filename();
    fs::copy_file(entry.path(), copy);
    before[copy.filename().string()] = tags_of(copy);
    bytes[copy.filename().string()] = read_bytes(copy);
  }
  ASSERT_GE(before.size(), 20u);
  call_ok("set_write_mode", R"({"mode":"direct"})");
  call_ok("import_folder", json({{"path", photos.string()}}).dump());
  std::map<std::string, int64_t> ids;
  json catalog = json::parse(call_ok("get_catalog"));
  for (auto& p : catalog["photos"]) {
    ids[p["filename"]] = p["id"];
    edit(p["id"], "title", "Edited title");
  }
  auto result = json::parse(call_ok("save_all_dirty"));
  std::set<std::string> failed;
  for (auto& f : result["failures"]) failed.insert(f["filename"].get<std::string>());
  EXPECT_GE(result["updated"].get<int>(), 15) << result;  // the damaged files may refuse a write

  for (const auto& [name, old_tags] : before) {
    fs::path file = photos / name;
    if (!ids.contains(name) || failed.contains(name)) {
      EXPECT_EQ(read_bytes(file), bytes[name]) << name << " was not saved, yet changed";
      continue;
    }
    EXPECT_EQ(read_bytes(photos / (name + "_original")), bytes[name]) << name;
    json new_tags = tags_of(file);
    bool titled = false;
    for (auto& [key, value] : new_tags.items()) {
      if (key.ends_with(":Title") && value == "Edited title") titled = true;
    }
    EXPECT_TRUE(titled) << name;
    std::set<std::string> keys;
    for (auto& [key, value] : old_tags.items()) keys.insert(key);
    for (auto& [key, value] : new_tags.items()) keys.insert(key);
    for (const auto& key : keys) {
      json was = old_tags.value(key, json()), now = new_tags.value(key, json());
      if (key.ends_with(":Title") || bookkeeping(key, was, now)) continue;
      EXPECT_EQ(was, now) << name << " " << key;
    }
  }
}

TEST_F(Saving, ASaveWithNothingEditedRunsNothing) {
  REQUIRE_CORPUS();
  if (exiftool_script_path()) GTEST_SKIP() << "ExifTool runs from the bundled script, not from PATH";
  fs::copy_file(corpus_dir() / "jpeg/canon-powershot-s5is_gps.jpg", photos / "s5.jpg");
  fs::copy_file(corpus_dir() / "tiff/sony-dsc-s600.tif", photos / "sony.tif");
  call_ok("import_folder", json({{"path", photos.string()}}).dump());
  std::vector<int64_t> ids;
  json catalog = json::parse(call_ok("get_catalog"));
  for (auto& p : catalog["photos"]) ids.push_back(p["id"]);
  ASSERT_EQ(ids.size(), 2u);
  std::string s5 = (photos / "s5.jpg").string();
  int64_t s5_id = photo_json(ids[0])["filename"] == "s5.jpg" ? ids[0] : ids[1];

  ExiftoolSpy spy(home->path());
  EXPECT_EQ(save(ids), json::parse(R"({"updated":2,"failures":[]})"));  // sidecar mode: not even a sidecar
  EXPECT_EQ(spy.writes(), std::vector<ArgList>{});
  EXPECT_EQ(files(), (std::vector<std::string>{"s5.jpg", "sony.tif"}));

  call_ok("set_write_mode", R"({"mode":"direct"})");
  EXPECT_EQ(save(ids)["updated"], 2);
  EXPECT_EQ(spy.writes(), std::vector<ArgList>{});
  // Derived values (the lens from the maker notes, the date from ModifyDate) are not written.
  edit(s5_id, "title", "Desert");
  EXPECT_EQ(save(ids)["updated"], 2);
  EXPECT_EQ(spy.writes(), (std::vector<ArgList>{{"-Title=Desert", s5}}));
  // What was written is what the file now gives.
  spy.reset();
  EXPECT_EQ(save(ids)["updated"], 2);
  EXPECT_EQ(spy.writes(), std::vector<ArgList>{});
  keywords(s5_id, {"dunes"});
  EXPECT_EQ(call_ok("save_all_dirty"), R"({"updated":1,"failures":[]})");
  EXPECT_EQ(spy.writes(), (std::vector<ArgList>{{"-XMP-dc:Subject=", s5}, {"-XMP-dc:Subject+=dunes", s5}}));
  EXPECT_EQ(photo_json(s5_id)["dirty"], false);
}

TEST_F(Saving, DiscardInSidecarModeLaysTheSidecarOverThePhoto) {
  REQUIRE_CORPUS();
  // Its groups disagree: the copy of the photo that becomes the sidecar holds another camera's
  // make, date and copyright.
  fs::copy_file(corpus_dir() / "jpeg/fujifilm-finepix2400zoom_all-metadata.jpg", photos / "fuji.jpg");
  call_ok("import_folder", json({{"path", photos.string()}}).dump());
  int64_t id = json::parse(call_ok("get_catalog"))["photos"][0]["id"];
  json imported = photo_json(id);
  EXPECT_EQ(imported["make"], "FUJIFILM");

  edit(id, "title", "Saved title");
  edit(id, "iso", "400");
  EXPECT_EQ(save({id})["updated"], 1);
  EXPECT_TRUE(fs::exists(photos / "fuji.xmp"));
  edit(id, "title", "unsaved");
  edit(id, "caption", "unsaved");
  auto discarded = json::parse(call_ok("discard_photo", json({{"photoId", id}}).dump()));
  EXPECT_EQ(discarded["title"], "Saved title");
  EXPECT_EQ(discarded["iso"], 400);
  EXPECT_EQ(discarded["dirty"], false);
  for (const char* key : {"make", "model", "width", "height", "dateTaken", "copyright", "artist", "caption", "aperture",
                          "focalLength", "keywords"}) {
    EXPECT_EQ(discarded[key], imported[key]) << key;
  }
  // A rescan reads it the same way.
  call_ok("rescan_library");
  json rescanned = photo_json(id);
  for (const char* key : {"make", "title", "iso", "dateTaken", "copyright", "keywords"}) {
    EXPECT_EQ(rescanned[key], discarded[key]) << key;
  }
}

// A save counts only what the file shows afterwards. ExifTool leaves a file with a minor fault
// in its XMP as it was: in direct mode the photo fails with ExifTool's remark and stays dirty,
// while its sidecar (a new XMP file) takes the values. A value the file cannot hold fails the
// same way.
TEST_F(Saving, ASaveCountsOnlyWhatTheFileShows) {
  REQUIRE_CORPUS();
  for (std::string mode : {"direct", "sidecar"}) {
    SCOPED_TRACE(mode);
    call_ok("set_write_mode", json({{"mode", mode}}).dump());
    std::string name = mode + ".jpg";
    int64_t id = photo("jpeg/iptc-xmp-digest-mismatch.jpg", name);
    std::string before = read_bytes(photos / name);
    edit(id, "title", "New title");
    edit(id, "caption", "New caption");
    keywords(id, {"new", "kept"});
    auto result = save({id});
    if (mode == "direct") {
      EXPECT_EQ(result, json({{"updated", 0},
                              {"failures",
                               {{{"photoId", id},
                                 {"filename", name},
                                 {"error",
                                  "couldn't save: the file kept its old title \u2014 ExifTool: "
                                  "Fixed incorrect URI for xmlns:MicrosoftPhoto_1_"}}}}}));
      EXPECT_EQ(read_bytes(photos / name), before);
      EXPECT_EQ(photo_json(id)["dirty"], true);
      EXPECT_EQ(photo_json(id)["title"], "New title");
      continue;
    }
    EXPECT_EQ(result, json::parse(R"({"updated":1,"failures":[]})"));
    auto back = read_back(sidecar_path(photos / name), {"Title", "Description", "Subject"});
    EXPECT_EQ(back["Title"], "New title");
    EXPECT_EQ(back["Description"], "New caption");
    EXPECT_EQ(back["Subject"], json::parse(R"(["kept","new"])"));
    EXPECT_EQ(read_bytes(photos / name), before);
    EXPECT_EQ(photo_json(id)["dirty"], false);
  }

  // EXIF holds ISO in 16 bits: ExifTool warns and leaves the file as it was.
  call_ok("set_write_mode", R"({"mode":"direct"})");
  int64_t id = photo("jpeg/olympus-e-p3.jpg", "iso.jpg");
  std::string before = read_bytes(photos / "iso.jpg");
  edit(id, "iso", "70000");
  auto result = save({id});
  EXPECT_EQ(result["updated"], 0);
  ASSERT_EQ(result["failures"].size(), 1u) << result;
  EXPECT_EQ(result["failures"][0]["error"],
            "couldn't save: the file kept its old ISO \u2014 ExifTool: Value above int16u maximum for IFD0:ISO");
  EXPECT_EQ(photo_json(id)["dirty"], true);
  EXPECT_EQ(photo_json(id)["iso"], 70000);
  EXPECT_EQ(read_bytes(photos / "iso.jpg"), before);
}

// A save compares with what its target holds right then: an edit another program made there
// stays unless the catalog holds another value, and the catalog's values end up in the file.
TEST_F(Saving, ASaveComparesWithWhatTheTargetHoldsNow) {
  REQUIRE_CORPUS();
  for (std::string mode : {"sidecar", "direct"}) {
    SCOPED_TRACE(mode);
    call_ok("set_write_mode", json({{"mode", mode}}).dump());
    std::string name = mode + ".jpg";
    int64_t id = photo("jpeg/canon-eos-6d_ef35mm.jpg", name);
    edit(id, "title", "Mine");
    EXPECT_EQ(save({id})["updated"], 1);
    fs::path holder = mode == "direct" ? photos / name : sidecar_path(photos / name);
    auto other = run_process(
        "exiftool", {"-q", "-overwrite_original", "-XMP-dc:Title=Theirs", "-XMP-xmp:Rating=2", holder.string()});
    ASSERT_TRUE(other && other->exit_status == 0);
    edit(id, "artist", "Ann");
    EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
    auto back = read_back(holder, {"Title", "Artist", "Rating"});
    EXPECT_EQ(back["Title"], "Mine") << "the catalog's title differs from the other program's";
    EXPECT_EQ(back["Artist"], "Ann");
    EXPECT_EQ(back["Rating"], 2) << "the catalog holds no rating: the other program's stays";
  }
}

// After a sidecar save, a direct save of a title edit writes the title and nothing else into
// the photo: no date copied from ModifyDate, no lens from the maker notes, a Latin-1 artist
// left in its bytes, keywords in their order. The first sidecar save of a TIFF adds no date
// either.
TEST_F(Saving, ADirectSaveAfterASidecarSaveWritesOnlyTheEdit) {
  REQUIRE_CORPUS();
  fs::copy_file(corpus_dir() / "tiff/sony-dsc-s600.tif", photos / "sony.tif");
  fs::copy_file(corpus_dir() / "jpeg/canon-eos-6d_ef35mm.jpg", photos / "c6d.jpg");
  fs::copy_file(corpus_dir() / "jpeg/canon-powershot-s5is_gps.jpg", photos / "s5.jpg");
  fs::copy_file(corpus_dir() / "jpeg/olympus-e-p3.jpg", photos / "latin.jpg");
  auto tagged =
      run_process("exiftool", {"-q", "-overwrite_original", "-charset", "exif=latin1", "-EXIF:Artist=Müller",
                               "-XMP-dc:Subject=zeta", "-XMP-dc:Subject=alpha", (photos / "latin.jpg").string()});
  ASSERT_TRUE(tagged && tagged->exit_status == 0);
  auto artist_bytes = [&] {
    auto out = run_process("exiftool", {"-b", "-EXIF:Artist", (photos / "latin.jpg").string()});
    return out ? out->standard_output : std::string();
  };
  ASSERT_EQ(artist_bytes(), "M\xfcller");
  call_ok("import_folder", json({{"path", photos.string()}}).dump());
  json catalog = json::parse(call_ok("get_catalog"));
  ASSERT_EQ(catalog["photos"].size(), 4u);
  for (auto& p : catalog["photos"]) edit(p["id"], "title", "Sidecar title");
  EXPECT_EQ(call_ok("save_all_dirty"), R"({"updated":4,"failures":[]})");
  EXPECT_FALSE(read_back(photos / "sony.xmp", {"DateTimeOriginal"}).contains("DateTimeOriginal"));

  std::map<std::string, json> before;
  for (auto& p : catalog["photos"]) before[p["filename"]] = tags_of(p["path"].get<std::string>());

  // An export in sidecar mode compares with the copy the same way: its EXIF and maker notes
  // stay the photo's.
  fs::path out = home->path() / "out";
  fs::create_directories(out);
  std::vector<int64_t> ids;
  for (auto& p : catalog["photos"]) ids.push_back(p["id"]);
  const char* no_strip =
      R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})";
  auto exported = json::parse(call_ok("export_photos", json({{"photoIds", ids}, {"destDir", out.string()}})
                                                           .dump()
                                                           .insert(1, std::string("\"strip\":") + no_strip + ",")));
  for (auto& item : exported) EXPECT_EQ(item["ok"], true) << item;
  for (auto& p : catalog["photos"]) {
    std::string name = p["filename"];
    json copy = tags_of(out / name);
    EXPECT_EQ(copy.value("XMP-dc:Title", json()), "Sidecar title") << name;
    auto changed = changed_tags(before[name], copy, [](const std::string& key) {
      return !(key.starts_with("IFD0:") || key.starts_with("ExifIFD:") || key.starts_with("Canon"));
    });
    EXPECT_EQ(changed, std::vector<std::string>{}) << name;
  }

  call_ok("set_write_mode", R"({"mode":"direct"})");
  for (auto& p : catalog["photos"]) edit(p["id"], "title", "Direct title");
  EXPECT_EQ(call_ok("save_all_dirty"), R"({"updated":4,"failures":[]})");
  for (auto& p : catalog["photos"]) {
    std::string name = p["filename"];
    json after = tags_of(p["path"].get<std::string>());
    EXPECT_EQ(after.value("XMP-dc:Title", json()), "Direct title") << name;
    auto changed = changed_tags(before[name], after, [](const std::string& key) { return key == "XMP-dc:Title"; });
    EXPECT_EQ(changed, std::vector<std::string>{}) << name;
  }
  EXPECT_EQ(artist_bytes(), "M\xfcller");
  EXPECT_EQ(read_back(photos / "latin.jpg", {"Subject"})["Subject"], json::parse(R"(["zeta","alpha"])"));
}

// The original lacks a value its sidecar holds: a direct save of that same value writes it.
TEST_F(Saving, ADirectSaveWritesWhatTheOriginalLacksThoughTheSidecarHoldsIt) {
  REQUIRE_CORPUS();
  fs::copy_file(corpus_dir() / "jpeg/fujifilm-finepix2400zoom_all-metadata.jpg", photos / "fuji.jpg");
  call_ok("import_folder", json({{"path", photos.string()}}).dump());
  int64_t id = json::parse(call_ok("get_catalog"))["photos"][0]["id"];
  edit(id, "title", "Saved title");
  EXPECT_EQ(save({id})["updated"], 1);
  call_ok("set_write_mode", R"({"mode":"direct"})");
  edit(id, "title", "Saved title");
  EXPECT_EQ(photo_json(id)["dirty"], true);
  EXPECT_EQ(save({id}), json::parse(R"({"updated":1,"failures":[]})"));
  EXPECT_EQ(read_back(photos / "fuji.jpg", {"Title"})["Title"], "Saved title");
  EXPECT_EQ(photo_json(id)["dirty"], false);
}
