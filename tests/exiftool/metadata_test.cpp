/*
 * Checks the way from ExifTool's grouped JSON to PhotoMeta records: groups are flattened by
 * precedence, tags are read into typed fields, and lens values that are only codes are replaced by
 * names from a second run. Single conversions are tested on JSON text. Launches are tested with
 * shell scripts started in place of ExifTool, which fixes the output and exit status, and reading
 * as a whole is tested on real files. Records are paired with paths by SourceFile and not by
 * position, so a file that ExifTool leaves out does not take another photo's data.
 */
#include "exiftool/metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;

namespace {

// Converts without a PrintedNumbers argument, so numbers that land in text fields are written out
// from their parsed value. Malformed text throws in json::parse and fails the test.
PhotoMeta convert(std::string_view text) { return photo_meta_from_exiftool_json(json::parse(text)); }

// A launcher that runs a shell script instead of ExifTool; the script sees ExifTool's arguments.
ExiftoolLauncher script_launcher(const fs::path& script) {
  // The script path is captured by value because the launcher is used after this function has
  // returned. Placed first, it becomes the file that sh runs, and the ExifTool arguments reach the
  // script as "$@". The script itself needs no execute permission this way.
  return [script](std::vector<std::string> args) {
    args.insert(args.begin(), script.string());
    return LaunchCommand{"/bin/sh", std::move(args)};
  };
}

fs::path write_script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path path = dir / name;
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // launcher runs it.
  std::ofstream(path) << body;
  return path;
}

// Most rows put the same tag in several groups with different numbers, so the resulting width
// tells which group won. From strong to weak the order is Composite, EXIF, XMP, IPTC, MakerNotes
// and then the rest by name, where QuickTime beats PNG and File.
TEST(ExiftoolGroups, PrecedenceOfGroups) {
  struct Case {
    const char* object;
    std::optional<int64_t> width;
  } cases[] = {
      // EXIF beats File; no ExifImageWidth so ImageWidth decides.
      {R"({"SourceFile":"a","File":{"ImageWidth":5998},"EXIF":{"ImageWidth":6000}})", 6000},
      // Composite beats EXIF.
      {R"({"File":{"ImageWidth":5998},"EXIF":{"ImageWidth":6000},"Composite":{"ImageWidth":6001}})", 6001},
      // MakerNotes beats every unranked group, IPTC beats MakerNotes, XMP beats IPTC.
      {R"({"Zzz":{"ImageWidth":1},"MakerNotes":{"ImageWidth":2}})", 2},
      {R"({"MakerNotes":{"ImageWidth":2},"IPTC":{"ImageWidth":3}})", 3},
      {R"({"IPTC":{"ImageWidth":3},"XMP":{"ImageWidth":4}})", 4},
      {R"({"XMP":{"ImageWidth":4},"EXIF":{"ImageWidth":5}})", 5},
      // Among unranked groups the one sorting last wins.
      {R"({"QuickTime":{"ImageWidth":7},"File":{"ImageWidth":8},"PNG":{"ImageWidth":9}})", 7},
      // A group that is not an object adds nothing; a top-level tag is not a group.
      {R"({"EXIF":"oops","File":{"ImageWidth":8}})", 8},
      {R"({"ImageWidth":10})", std::nullopt},
      // ExifImageWidth is consulted first even when found in a weaker group.
      {R"({"File":{"ExifImageWidth":11},"Composite":{"ImageWidth":12}})", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.object).width, c.width) << c.object;
}

TEST(ExiftoolGroups, FlattenAndFirstStringTag) {
  json object = json::parse(R"({"SourceFile":"x.jpg","EXIF":{"Make":"Canon","Model":5},"XMP":{"Make":"Nikon"}})");
  FlatTags tags = flatten_exiftool_groups(object);
  // SourceFile is a plain text next to the groups, and only members of group objects become tags.
  EXPECT_EQ(tags.count("SourceFile"), 0u);
  EXPECT_EQ(first_string_tag(tags, {"Make"}), "Canon");
  // The first present candidate decides even when it is not a string.
  EXPECT_EQ(first_string_tag(tags, {"Model", "Make"}), std::nullopt);
  EXPECT_EQ(first_string_tag(tags, {"Nope", "Make"}), "Canon");
  EXPECT_TRUE(flatten_exiftool_groups(json::parse("[1,2]")).empty());
}

