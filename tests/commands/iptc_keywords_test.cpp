// The IPTC copy of the keywords: a save into the photo itself, and an export copy, keep it
// letter for letter beside XMP, whatever the file's IPTC character set, and never re-read the
// file's other IPTC texts in another encoding.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/output_fixture.h"

using namespace output_test;
using nlohmann::json;

namespace {

constexpr const char* NO_STRIP =
    R"({"gps":false,"serialNumbers":false,"makerNotes":false,"keywordsAndCredit":false,"everything":false})";

// The IPTC of a file as ExifTool reads it (character set as the file names it, else Latin),
// with a keyword list always as a sorted list.
json iptc_of(const fs::path& file) {
  auto out = read_exiftool_output({"-j", "-IPTC:all", file.string()});
  EXPECT_TRUE(out) << (out ? "" : out.error());
  json parsed = out ? json::parse(*out, nullptr, false) : json();
  if (!parsed.is_array() || parsed.empty()) return json::object();
  json iptc = parsed[0];
  iptc.erase("SourceFile");
  if (iptc.contains("Keywords")) {
    json& keywords = iptc["Keywords"];
    if (!keywords.is_array()) keywords = json::array({keywords});
    std::sort(keywords.begin(), keywords.end());
  }
  return iptc;
}

json sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return json(names);
}

class IptcKeywords : public OutputFixture {
 protected:
  void keywords(int64_t id, const std::vector<std::string>& names) {
    call_ok("set_photo_keywords", json({{"photoId", id}, {"keywords", names}}).dump());
  }
  void edit(int64_t id, const std::string& field, const std::string& value) {
    call_ok("edit_photo_field", json({{"photoId", id}, {"field", field}, {"value", value}}).dump());
  }
  json save(int64_t id) { return json::parse(call_ok("save_photos", json({{"photoIds", {id}}}).dump())); }
  bool dirty(int64_t id) {
    json catalog = json::parse(call_ok("get_catalog"));
    for (auto& p : catalog["photos"]) {
      if (p["id"] == id) return p["dirty"].get<bool>();
    }
    ADD_FAILURE() << "no photo " << id;
    return false;
  }
};

}  // namespace

TEST_F(IptcKeywords, DirectSaveKeepsEveryKeywordAndEveryOtherIptcTextExact) {
  REQUIRE_CORPUS();
  struct Case {
    const char* name;
    std::vector<std::string> iptc;  // what the file holds before the save
    std::vector<std::string> keywords;
    bool becomes_utf8;
  } cases[] = {
      // ExifTool's Latin is Windows Latin 1: "€" fits as well.
      {"latin keywords stay latin",
       {"-IPTC:Keywords=alpha", "-IPTC:By-line=Jürgen", "-IPTC:City=Zürich"},
       {"alpha", "café", "Zürich", "€uro"},
       false},
      {"keywords beyond latin",
       {"-IPTC:Keywords=alpha", "-IPTC:By-line=Jürgen", "-IPTC:City=Zürich", "-IPTC:Caption-Abstract=Grüße, naïve"},
       {"alpha", "東京", "Łódź", "Αθήνα", "Zürich"},
       true},
      {"already utf-8",
       {"-IPTC:CodedCharacterSet=UTF8", "-IPTC:Keywords=alpha", "-IPTC:By-line=Jürgen Ørsted"},
       {"東京", "Łódź", "Αθήνα"},
       false},
  };
  set_write_mode("direct");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = copy_sample("jpeg/olympus-e-p3.jpg", dir(c.name) / "p.jpg");
    write_tags(file, c.iptc);
    json before = iptc_of(file);
    int64_t id = add_photo(file);
    call_ok("discard_photo", json({{"photoId", id}}).dump());
    keywords(id, c.keywords);

    EXPECT_EQ(save(id), json::parse(R"({"updated":1,"failures":[]})"));
    json expected = before;
    expected["Keywords"] = sorted(c.keywords);
    if (c.becomes_utf8) {
      expected["CodedCharacterSet"] = "UTF8";
      expected["EnvelopeRecordVersion"] = 4;  // the record that holds the character set
    }
    EXPECT_EQ(iptc_of(file), expected);
    EXPECT_FALSE(dirty(id));
  }
}

