/*
 * Decodes command arguments from JSON text and compares the value or the whole error message with
 * an expected string. The rows of DecodingTable go through decode, which parses the text, builds
 * an Args for the fixed command name edit_photo_field and calls the one accessor that the row's
 * kind selects. Both outcomes come back as plain text, so a single comparison covers accepted and
 * refused input. The error wording is checked to the letter, and a change in any message has to be
 * made in the table as well.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include "commands/edit_commands.h"
#include "commands/export_commands.h"
#include "commands/rename.h"

namespace {

// EXPECT_TRUE reports unreadable text without ending the test, so value_or supplies a default
// JValue to go on with instead of dereferencing an empty result.
JValue parse(const std::string& text) {
  auto v = parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(JValue{});
}

// Decodes `key` of `args` as `kind`, returning the value as text or the error message.
std::string decode(const std::string& kind, const std::string& args_json) {
  JValue args = parse(args_json);
  Args a("edit_photo_field", args);
  // Success is reduced to OK here, so the integers, text and flag rows prove that the input was
  // accepted but not which value came out.
  auto text_of = [](auto result) -> std::string {
    if (!result) return "ERR " + result.error();
    return "OK";
  };
  if (kind == "integer") {
    auto r = a.integer("photoId");
    return r ? std::to_string(*r) : "ERR " + r.error();
  }
  if (kind == "integers") return text_of(a.integers("photoIds"));
  if (kind == "text") return text_of(a.text("field"));
  if (kind == "optional") {
    auto r = a.optional_text("copyright");
    if (!r) return "ERR " + r.error();
    // Three outcomes are told apart: an error in the outer result, an empty inner optional, and a
    // text. The text is appended untouched, so " c " gives "SOME  c " with two spaces after SOME,
    // which shows that nothing was trimmed.
    return *r ? "SOME " + **r : "NONE";
  }
  if (kind == "flag") return text_of(a.flag("includeSidecars"));
  if (kind == "records") {
    auto r = a.records<FieldValue>("fields");
    if (!r) return "ERR " + r.error();
    std::string out;
    for (auto& f : *r) out += f.field + "=" + f.value + ";";
    return out;
  }
  if (kind == "strip") {
    auto r = a.record<StripOptionsInput>("strip");
    if (!r) return "ERR " + r.error();
    std::string out;
    // The digits follow this list and not the order in the JSON. An object with only gps and
    // makerNotes true gives 10100 wherever its keys stand, and the array [false, true, false,
    // true, true] gives 01011, which fixes the order of the positional form.
    for (bool flag : {r->gps, r->serial_numbers, r->maker_notes, r->keywords_and_credit, r->everything}) {
      out += flag ? "1" : "0";
    }
    return out;
  }
  if (kind == "renames") {
    auto r = a.records<RenameRequest>("renames");
    if (!r) return "ERR " + r.error();
    std::string out;
    for (auto& rename : *r) out += std::to_string(rename.photo_id) + "=" + rename.new_filename + ";";
    return out;
  }
  // No row expects this text, so a misspelt kind in the table fails its comparison.
  return "?";
}

}  // namespace

TEST(Args, DecodingTable) {
  // The prefix ends with an opening backquote; each row goes on with the key name and the closing
  // one.
  const std::string pre = "ERR invalid args `";
  // The integer rows include both sides of the 64-bit limits: -9223372036854775808 is the smallest
  // i64 and is accepted, while 18446744073709551615 is an integer too large for i64 and is
  // reported as an invalid value, not an invalid type. The record rows cover the object and the
  // array form, which may be mixed in one list. An unknown key in an object is ignored, but a
  // missing or repeated one is refused.
  struct Case {
    const char* kind;
    const char* args;
    std::string expected;
  } cases[] = {
      {"integer", R"({"photoId": 7})", "7"},
      {"integer", R"({"photoId": -9223372036854775808})", "-9223372036854775808"},
      {"integer", R"({})",
       pre + "photoId` for command `edit_photo_field`: command edit_photo_field missing required key photoId"},
      {"integer", R"({"photoId": "7"})",
       pre + "photoId` for command `edit_photo_field`: invalid type: string \"7\", expected i64"},
      {"integer", R"({"photoId": 1.5})",
       pre + "photoId` for command `edit_photo_field`: invalid type: floating point `1.5`, expected i64"},
      {"integer", R"({"photoId": null})",
       pre + "photoId` for command `edit_photo_field`: invalid type: null, expected i64"},
      {"integer", R"({"photoId": 18446744073709551615})",
       pre + "photoId` for command `edit_photo_field`: invalid value: integer `18446744073709551615`, expected i64"},
      {"integers", R"({"photoIds": [1, 2]})", "OK"},
      {"integers", R"({"photoIds": [1, "2"]})",
       pre + "photoIds` for command `edit_photo_field`: invalid type: string \"2\", expected i64"},
      {"integers", R"({"photoIds": 3})",
       pre + "photoIds` for command `edit_photo_field`: invalid type: integer `3`, expected a sequence"},
      {"text", R"({"field": "iso", "unknown": 1})", "OK"},
      {"text", R"({"field": true})",
       pre + "field` for command `edit_photo_field`: invalid type: boolean `true`, expected a string"},
      {"optional", R"({"artist": "x"})", "NONE"},
      {"optional", R"({"copyright": null})", "NONE"},
      {"optional", R"({"copyright": " c "})", "SOME  c "},
      {"optional", R"({"copyright": 5})",
       pre + "copyright` for command `edit_photo_field`: invalid type: integer `5`, expected a string"},
      {"flag", R"({"includeSidecars": false})", "OK"},
      {"flag", R"({"includeSidecars": 0})",
       pre + "includeSidecars` for command `edit_photo_field`: invalid type: integer `0`, expected a boolean"},
      {"records", R"({"fields": [{"field": "iso", "value": "100", "x": 1}, ["lens", "L"]]})", "iso=100;lens=L;"},
      {"records", R"({"fields": [{"field": "iso"}]})",
       pre + "fields` for command `edit_photo_field`: missing field `value`"},
      {"records", R"({"fields": [{"field": "iso", "value": "1", "field": "lens"}]})",
       pre + "fields` for command `edit_photo_field`: duplicate field `field`"},
      {"records", R"({"fields": [{"field": "iso", "value": 100}]})",
       pre + "fields` for command `edit_photo_field`: invalid type: integer `100`, expected a string"},
      {"records", R"({"fields": [[7, "L"]]})",
       pre + "fields` for command `edit_photo_field`: invalid type: integer `7`, expected a string"},
      {"records", R"({"fields": [["iso"]]})",
       pre + "fields` for command `edit_photo_field`: invalid length 1, expected struct FieldValue with 2 elements"},
      {"records", R"({"fields": ["iso"]})",
       pre + "fields` for command `edit_photo_field`: invalid type: string \"iso\", expected struct FieldValue"},
      {"strip",
       R"({"strip": {"everything": false, "gps": true, "serialNumbers": false, "makerNotes": true,
                     "keywordsAndCredit": false}})",
       "10100"},
      {"strip", R"({"strip": [false, true, false, true, true]})", "01011"},
      {"strip", R"({"strip": {"gps": true, "serialNumbers": false, "everything": false}})",
       pre + "strip` for command `edit_photo_field`: missing field `makerNotes`"},
      {"strip",
       R"({"strip": {"gps": true, "serialNumbers": 1, "makerNotes": true, "keywordsAndCredit": false,
                     "everything": false}})",
       pre + "strip` for command `edit_photo_field`: invalid type: integer `1`, expected a boolean"},
      {"renames", R"({"renames": [{"newFilename": "a.jpg", "photoId": 7}, [8, "b.jpg"]]})", "7=a.jpg;8=b.jpg;"},
      {"renames", R"({"renames": [{"photoId": "7", "newFilename": "a.jpg"}]})",
       pre + "renames` for command `edit_photo_field`: invalid type: string \"7\", expected i64"},
      {"renames", R"({"renames": [[8, null]]})",
       pre + "renames` for command `edit_photo_field`: invalid type: null, expected a string"},
      {"renames", R"({"renames": [[8]]})",
       pre +
           "renames` for command `edit_photo_field`: invalid length 1, expected struct RenameRequest with 2 elements"},
  };
  for (const auto& c : cases) {
    // A failed row does not stop the loop, and the kind and arguments printed with it tell which
    // row it was.
    EXPECT_EQ(decode(c.kind, c.args), c.expected) << c.kind << " " << c.args;
  }
}

// Repeated keys are treated differently by level: here the second photoId wins and gives 2, while
// a repeated key inside a record is an error in the table above.
TEST(Args, RepeatedTopLevelKeyTakesTheLastValue) {
  EXPECT_EQ(decode("integer", R"({"photoId": 1, "photoId": 2})"), "2");
}