// Width and height are those of the picture as displayed. Values 5 to 8 include a quarter turn, so
// the stored 6000 x 4000 becomes 4000 x 6000. 0 and 9 lie outside the defined range: they are kept
// as read but exchange nothing.
TEST(ExiftoolConversion, OrientationExchangesSides) {
  for (int orientation = 0; orientation <= 9; ++orientation) {
    auto meta = convert(R"({"EXIF":{"Orientation":)" + std::to_string(orientation) +
                        R"(,"ExifImageWidth":6000,"ExifImageHeight":4000}})");
    bool swapped = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(meta.width, swapped ? 4000 : 6000) << orientation;
    EXPECT_EQ(meta.height, swapped ? 6000 : 4000) << orientation;
    EXPECT_EQ(meta.orientation, orientation);
  }
  // Exchanged also when one side is missing.
  auto meta = convert(R"({"EXIF":{"Orientation":6,"ExifImageWidth":6000}})");
  EXPECT_EQ(meta.width, std::nullopt);
  EXPECT_EQ(meta.height, 6000);
}

// A date with dashes and the full 19 characters is cut there and rewritten with colons and a
// space, so its zone and fraction are dropped. One that already has colons keeps its tail, and
// shorter or differently built texts come back unchanged.
TEST(ExiftoolConversion, DateNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2023-05-01T10:11:12+02:00", "2023:05:01 10:11:12"},
      {"2023-05-01 10:11:12.345", "2023:05:01 10:11:12"},
      {"2023-05-01T10:11:12", "2023:05:01 10:11:12"},
      {"2023:05:01 10:11:12.50+01:00", "2023:05:01 10:11:12.50+01:00"},
      {"2023-05-01", "2023-05-01"},
      {"2023-05-01T10:11:1", "2023-05-01T10:11:1"},
      {"20230501T101112+0200", "20230501T101112+0200"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_exif_date(c.in), c.out) << c.in;
    // The nested braces build an object inside an object. Dumping it to text lets the value go
    // through the same parsing as the other cases.
    auto meta = convert(json{{"EXIF", {{"DateTimeOriginal", c.in}}}}.dump());
    EXPECT_EQ(meta.date_taken, c.out) << c.in;
  }
  // The 19 bytes would cut a multi-byte character in two: the value stays whole.
  std::string cut = "2023-05-01T10:11:1\xc3\xa9";
  // The text has 18 ASCII bytes and then a two-byte character, so a cut at 19 would keep only the
  // first half of it.
  EXPECT_EQ(normalize_exif_date(cut), cut);
  // Candidates in order, first present decides.
  EXPECT_EQ(convert(R"({"EXIF":{"CreateDate":"2020:01:01 00:00:00","ModifyDate":"2021:01:01 00:00:00"}})").date_taken,
            "2020:01:01 00:00:00");
  // A bare number decides too, read as its text.
  EXPECT_EQ(convert(R"({"EXIF":{"DateTimeOriginal":20200101,"CreateDate":"2020:01:01 00:00:00"}})").date_taken,
            "20200101");
}

// One object mixes fitting and unfitting JSON kinds to show how strictly fields are read: a number
// field takes no text, and an integer field takes no fraction, not even 6000.0. A whole number is
// fine where a double is wanted, as for FocalLength 35.
TEST(ExiftoolConversion, KindsOfValues) {
  auto meta = convert(R"({"SourceFile":"s.jpg","EXIF":{
      "Make":"  Canon ","Model":"EOS","FNumber":"2.8","Aperture":4,"ExposureTime":0.004,
      "ISO":0,"FocalLength":35,"GPSLatitude":-33.5,"GPSLongitude":151,"Rating":-1,
      "Copyright":"me","Artist":"you","Orientation":1.5,"ExifImageWidth":6000.0,"ExifImageHeight":18446744073709551615},
      "XMP":{"Title":"t","Description":"d","Label":"Red"},
      "IPTC":{"ObjectName":"ignored","Caption-Abstract":"ignored"}})");
  EXPECT_EQ(meta.make, "Canon");  // read texts are trimmed, as edits are
  EXPECT_EQ(meta.model, "EOS");
  EXPECT_EQ(meta.aperture, std::nullopt);  // FNumber is present but a string
  EXPECT_EQ(meta.shutter_speed, 0.004);
  EXPECT_EQ(meta.iso, std::nullopt);  // 0 is no ISO
  EXPECT_EQ(meta.focal_length, 35.0);
  EXPECT_EQ(meta.gps_lat, -33.5);
  EXPECT_EQ(meta.gps_lon, 151.0);
  EXPECT_EQ(meta.rating, -1);
  EXPECT_EQ(meta.copyright, "me");
  EXPECT_EQ(meta.artist, "you");
  EXPECT_EQ(meta.orientation, std::nullopt);  // a fraction is no integer
  EXPECT_EQ(meta.width, std::nullopt);        // 6000.0 is a fraction-kind number
  EXPECT_EQ(meta.height, std::nullopt);       // does not fit 64 signed bits
  EXPECT_EQ(meta.title, "t");
  EXPECT_EQ(meta.caption, "d");
  EXPECT_EQ(meta.color_label, "Red");
  EXPECT_EQ(meta.source_file, "s.jpg");

  // The first tag present settles a field even when its value is unusable: FNumber 0 hides
  // Aperture 2, and ExposureTime -2 hides ShutterSpeedValue 1. A Rating of 0 is a real value,
  // unlike an aperture of 0.
  struct Case {
    const char* exif;
    std::optional<double> aperture;
    std::optional<double> shutter;
    std::optional<int64_t> rating;
  } cases[] = {
      {R"({"FNumber":0,"Aperture":2})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"Aperture":2,"ShutterSpeedValue":0.5,"Rating":0})", 2.0, 0.5, 0},
      {R"({"FNumber":-1,"ExposureTime":-2,"ShutterSpeedValue":1})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"FNumber":1.4,"Rating":5})", 1.4, std::nullopt, 5},
      {R"({"Rating":2.5})", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = convert(std::string(R"({"EXIF":)") + c.exif + "}");
    EXPECT_EQ(m.aperture, c.aperture) << c.exif;
    EXPECT_EQ(m.shutter_speed, c.shutter) << c.exif;
    EXPECT_EQ(m.rating, c.rating) << c.exif;
  }
}

