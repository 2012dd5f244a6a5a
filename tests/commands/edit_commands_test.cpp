/*
 * Drives the commands that edit catalog fields, from a JSON request to the stored row. The tests
 * insert photo rows, send argument text through call_ok or call_err, and compare the reply or the
 * error message; column() then reads the database directly, so a reply that looks right cannot
 * hide a wrong write. Three things are followed throughout: the value after normalising, the dirty
 * flag, and the rule that a refused request leaves the rows as they were. Expected texts are
 * compared literally, so key order, number format and wording of the replies are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "catalog/field_edit.h"
#include "support/photo_rows.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class EditCommands : public AppFixture {
 protected:
  // Returns the row's id, which the tests splice into their JSON arguments as photoId or photoIds.
  int64_t add_photo(const std::string& name) { return insert_photo_row(*state, home->path() / "p" / name); }

  // One column of one photo as text ("NULL" for SQL NULL), and its dirty flag.
  std::string column(int64_t id, const std::string& col) {
    // The guard is held until the function returns, so a caller must not still hold the database
    // lock itself when it asks for a column.
    auto guard = state->db.lock();
    // `col` is pasted into the SQL as it stands, so an expression such as typeof(iso) works as
    // well as a column name. SQLite's quote() keeps types apart in the result: text comes back in
    // single quotes, numbers bare, so '4' and 4 cannot be confused.
    auto stmt = guard->db().prepare("SELECT quote(" + col + ") FROM photos WHERE id = ?1");
    stmt->bind(1, id);
    EXPECT_TRUE(*stmt->step());
    return *stmt->text(0);
  }
};

}  // namespace

TEST_F(EditCommands, EditStoresValidatedValueAndMarksDirty) {
  int64_t id = add_photo("a.jpg");
  // The stored number comes from several steps: the blanks around " 1/250s " and the unit go, then
  // the fraction is worked out, 1 / 250 = 0.004.
  auto reply = call_ok("edit_photo_field",
                       R"({"photoId":)" + std::to_string(id) + R"(,"field":"shutterSpeed","value":" 1/250s "})");
  EXPECT_NE(reply.find(R"("shutterSpeed":0.004)"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("dirty":true)"), std::string::npos) << reply;
  EXPECT_EQ(column(id, "shutter_speed"), "0.004");

  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"aperture","value":"f/2.8"})");
  EXPECT_EQ(column(id, "aperture"), "2.8");
  // The label is matched without regard to case and stored in its capitalised spelling.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"colorLabel","value":"purple"})");
  EXPECT_EQ(column(id, "color_label"), "'Purple'");
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"iso","value":"+200"})");
  // Asks for the storage type rather than the value: SQLite can keep text in a numeric column, and
  // this shows that "+200" arrived as an integer. The quotes are there because typeof() itself
  // returns text.
  EXPECT_EQ(column(id, "typeof(iso)"), "'integer'");

  // An empty text clears the field again.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"iso","value":"  "})");
  EXPECT_EQ(column(id, "iso"), "NULL");
}

TEST_F(EditCommands, EditErrors) {
  int64_t id = add_photo("a.jpg");
  // Left without its closing brace on purpose; each request below appends its field and value and
  // closes the object.
  std::string base = R"({"photoId":)" + std::to_string(id);
  // Field names are case-sensitive: "iso" is editable, "ISO" is unknown.
  EXPECT_EQ(call_err("edit_photo_field", base + R"(,"field":"ISO","value":"100"})"), "Unknown editable field: ISO");
  EXPECT_EQ(call_err("edit_photo_field", base + R"(,"field":"rating","value":"-1"})"),
            "Rating must be between 0 and 5");
  EXPECT_EQ(column(id, "dirty"), "0");  // a rejected value writes nothing
  // The value is valid here, so the error comes from the id, which has no row. The batch command
  // treats such an id differently and counts it as updated.
  EXPECT_EQ(call_err("edit_photo_field", R"({"photoId":999,"field":"title","value":"x"})"), "Query returned no rows");
}

TEST_F(EditCommands, CoordinateWriteClearsPlace) {
  int64_t id = add_photo("a.jpg");
  // The latitude already equals the value written next, so the place has to be cleared by the
  // write itself and not by a change of the number.
  exec("UPDATE photos SET place = 'Sydney', gps_lat = 1 WHERE id = " + std::to_string(id));
  // Calls the edit function directly, without the command layer. The lambda ends the guard's life
  // before column() takes the same lock below.
  ASSERT_TRUE([&] {
    auto guard = state->db.lock();
    return apply_field_edit(guard->db(), id, "gpsLat", "1").has_value();
  }());
  EXPECT_EQ(column(id, "place"), "NULL");
  exec("UPDATE photos SET place = 'Sydney' WHERE id = " + std::to_string(id));
  // Clearing a coordinate counts as a write too: an empty longitude drops the place just as a new
  // one does.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"gpsLon","value":""})");
  EXPECT_EQ(column(id, "place"), "NULL");
  // The counter-check: with the place set once more, an edit of an unrelated field must leave it
  // alone.
  exec("UPDATE photos SET place = 'Sydney' WHERE id = " + std::to_string(id));
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"title","value":"t"})");
  EXPECT_EQ(column(id, "place"), "'Sydney'");
}

TEST_F(EditCommands, BatchEditValidatesFirstAndCounts) {
  int64_t a = add_photo("a.jpg"), b = add_photo("b.jpg");
  // 777 has no row, yet the reply counts it: updated is 3 for two photos, and failed stays 0.
  std::string ids = "[" + std::to_string(a) + "," + std::to_string(b) + ",777]";
  EXPECT_EQ(call_ok("batch_edit_field", R"({"photoIds":)" + ids + R"(,"field":"artist","value":" Ann "})"),
            R"({"updated":3,"failed":0,"value":"Ann"})");
  EXPECT_EQ(column(b, "artist"), "'Ann'");
  // With no photos there is nothing to write, so an error here can only come from checking the
  // field and its value up front. The message quotes the text as it was typed.
  EXPECT_EQ(call_err("batch_edit_field", R"({"photoIds":[],"field":"focalLength","value":"50MM"})"),
            "Focal length must be a number, got \"50MM\"");
  EXPECT_EQ(call_err("batch_edit_field", R"({"photoIds":[],"field":"Iso","value":"1"})"),
            "Unknown editable field: Iso");
  // A valid value over no photos is a success with zero updates, and the reply still carries the
  // parsed value, as the number 1 and not as text.
  EXPECT_EQ(call_ok("batch_edit_field", R"({"photoIds":[],"field":"iso","value":"1"})"),
            R"({"updated":0,"failed":0,"value":1})");
}

// The undo of an edit over many photos is one batch too: the photos it found clean get their
// read values back and lose the unsaved mark again; the others keep theirs.
TEST_F(EditCommands, BatchEditRepliesTheStoredValueAndTakesBackTheMarkOfCleanIds) {
  int64_t clean = add_photo("clean.jpg"), edited = add_photo("edited.jpg"), other = add_photo("other.jpg");
  // Gives this photo an unsaved edit of its own before the batch, which the undo must not mark as
  // saved.
  exec("UPDATE photos SET dirty = 1, title = 'kept' WHERE id = " + std::to_string(edited));
  std::string ids = "[" + std::to_string(clean) + "," + std::to_string(edited) + "," + std::to_string(other) + "]";
  EXPECT_EQ(call_ok("batch_edit_field", R"({"photoIds":)" + ids + R"(,"field":"copyright","value":" (c) Ann "})"),
            R"({"updated":3,"failed":0,"value":"(c) Ann"})");
  for (int64_t id : {clean, edited, other}) EXPECT_EQ(column(id, "dirty"), "1") << id;

  // Names the two photos that were clean before the batch, plus 999, which is neither in photoIds
  // nor in the catalog and must not disturb the reply. The photo edited earlier is left out, so it
  // keeps its mark.
  std::string clean_ids = "[" + std::to_string(clean) + "," + std::to_string(other) + ",999]";
  EXPECT_EQ(call_ok("batch_edit_field",
                    R"({"photoIds":)" + ids + R"(,"field":"copyright","value":"","cleanIds":)" + clean_ids + "}"),
            R"({"updated":3,"failed":0,"value":null})");
  for (int64_t id : {clean, edited, other}) EXPECT_EQ(column(id, "copyright"), "NULL") << id;
  EXPECT_EQ(column(clean, "dirty"), "0");
  EXPECT_EQ(column(other, "dirty"), "0");
  EXPECT_EQ(column(edited, "dirty"), "1");
  EXPECT_EQ(column(edited, "title"), "'kept'");

  // Numbers come back as numbers; a refused value writes nothing and takes back no mark.
  EXPECT_EQ(call_ok("batch_edit_field", R"({"photoIds":)" + ids + R"(,"field":"aperture","value":"f/2.8"})"),
            R"({"updated":3,"failed":0,"value":2.8})");
  EXPECT_EQ(call_err("batch_edit_field",
                     R"({"photoIds":)" + ids + R"(,"field":"iso","value":"0","cleanIds":)" + clean_ids + "}"),
            "ISO must be positive");
  // The aperture edit, sent without cleanIds, had marked the photo dirty again. The refused
  // request did list it as clean, so a 1 here shows that the value is checked before any mark is
  // taken back.
  EXPECT_EQ(column(clean, "dirty"), "1");
  EXPECT_EQ(
      call_err("batch_edit_field", R"({"photoIds":[],"field":"iso","value":"1","cleanIds":"all"})"),
      "invalid args `cleanIds` for command `batch_edit_field`: invalid type: string \"all\", expected a sequence");
}

TEST_F(EditCommands, ApplyFieldsWritesNothingWhenOnePairIsInvalid) {
  int64_t a = add_photo("a.jpg");
  std::string ids = "[" + std::to_string(a) + "]";
  // The valid title comes first and the bad ISO second, so writing pair by pair would leave the
  // title behind. All pairs have to pass before the first write.
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":)" + ids +
                                         R"(,"fields":[{"field":"title","value":"x"},{"field":"iso","value":"0"}]})"),
            "ISO must be positive");
  EXPECT_EQ(column(a, "title"), "NULL");
  EXPECT_EQ(column(a, "dirty"), "0");

  // Objects and two-element arrays; a field named twice ends with its later value.
  EXPECT_EQ(call_ok("apply_fields", R"({"photoIds":)" + ids +
                                        R"(,"fields":[{"field":"title","value":"x","extra":1},["title","y"],)"
                                        R"({"value":"4","field":"rating"}]})"),
            R"({"updated":1,"failed":0})");
  EXPECT_EQ(column(a, "title"), "'y'");
  EXPECT_EQ(column(a, "rating"), "4");
  // An empty list of fields is accepted, and the photo still counts as updated.
  EXPECT_EQ(call_ok("apply_fields", R"({"photoIds":)" + ids + R"(,"fields":[]})"), R"({"updated":1,"failed":0})");
}

TEST_F(EditCommands, ApplyFieldsRecordErrors) {
  // The photo list is empty in all these requests, so the errors come from decoding the records
  // and not from any row.
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":[{"field":"title"}]})"),
            "invalid args `fields` for command `apply_fields`: missing field `value`");
  // The repeated key is reported ahead of the unknown field name "a": the shape of a record is
  // checked before its content.
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":[{"field":"a","field":"b","value":""}]})"),
            "invalid args `fields` for command `apply_fields`: duplicate field `field`");
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":["title"]})"),
            "invalid args `fields` for command `apply_fields`: invalid type: string \"title\", expected struct "
            "FieldValue");
  // Values must be JSON strings even where the field is a number; 5 is not converted.
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":[{"field":"title","value":5}]})"),
            "invalid args `fields` for command `apply_fields`: invalid type: integer `5`, expected a string");
}

TEST_F(EditCommands, ShiftTimestamps) {
  int64_t a = add_photo("a.jpg"), undated = add_photo("b.jpg"), bad = add_photo("c.jpg");
  exec("UPDATE photos SET date_taken = '2023:12:31 23:30:00' WHERE id = " + std::to_string(a));
  exec("UPDATE photos SET date_taken = 'yesterday' WHERE id = " + std::to_string(bad));
  // One photo of each kind: a readable date, no date, a text that is no date, and an id without a
  // row. Only the first can be shifted, which gives updated 1 and failed 3.
  std::string ids = "[" + std::to_string(a) + "," + std::to_string(undated) + "," + std::to_string(bad) + ",999]";
  EXPECT_EQ(call_ok("shift_timestamps", R"({"photoIds":)" + ids + R"(,"deltaSeconds":3600})"),
            R"({"updated":1,"failed":3})");
  // An hour added to 23:30 on 31 December carries through day, month and year.
  EXPECT_EQ(column(a, "date_taken"), "'2024:01:01 00:30:00'");
  EXPECT_EQ(column(a, "dirty"), "1");
  EXPECT_EQ(column(undated, "dirty"), "0");

  call_ok("shift_timestamps", R"({"photoIds":[)" + std::to_string(a) + R"(],"deltaSeconds":-3600})");
  EXPECT_EQ(column(a, "date_taken"), "'2023:12:31 23:30:00'");
}

TEST_F(EditCommands, ShiftBeyondTheFourDigitYearsIsRefused) {
  // Such a time cannot be written as a four-digit year: the shift is refused as a whole, naming
  // the photo and the limit, rather than counting the photo as one without a date.
  int64_t early = add_photo("early.jpg"), late = add_photo("late.jpg"), undated = add_photo("undated.jpg");
  exec("UPDATE photos SET date_taken = '0001:06:01 00:00:00' WHERE id = " + std::to_string(early));
  exec("UPDATE photos SET date_taken = '9998:06:01 00:00:00' WHERE id = " + std::to_string(late));
  // The undated photo stands first in the list, yet the errors below name a dated one: a photo
  // without a date is passed over and does not cause a refusal.
  std::string ids = "[" + std::to_string(undated) + "," + std::to_string(early) + "," + std::to_string(late) + "]";
  // The limits are met from both sides. 63158400 seconds are 731 days, which take 9998:06:01 to
  // June of year 10000 while the early photo stays in range; the negative shift does the reverse.
  // Larger shifts push both photos out, and the first dated one in the list is named.
  // 9223372036854776 seconds times 1000 no longer fits a signed 64-bit integer, so the conversion
  // to milliseconds has to be guarded before any date is computed.
  struct Case {
    const char* delta;
    const char* error;
  } cases[] = {
      {"63158400", "Shifting late.jpg would take its capture time beyond year 9999"},  // two years on
      {"-63158400", "Shifting early.jpg would take its capture time before year 0000"},
      {"400000000000", "Shifting early.jpg would take its capture time beyond year 9999"},
      // Beyond the millisecond range: every dated photo would leave the years.
      {"9223372036854776", "Shifting early.jpg would take its capture time beyond year 9999"},
      {"-9223372036854775807", "Shifting early.jpg would take its capture time before year 0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_err("shift_timestamps", R"({"photoIds":)" + ids + R"(,"deltaSeconds":)" + c.delta + "}"), c.error)
        << c.delta;
  }
  // The early photo would have survived the first shift on its own. Its unchanged date shows that
  // one photo out of range holds back the whole request.
  EXPECT_EQ(column(early, "date_taken"), "'0001:06:01 00:00:00'");
  EXPECT_EQ(column(late, "date_taken"), "'9998:06:01 00:00:00'");
  EXPECT_EQ(column(early, "dirty"), "0");

  // Up to the limits the shift goes through.
  EXPECT_EQ(call_ok("shift_timestamps", R"({"photoIds":)" + ids + R"(,"deltaSeconds":86400})"),
            R"({"updated":2,"failed":1})");
  EXPECT_EQ(column(late, "date_taken"), "'9998:06:02 00:00:00'");
  // The early photo now stands at 0001:06:02, day 153 of its year. 13219200 seconds are 153 days,
  // so the result is the last day of year 0000, which is still allowed.
  EXPECT_EQ(call_ok("shift_timestamps", "{\"photoIds\":[" + std::to_string(early) + "],\"deltaSeconds\":-13219200}"),
            R"({"updated":1,"failed":0})");
  EXPECT_EQ(column(early, "date_taken"), "'0000:12:31 00:00:00'");
}

TEST_F(EditCommands, TextsHoldingANulOrAControlCharacterAreRefusedWhereTheyEnter) {
  // A save hands values and keywords to ExifTool as arguments, which end at a NUL: the text
  // would be cut there while the save reports success. XMP holds no control character but tab
  // and line breaks: ExifTool writes "." for the others.
  int64_t id = add_photo("a.jpg");
  std::string one = std::to_string(id), ids = "[" + one + "]";
  std::string set_id = call_ok("create_keyword_set", R"({"name":"trip"})");
  // Cuts the id out of the reply as the text between the first colon and the first comma:
  // {"id":1,... gives "1". This relies on the id being the first member of the object.
  set_id = set_id.substr(set_id.find(':') + 1, set_id.find(',') - set_id.find(':') - 1);
  struct Case {
    const char* command;
    std::string args;
    const char* error;
  } cases[] = {
      {"edit_photo_field", R"({"photoId":)" + one + R"(,"field":"title","value":"Alps\u0000Snow"})",
       "value of title contained an unexpected NUL byte"},
      {"edit_photo_field", R"({"photoId":)" + one + R"(,"field":"iso","value":"100\u0000"})",
       "value of iso contained an unexpected NUL byte"},
      {"batch_edit_field", R"({"photoIds":)" + ids + R"(,"field":"caption","value":"\u0000"})",
       "value of caption contained an unexpected NUL byte"},
      {"apply_fields",
       R"({"photoIds":)" + ids +
           R"(,"fields":[{"field":"artist","value":"Ann"},{"field":"copyright","value":"a\u0000"}]})",
       "value of copyright contained an unexpected NUL byte"},
      {"set_photo_keywords", R"({"photoId":)" + one + R"(,"keywords":["dog","Alps\u0000Snow"]})",
       "keyword contained an unexpected NUL byte"},
      {"add_keywords_to_photos", R"({"photoIds":)" + ids + R"(,"keywords":["\u0000"]})",
       "keyword contained an unexpected NUL byte"},
      {"set_keywords_for_photos", R"({"photoIds":)" + ids + R"(,"keywords":["cat","x\u0000y"]})",
       "keyword contained an unexpected NUL byte"},
      {"add_keyword_set_item", R"({"setId":)" + set_id + R"(,"keyword":"Alps\u0000Snow"})",
       "keyword contained an unexpected NUL byte"},
      {"edit_photo_field", R"({"photoId":)" + one + R"(,"field":"caption","value":"a\u0001b"})",
       "value of caption contained an unexpected control character (0x01)"},
      {"edit_photo_field", R"({"photoId":)" + one + R"(,"field":"title","value":"line\u000b"})",
       "value of title contained an unexpected control character (0x0B)"},
      {"batch_edit_field", R"({"photoIds":)" + ids + R"(,"field":"artist","value":"\u001b[1mAnn"})",
       "value of artist contained an unexpected control character (0x1B)"},
      {"edit_photo_field", R"({"photoId":)" + one + R"(,"field":"iso","value":"100\u001f"})",
       "value of iso contained an unexpected control character (0x1F)"},
      {"set_photo_keywords", R"({"photoId":)" + one + R"(,"keywords":["dog\u001b"]})",
       "keyword contained an unexpected control character (0x1B)"},
      {"add_keyword_set_item", R"({"setId":)" + set_id + R"(,"keyword":"a\u0007"})",
       "keyword contained an unexpected control character (0x07)"},
      {"set_default_metadata", R"({"copyright":"(c) Ann\u0000","artist":"Ann"})",
       "copyright contained an unexpected NUL byte"},
      {"set_default_metadata", R"({"copyright":"(c) Ann","artist":"A\u0001nn"})",
       "artist contained an unexpected control character (0x01)"},
      {"create_keyword_set", R"({"name":"tr\u0000ip"})", "set name contained an unexpected NUL byte"},
      {"create_keyword_set", R"({"name":"trip\u001b"})", "set name contained an unexpected control character (0x1B)"},
      {"rename_keyword_set", R"({"id":)" + set_id + R"(,"name":"a\u0000"})",
       "set name contained an unexpected NUL byte"},
  };
  // Prints command and arguments on failure, since many cases share the same expected message.
  for (const auto& c : cases) EXPECT_EQ(call_err(c.command, c.args), c.error) << c.command << " " << c.args;

  // Nothing of any of them reached the catalog.
  EXPECT_EQ(column(id, "dirty"), "0");
  // The artist "Ann" in the apply_fields case was valid by itself; it has to be NULL because its
  // neighbour was refused.
  for (const char* col : {"title", "iso", "caption", "artist", "copyright"}) EXPECT_EQ(column(id, col), "NULL") << col;
  // Valid keywords such as "dog" and "cat" were sent next to bad ones, so an empty vocabulary
  // shows that no list was stored in part.
  EXPECT_EQ(call_ok("get_keyword_vocabulary"), "[]");
  // The set still has its first name and no items: the refused rename and the refused additions
  // left it alone, and no second set was created.
  EXPECT_EQ(call_ok("get_keyword_sets"), R"([{"id":)" + set_id + R"(,"name":"trip","position":0,"items":[]}])");
  EXPECT_EQ(call_ok("get_default_metadata"), R"({"copyright":null,"artist":null})");
  // Without the NUL the same requests go through; tab and line breaks are text.
  call_ok("edit_photo_field", R"({"photoId":)" + one + R"(,"field":"title","value":"Alps Snow"})");
  EXPECT_EQ(column(id, "title"), "'Alps Snow'");
  // Here the JSON escapes are decoded by the command, while the expected text below uses C++
  // escapes. Both stand for the same tab, carriage return and line feed, which must be stored
  // without being folded or trimmed.
  call_ok("edit_photo_field", R"({"photoId":)" + one + R"(,"field":"caption","value":"a\tb\r\nc"})");
  EXPECT_EQ(column(id, "caption"), "'a\tb\r\nc'");
}