TEST_F(IptcKeywords, ASaveThatIptcWouldCutShortWritesNothing) {
  REQUIRE_CORPUS();
  set_write_mode("direct");
  // IPTC keeps at most 64 bytes of a keyword and 32 of a City, and ExifTool cuts the rest off
  // with only a warning, also where UTF-8 makes a text that fitted in Latin longer.
  std::string long_latin(70, 'x');
  std::string long_utf8;
  for (int i = 0; i < 22; ++i) long_utf8 += "東";
  std::string full_city;
  for (int i = 0; i < 32; ++i) full_city += "Ä";
  struct Case {
    const char* name;
    std::vector<std::string> iptc;
    std::vector<std::string> keywords;
    std::string error;
  } cases[] = {
      {"long latin keyword",
       {"-IPTC:Keywords=alpha"},
       {"alpha", long_latin},
       "couldn't save: the file's IPTC cannot hold the keyword \"" + long_latin + "\" (at most 64 bytes)"},
      {"long utf-8 keyword",
       {"-IPTC:Keywords=alpha"},
       {"alpha", long_utf8},
       "couldn't save: the file's IPTC cannot hold the keyword \"" + long_utf8 + "\" (at most 64 bytes)"},
      {"city too long in utf-8",
       {"-IPTC:Keywords=alpha", "-IPTC:City=" + full_city},
       {"alpha", "東京"},
       "couldn't save: the file's IPTC City would not fit in UTF-8 (at most 32 bytes)"},
      // Another program wrote it past its limit: rewritten, it would be cut as well.
      {"ascii city already too long",
       {"-m", "-IPTC:Keywords=alpha", "-IPTC:City=" + std::string(40, 'Z')},
       {"alpha", "東京"},
       "couldn't save: the file's IPTC City would not fit in UTF-8 (at most 32 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = dir(c.name);
    fs::path file = copy_sample("jpeg/olympus-e-p3.jpg", folder / "p.jpg");
    write_tags(file, c.iptc);
    uint64_t held = content_hash(file);
    int64_t id = add_photo(file);
    call_ok("discard_photo", json({{"photoId", id}}).dump());
    keywords(id, c.keywords);
    edit(id, "title", "Harbour");

    json result = save(id);
    EXPECT_EQ(result["updated"], 0);
    ASSERT_EQ(result["failures"].size(), 1u) << result;
    EXPECT_EQ(result["failures"][0]["error"], c.error);
    EXPECT_TRUE(dirty(id));
    EXPECT_EQ(content_hash(file), held);
    EXPECT_FALSE(fs::exists(folder / "p.jpg_original"));
  }
}

TEST_F(IptcKeywords, ExportCopyCarriesEveryKeywordExactInIptc) {
  REQUIRE_CORPUS();
  fs::path photo = copy_sample("jpeg/olympus-e-p3.jpg", dir("src") / "p.jpg");
  write_tags(photo, {"-IPTC:Keywords=alpha", "-IPTC:By-line=Jürgen", "-IPTC:City=Zürich"});
  json before = iptc_of(photo);
  uint64_t photo_hash = content_hash(photo);
  int64_t id = add_photo(photo);
  call_ok("discard_photo", json({{"photoId", id}}).dump());
  std::vector<std::string> names{"alpha", "東京", "Łódź"};
  keywords(id, names);

  fs::path out = dir("out");
  json args = json::parse(NO_STRIP);
  json reply = json::parse(
      call_ok("export_photos", json({{"photoIds", {id}}, {"destDir", out.string()}, {"strip", args}}).dump()));
  ASSERT_EQ(reply[0]["ok"], true) << reply;
  json expected = before;
  expected["Keywords"] = sorted(names);
  expected["CodedCharacterSet"] = "UTF8";
  expected["EnvelopeRecordVersion"] = 4;
  EXPECT_EQ(iptc_of(out / "p.jpg"), expected);
  EXPECT_EQ(content_hash(photo), photo_hash);
}