// Only the presence of a serial number is recorded, not its text. Blank text does not count, and
// the first tag present decides here too, so a blank CameraSerialNumber hides the filled
// LensSerialNumber.
TEST(ExiftoolConversion, SerialNumbers) {
  struct Case {
    const char* tags;
    bool expected;
  } cases[] = {
      {R"({"SerialNumber":"123"})", true},
      {R"({"SerialNumber":1234,"LensSerialNumber":"abc"})", true},  // a number is its printed text
      {R"({"SerialNumber":1234})", true},
      {R"({"SerialNumber":"   "})", false},
      {R"({"SerialNumber":" \t\n"})", false},
      {R"({"InternalSerialNumber":"x"})", true},
      {R"({"CameraSerialNumber":"","LensSerialNumber":"abc"})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert(std::string(R"({"MakerNotes":)") + c.tags + "}").has_serial_numbers, c.expected) << c.tags;
  }
}

TEST(ExiftoolConversion, NotAnObjectAndRawJson) {
  auto meta = convert("[1, \"two\"]");
  EXPECT_EQ(meta.raw_exif_json, R"([1,"two"])");
  EXPECT_FALSE(meta.has_serial_numbers);
  // Comparing with a record that has only the raw text set shows that the other fields keep their
  // defaults when the input is no object.
  EXPECT_EQ(meta, PhotoMeta{.raw_exif_json = R"([1,"two"])"});

  // The raw text keeps the groups, not the flat map.
  auto full = convert(R"({"SourceFile": "a.jpg", "EXIF": {"Make": "Canon"}})");
  // json equality ignores the order and spacing of the text, so the content is compared parsed and
  // the search for a space checks separately that the text is compact.
  EXPECT_EQ(json::parse(full.raw_exif_json), json::parse(R"({"SourceFile":"a.jpg","EXIF":{"Make":"Canon"}})"));
  EXPECT_EQ(full.raw_exif_json.find(' '), std::string::npos);
}

// The shape is at least four pairs of hex digits, in either case, with exactly one space between
// them and nothing around. Three pairs are not enough, so a text like "4F 00 1A" is kept as a
// lens.
TEST(ExiftoolLens, HexBytesTest) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"4F 00 1A 2B", true},
      {"4f 00 1a 2b 99", true},
      {"4F 00 1A", false},
      {"4F 00  1A 2B", false},
      {" 4F 00 1A 2B", false},
      {"4F 00 1A 2B ", false},
      {"", false},
      {"4G 00 1A 2B", false},
      {"4F 000 1A 2B", false},
      {"EF35mm f/2", false},
      {"4F\t00 1A 2B", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_hex_bytes(c.text), c.expected) << '"' << c.text << '"';
}

// The lens fix-up against a stand-in for the second ExifTool run, which records its arguments.
class LensFixup : public ::testing::Test {
 protected:
  void SetUp() override { log = dir.path() / "args.log"; }
  // Writes a script that logs one argument per line, adds a line to a second file for each run and
  // prints the given output. The output goes through a file, so it needs no shell quoting. Exit
  // status 3 makes the tests also show that usable output counts despite an error status. A
  // further call replaces the script and its output, while the logs keep growing.
  ExiftoolLauncher lens_tool(const std::string& output) {
    fs::path out = dir.path() / "out.json";
    std::ofstream(out) << output;
    auto script = write_script(dir.path(), "fake.sh",
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\n" +
                                   "echo run >> '" + log.string() + ".runs'\ncat '" + out.string() + "'\nexit 3\n");
    return script_launcher(script);
  }
  // When the script never ran, the file is missing, the first getline fails and the count is 0.
  int runs() {
    std::ifstream in(log.string() + ".runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  std::vector<std::string> logged_args() {
    std::ifstream in(log);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  TempDir dir;
  fs::path log;
};

TEST_F(LensFixup, HexLensIsReplacedByReadableName) {
  auto launch = lens_tool(R"([{"SourceFile":"a.jpg","Composite":{"LensID":"EF35mm f/2 IS USM"}},
                               {"SourceFile":"-b.jpg","MakerNotes":{"LensType":"Some Lens"}}])");
  // The first has a hex code, the second no lens at all, and the third only three pairs, which is
  // no code. So two files are asked for, and c.jpg must not appear among the arguments.
  json a = json::parse(R"({"SourceFile":"a.jpg","EXIF":{"LensModel":"4F 00 1A 2B"}})");
  json b = json::parse(R"({"SourceFile":"-b.jpg"})");
  json c = json::parse(R"({"SourceFile":"c.jpg","EXIF":{"LensModel":"4F 00 1A"}})");
  PhotoMeta ma = photo_meta_from_exiftool_json(a), mb = photo_meta_from_exiftool_json(b),
            mc = photo_meta_from_exiftool_json(c);
  // The items hold only addresses. The JSON objects and records must outlive the call, which
  // writes the lens names into the records in place.
  std::vector<LensFixupItem> items{{&a, &ma}, {&b, &mb}, {&c, &mc}};
  apply_lens_fixup(items, launch);
  EXPECT_EQ(ma.lens, "EF35mm f/2 IS USM");
  EXPECT_EQ(mb.lens, "Some Lens");  // a SourceFile starting with "-" maps back to its own text
  EXPECT_EQ(mc.lens, "4F 00 1A");
  EXPECT_EQ(runs(), 1);
  // Without "-n" ExifTool prints lens names instead of raw numbers, which is what this second run
  // is for. The "./" keeps "-b.jpg" from being read as an option.
  EXPECT_EQ(logged_args(), (std::vector<std::string>{"-j", "-g", "-LensID", "-LensType", "-Lens", "-LensSpec",
                                                     "-LensInfo", "a.jpg", "./-b.jpg"}));
}

// A code that was sent to the lens run is dropped even when nothing replaces it. Another hex code,
// blanks, a record for another file, a bare number and output that is not JSON each leave the lens
// unset.
TEST_F(LensFixup, NothingReadableLeavesLensEmpty) {
  struct Case {
    const char* output;
  } cases[] = {
      {R"([{"SourceFile":"a.jpg","Composite":{"LensID":"01 02 03 04"}}])"},
      {R"([{"SourceFile":"a.jpg","Composite":{"LensID":"   "}}])"},
      {R"([{"SourceFile":"other.jpg","Composite":{"LensID":"Lens"}}])"},
      {R"([{"SourceFile":"a.jpg","Composite":{"LensID":12}}])"},
      {""},
      {"not json"},
  };
  for (const auto& c : cases) {
    auto launch = lens_tool(c.output);
    json a = json::parse(R"({"SourceFile":"a.jpg","EXIF":{"LensModel":"4F 00 1A 2B"}})");
    PhotoMeta ma = photo_meta_from_exiftool_json(a);
    apply_lens_fixup(a, ma, launch);
    EXPECT_EQ(ma.lens, std::nullopt) << c.output;
  }
  // ExifTool that cannot be started: an empty map, the hex value gone.
  json a = json::parse(R"({"SourceFile":"a.jpg","EXIF":{"LensModel":"4F 00 1A 2B"}})");
  PhotoMeta ma = photo_meta_from_exiftool_json(a);
  apply_lens_fixup(a, ma, [](std::vector<std::string> args) {
    return LaunchCommand{"/nonexistent/exiftool", std::move(args)};
  });
  EXPECT_EQ(ma.lens, std::nullopt);
}

// No process is started when no item both needs a name and can be asked for. Unlike a run that
// finds nothing, this leaves the hex code of the second record in place.
TEST_F(LensFixup, NoRunWhenNothingNeedsFixing) {
  auto launch = lens_tool("[]");
  json a = json::parse(R"({"SourceFile":"a.jpg","EXIF":{"LensModel":"EF35mm"}})");
  json b = json::parse(R"({"EXIF":{"LensModel":"4F 00 1A 2B"}})");  // no SourceFile: cannot be asked for
  PhotoMeta ma = photo_meta_from_exiftool_json(a), mb = photo_meta_from_exiftool_json(b);
  std::vector<LensFixupItem> items{{&a, &ma}, {&b, &mb}};
  apply_lens_fixup(items, launch);
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(ma.lens, "EF35mm");
  EXPECT_EQ(mb.lens, "4F 00 1A 2B");
}

TEST(ExiftoolLaunch, CommandLineOfTheLaunchRule) {
  // Setup of another test may have set the process-wide script path; check whichever form holds.
  auto command = exiftool_command({"-j", "-g", "-n", "A", "B"});
  // With a script path perl is the program, so the script has to come before the ExifTool
  // arguments. Without one, ExifTool is started by its bare name and gets the arguments alone.
  if (auto script = exiftool_script_path()) {
    EXPECT_EQ(command.program, "/usr/bin/perl");
    EXPECT_EQ(command.args, (std::vector<std::string>{script->string(), "-j", "-g", "-n", "A", "B"}));
  } else {
    EXPECT_EQ(command.program, "exiftool");
    EXPECT_EQ(command.args, (std::vector<std::string>{"-j", "-g", "-n", "A", "B"}));
  }
  // Only an argument that begins with a dash could be taken for an option. A dash later in the
  // path needs no prefix.
  EXPECT_EQ(exiftool_path_arg("-x.jpg"), "./-x.jpg");
  EXPECT_EQ(exiftool_path_arg("/a/-x.jpg"), "/a/-x.jpg");
}

// Output that cannot be used and a program that cannot be started have different prefixes. An exit
// status of 0 does not help when the output is empty, and valid JSON that is no array counts as a
// parse failure as well.
TEST(ExiftoolBatch, FailuresOfTheBatchRead) {
  TempDir dir;
  auto empty = write_script(dir.path(), "empty.sh", "exit 0\n");
  auto batch = read_metadata_batch({"a.jpg"}, script_launcher(empty));
  // The error may be read only from a failed result, so the test must stop here if the read
  // succeeded.
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().starts_with("failed to parse exiftool output: ")) << batch.error();
  EXPECT_NE(batch.error().find("unexpected end of input"), std::string::npos) << batch.error();

  auto object = write_script(dir.path(), "object.sh", "echo '{}'\n");
  batch = read_metadata_batch({"a.jpg"}, script_launcher(object));
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().starts_with("failed to parse exiftool output: ")) << batch.error();

  batch = read_metadata_batch({"a.jpg"}, [](std::vector<std::string> args) {
    return LaunchCommand{"/nonexistent/exiftool", std::move(args)};
  });
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().starts_with("failed to run exiftool: ")) << batch.error();

  // An error status with a valid array: the array is used.
  auto failing = write_script(dir.path(), "failing.sh",
                              "echo '[{\"SourceFile\":\"a.jpg\",\"EXIF\":{\"Make\":\"X\",\"LensModel\":\"L\"}}]'\n"
                              "echo 'Error: something' >&2\nexit 1\n");
  batch = read_metadata_batch({"a.jpg"}, script_launcher(failing));
  ASSERT_TRUE(batch) << batch.error();
  ASSERT_EQ(batch->size(), 1u);
  EXPECT_EQ((*batch)[0].make, "X");
}

TEST(ExiftoolBatch, PairingBySourceFile) {
  // The records below come in another order than these paths, so pairing by position would fail.
  // The dash path is matched through its "./" form, and the byte 0xff, which is not valid UTF-8,
  // through the "?" in the reported name.
  std::vector<fs::path> paths{"/p/a.jpg", "-b.jpg", "/p/c\xff.jpg", "/p/d.jpg"};
  std::vector<PhotoMeta> records(4);
  records[0].source_file = "/p/d.jpg";
  records[0].make = "D";
  records[1].source_file = "./-b.jpg";
  records[1].make = "B";
  records[2].source_file = "/p/c?.jpg";
  records[2].make = "C";
  // A record without a source cannot be matched to a path, so it must not fill the slot left free
  // by /p/a.jpg.
  records[3].make = "no source";
  auto paired = pair_metadata_with_paths(paths, records);
  ASSERT_EQ(paired.size(), 4u);
  EXPECT_FALSE(paired[0].has_value());  // left out by ExifTool: no other photo's metadata
  ASSERT_TRUE(paired[1] && paired[2] && paired[3]);
  EXPECT_EQ(paired[1]->make, "B");
  EXPECT_EQ(paired[2]->make, "C");
  EXPECT_EQ(paired[3]->make, "D");
}

TEST(ExiftoolBatch, RealFiles) {
  REQUIRE_CORPUS();
  TempDir dir;
  fs::path corpus = testing_support::corpus_dir();
  fs::copy_file(corpus / "jpeg/canon-eos-6d_ef35mm.jpg", dir.path() / "-canon.jpg");
  // The order matters, since the checks below use fixed indexes. The relative name added later
  // becomes number 7.
  std::vector<fs::path> paths{
      corpus / "jpeg/nikon-d70_orient6.jpg",
      corpus / "jpeg/apple-iphone6plus_orient6_gps.jpg",
      dir.path() / "missing.jpg",
      corpus / "raw/canon-eos-30d.cr2",
      corpus / "png/exif-chunk.png",
      corpus / "tiff/sony-dsc-s600.tif",
      corpus / "damaged/truncated-inside-app1.jpg",
  };
  // A relative name starting with "-" must be read as a file, not as an option.
  std::error_code ec;
  fs::path old = fs::current_path();
  // The working directory belongs to the whole process. It is set back before the next ASSERT,
  // because a failed one returns at once and would leave later tests in this directory.
  fs::current_path(dir.path());
  paths.push_back("-canon.jpg");
  auto result = read_metadata_for_paths(paths);
  fs::current_path(old, ec);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), paths.size());
  const auto& r = *result;

  ASSERT_TRUE(r[0]);
  EXPECT_EQ(r[0]->make, "NIKON CORPORATION");
  EXPECT_EQ(r[0]->orientation, 6);
  ASSERT_TRUE(r[0]->width && r[0]->height);
  EXPECT_LT(*r[0]->width, *r[0]->height);  // exchanged for orientation 6
  EXPECT_EQ(r[0]->source_file, paths[0].string());
  EXPECT_FALSE(r[0]->raw_exif_json.empty());

  ASSERT_TRUE(r[1]);
  EXPECT_EQ(r[1]->make, "Apple");
  ASSERT_TRUE(r[1]->gps_lat && r[1]->gps_lon);
  EXPECT_NE(*r[1]->gps_lat, 0.0);
  ASSERT_TRUE(r[1]->date_taken);
  // The form YYYY:MM:DD HH:MM:SS has 19 characters and a colon at index 4, so these two checks
  // show that the date was normalised without fixing its value.
  EXPECT_EQ(r[1]->date_taken->size(), 19u);
  EXPECT_EQ((*r[1]->date_taken)[4], ':');

  EXPECT_FALSE(r[2]) << "a missing file must not take another file's metadata";

  ASSERT_TRUE(r[3]);
  EXPECT_EQ(r[3]->model, "Canon EOS 30D");
  // With "-n" this camera's SerialNumber is a bare JSON number: it still counts.
  EXPECT_TRUE(r[3]->has_serial_numbers);
  EXPECT_EQ(r[3]->iso, 640);
  EXPECT_EQ(r[3]->lens, "EF-S18-55mm f/3.5-5.6");
  ASSERT_TRUE(r[3]->lens);
  EXPECT_FALSE(looks_like_hex_bytes(*r[3]->lens));

  ASSERT_TRUE(r[4]);
  ASSERT_TRUE(r[5]);
  EXPECT_EQ(r[5]->make, "SONY");
  ASSERT_TRUE(r[6]);  // a damaged file still gives an object

  ASSERT_TRUE(r[7]);
  EXPECT_EQ(r[7]->model, "Canon EOS 6D");
  // SourceFile repeats the argument that ExifTool was given, so the added "./" shows up here.
  // Pairing has to allow for it.
  EXPECT_EQ(r[7]->source_file, "./-canon.jpg");
  ASSERT_TRUE(r[7]->lens);
  EXPECT_NE(r[7]->lens->find("35"), std::string::npos) << *r[7]->lens;
}

}  // namespace

namespace {

// The callback receives each element of the array, the bare 7 and "s" as well as the objects. For
// the repeated key "dup" both ways of parsing keep the last value, 2.
TEST(ExiftoolBatch, ElementwiseParseMatchesWholeDocument) {
  const char* text = R"([{"SourceFile":"a","G":{"x":[1,{"y":[true,null,"s"]},2.5],"dup":1,"dup":2}}, 7, "s", [], {}])";
  std::vector<json> elements;
  ASSERT_TRUE(for_each_exiftool_object(text, [&](json&& e) { elements.push_back(std::move(e)); }));
  EXPECT_EQ(json(elements), json::parse(text));

  struct Case {
    const char* text;
    const char* fragment;
  } bad[] = {
      {"", "unexpected end of input"},
      {"{}", "invalid type: object, expected a sequence"},
      {"5", "invalid type: number, expected a sequence"},
      {"[{}] trailing", "syntax error"},
      {"[{\"a\":1}", "unexpected end of input"},
  };
  // A good start does not save the text: the array in "[{}] trailing" is complete and is still
  // rejected. The returned status decides, not the elements seen so far.
  for (const auto& c : bad) {
    int seen = 0;
    auto status = for_each_exiftool_object(c.text, [&](json&&) { ++seen; });
    ASSERT_FALSE(status) << c.text;
    EXPECT_TRUE(status.error().starts_with("failed to parse exiftool output: ")) << status.error();
    EXPECT_NE(status.error().find(c.fragment), std::string::npos) << c.text << " -> " << status.error();
  }
}

}  // namespace

namespace {

// EXIF is asked first here, although Composite is stronger for other tags. A group counts only if
// it holds a positive integer, so the text "200" in EXIF and the 100.5 in XMP are passed over and
// MakerNotes gives 9. 65535 is the most a 16-bit field can hold, so the larger 102400 is
// preferred, but alone 65535 stands. The pair form needs 0 in front and nothing after the second
// number, so "1 200" and "0 200x" give no ISO.
TEST(ExiftoolConversion, IsoFromExifElseTheStrongestGroupWithAPositiveInteger) {
  struct Case {
    const char* object;
    std::optional<int64_t> iso;
  } cases[] = {
      // Composite's computed ISO is a fraction: the camera's EXIF integer counts.
      {R"({"EXIF":{"ISO":640},"Composite":{"ISO":616.884330163176}})", 640},
      // A Canon file after a save of ISO 250: Composite still gives what the maker notes say.
      {R"({"MakerNotes":{"ISO":250},"EXIF":{"ISO":250},"Composite":{"ISO":100}})", 250},
      {R"({"EXIF":{"ISO":640},"Composite":{"ISO":800}})", 640},
      {R"({"MakerNotes":{"ISO":9},"EXIF":{"ISO":"200"},"XMP":{"ISO":100.5}})", 9},
      {R"({"File":{"ISO":50},"Zzz":{"ISO":"x"},"MakerNotes":{"ISO":1.5}})", 50},
      {R"({"EXIF":{"ISO":1.5},"Composite":{"ISO":"400"}})", std::nullopt},
      // An ISO of 0 is none: the next group holding one counts.
      {R"({"EXIF":{"ISO":0},"Composite":{"ISO":100}})", 100},
      {R"({"EXIF":{"ISO":640},"Composite":{"ISO":0}})", 640},
      {R"({"EXIF":{"ISO":0},"Composite":{"ISO":-5}})", std::nullopt},
      // EXIF's ceiling: a higher ISO stands in another group.
      {R"({"EXIF":{"ISO":65535},"Composite":{"ISO":102400}})", 102400},
      {R"({"EXIF":{"ISO":65535}})", 65535},
      // Nikon's maker notes: two numbers, the ISO second.
      {R"({"MakerNotes":{"ISO":"0 200"}})", 200},
      {R"({"MakerNotes":{"ISO":"1 200"}})", std::nullopt},
      {R"({"MakerNotes":{"ISO":"0 200x"}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.object).iso, c.iso) << c.object;

  // The table above needs no files, so it is checked before the corpus is asked for.
  REQUIRE_CORPUS();
  auto read = read_metadata_for_paths({testing_support::corpus_dir() / "raw/canon-eos-30d.cr2"});
  // The message takes the error only when the read failed, as a successful result has none to
  // give.
  ASSERT_TRUE(read && read->size() == 1 && (*read)[0]) << (read ? "" : read.error());
  EXPECT_EQ((*read)[0]->iso, 640);  // Composite holds 616.88
}

// The text must consist of numbers and spaces. Repeated and trailing spaces are allowed, unlike in
// the hex test, and a sign is fine. A dot needs digits on both sides, a tab does not separate, and
// letters, as in "3 29mm", make the text a name.
TEST(ExiftoolLens, RawNumberLensesGoThroughTheNamePass) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"3 29", true},
      {"-7910804157571773682", true},
      {"18 55 3.5 5.6", true},
      {"65535", true},
      {"+1", true},
      {"3  29 ", true},
      {"", false},
      {"  ", false},
      {"3 29mm", false},
      {"EF35mm f/2", false},
      {"18-55", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"3\t29", false},
      {"4F 00 1A 2B", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_raw_numbers(c.text), c.expected) << '"' << c.text << '"';

  REQUIRE_CORPUS();
  fs::path corpus = testing_support::corpus_dir();
  auto read = read_metadata_for_paths(
      {corpus / "jpeg/pentax-ist-dl_preview.jpg", corpus / "heif/nikon-d5300-metadata_gps.heic"});
  ASSERT_TRUE(read && read->size() == 2 && (*read)[0] && (*read)[1]) << (read ? "" : read.error());
  // With "-n" the Pentax gives its lens as "3 29"; the name pass knows the lens.
  EXPECT_EQ((*read)[0]->lens, "PENTAX-F 28-80mm F3.5-4.5");
  // The Nikon gives "-7910804157571773682"; the pass's name is ExifTool's own reading.
  ASSERT_TRUE((*read)[1]->lens);
  // A name counts as found only if it is no longer a row of numbers. The focal range is searched
  // for inside it, so the rest of the wording may vary.
  EXPECT_FALSE(looks_like_raw_numbers(*(*read)[1]->lens)) << *(*read)[1]->lens;
  EXPECT_NE((*read)[1]->lens->find("18-250mm"), std::string::npos) << *(*read)[1]->lens;
}

}  // namespace

// The lens of the second file is a JSON number, which is read as the text "65535" and so counts as
// a code as well. Both files share one run. Its answers are tested like the first values were, so
// "3 29" is not taken as a name.
TEST_F(LensFixup, RawNumbersWithoutANameLeaveTheLensEmpty) {
  auto launch = lens_tool(R"([{"SourceFile":"a.jpg","Composite":{"LensID":"3 29"}},
                               {"SourceFile":"b.jpg","Composite":{"LensID":"Lens B"}}])");
  json a = json::parse(R"({"SourceFile":"a.jpg","Composite":{"LensID":"3 29"}})");
  json b = json::parse(R"({"SourceFile":"b.jpg","EXIF":{"LensModel":65535}})");
  PhotoMeta ma = photo_meta_from_exiftool_json(a), mb = photo_meta_from_exiftool_json(b);
  std::vector<LensFixupItem> items{{&a, &ma}, {&b, &mb}};
  apply_lens_fixup(items, launch);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(ma.lens, std::nullopt);  // the pass gave only numbers again
  EXPECT_EQ(mb.lens, "Lens B");
}

namespace {

TEST(ExiftoolConversion, TextFieldsGivenAsNumbersKeepTheirPrintedText) {
  // ExifTool prints every value that looks like a number bare, and true/false as booleans.
  const char* output = R"([{"SourceFile":"a.jpg",
      "EXIF":{"Artist":2.50,"Copyright":1999,"Make":-0,"Model":true,"FNumber":2.80},
      "XMP":{"Title":2024,"Description":1e3,"Label":-12.0E+2},
      "MakerNotes":{"SerialNumber":1530910263}},
    {"SourceFile":"b.jpg","EXIF":{"Artist":2.50,"Artist":3.10}}])";
  std::vector<PhotoMeta> metas;
  // The printed texts are handed over together with the element they belong to, so the conversion
  // is done inside the callback and only finished records are kept.
  ASSERT_TRUE(for_each_exiftool_object(output, [&](json&& element, const PrintedNumbers& printed) {
    metas.push_back(photo_meta_from_exiftool_json(element, &printed));
  }));
  ASSERT_EQ(metas.size(), 2u);
  const PhotoMeta& a = metas[0];
  // Parsing alone would lose the way the number was written: 2.50 and 2.5 are the same double. The
  // printed text is what keeps the final zero.
  EXPECT_EQ(a.artist, "2.50");
  EXPECT_EQ(a.copyright, "1999");
  EXPECT_EQ(a.make, "-0");
  EXPECT_EQ(a.model, "true");
  EXPECT_EQ(a.title, "2024");
  EXPECT_EQ(a.caption, "1e3");
  EXPECT_EQ(a.color_label, "-12.0E+2");
  EXPECT_TRUE(a.has_serial_numbers);
  EXPECT_EQ(a.aperture, 2.8);  // numeric fields stay numbers
  // A repeated key gives up the printed texts of its object: the parsed value's text remains.
  EXPECT_EQ(metas[1].artist, "3.1");

  // Without the parse's texts (an object built otherwise) a number is written out as parsed.
  auto plain = convert(R"({"XMP":{"Title":2024,"Description":2.50}})");
  // The same 2.50 that gave "2.50" above now gives "2.5", because convert passes no printed texts.
  EXPECT_EQ(plain.title, "2024");
  EXPECT_EQ(plain.caption, "2.5");
}

}  // namespace
