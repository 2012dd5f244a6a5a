/*
 * Sends the photo editing commands through the application fixture as JSON and checks the reply or
 * the exact error text, then reads the affected columns straight from the database. Rows are
 * inserted or prepared with plain SQL first, so a test controls the starting values and can tell a
 * rejected edit from a stored one. Single edits, batch edits, lists of field and value pairs and
 * time shifts are covered, with the dirty flag as the sign that a photo was written. The helpers
 * take the database lock for their own duration, so a command sent afterwards finds it free.
 */
#include <gtest/gtest.h>

#include "catalog/field_edit.h"
#include "support/photo_rows.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class EditCommands : public AppFixture {
 protected:
  int64_t add_photo(const std::string& name) { return insert_photo_row(*state, home->path() / "p" / name); }

  // A failed ASSERT leaves just this helper, not the calling test. The guard ends with the
  // function, which releases the database before the next command needs it.
  void exec(const std::string& sql) {
    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec(sql)) << sql;
  }

  // One column of one photo as text ("NULL" for SQL NULL), and its dirty flag.
  std::string column(int64_t id, const std::string& col) {
    auto guard = state->db.lock();
    // SQLite's quote() keeps the storage class visible: text comes back in single quotes, numbers
    // bare. The name is pasted into the SQL, so an expression such as typeof(iso) works here as
    // well as a column name.
    auto stmt = guard->db().prepare("SELECT quote(" + col + ") FROM photos WHERE id = ?1");
    stmt->bind(1, id);
    EXPECT_TRUE(*stmt->step());
    return *stmt->text(0);
  }
};

}  // namespace

TEST_F(EditCommands, EditStoresValidatedValueAndMarksDirty) {
  int64_t id = add_photo("a.jpg");
  // The blanks and the trailing "s" are dropped and the fraction is worked out: 1/250 gives 0.004,
  // stored as a number.
  auto reply = call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) +
                                               R"(,"field":"shutterSpeed","value":" 1/250s "})");
  EXPECT_NE(reply.find(R"("shutterSpeed":0.004)"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("dirty":true)"), std::string::npos) << reply;
  EXPECT_EQ(column(id, "shutter_speed"), "0.004");

  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"aperture","value":"f/2.8"})");
  EXPECT_EQ(column(id, "aperture"), "2.8");
  // The label is accepted in lower case but stored with its capital, so later readers see one
  // spelling.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"colorLabel","value":"purple"})");
  EXPECT_EQ(column(id, "color_label"), "'Purple'");
  // The sign is accepted on input; typeof shows that the column holds an integer and not the typed
  // text.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"iso","value":"+200"})");
  EXPECT_EQ(column(id, "typeof(iso)"), "'integer'");

  // An empty text clears the field again.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"iso","value":"  "})");
  EXPECT_EQ(column(id, "iso"), "NULL");
}

TEST_F(EditCommands, EditErrors) {
  int64_t id = add_photo("a.jpg");
  std::string base = R"({"photoId":)" + std::to_string(id);
  // Field names are case-sensitive: "iso" is the known one.
  EXPECT_EQ(call_err("edit_photo_field", base + R"(,"field":"ISO","value":"100"})"),
            "Unknown editable field: ISO");
  EXPECT_EQ(call_err("edit_photo_field", base + R"(,"field":"rating","value":"-1"})"),
            "Rating must be between 0 and 5");
  EXPECT_EQ(column(id, "dirty"), "0");  // a rejected value writes nothing
  EXPECT_EQ(call_err("edit_photo_field", R"({"photoId":999,"field":"title","value":"x"})"),
            "Query returned no rows");
}

TEST_F(EditCommands, CoordinateWriteClearsPlace) {
  int64_t id = add_photo("a.jpg");
  // The latitude already equals the value about to be written. The place must go even though the
  // coordinate does not change.
  exec("UPDATE photos SET place = 'Sydney', gps_lat = 1 WHERE id = " + std::to_string(id));
  // The lambda ends the guard's scope before column() locks the database again.
  ASSERT_TRUE([&] {
    auto guard = state->db.lock();
    return apply_field_edit(guard->db(), id, "gpsLat", "1").has_value();
  }());
  EXPECT_EQ(column(id, "place"), "NULL");
  exec("UPDATE photos SET place = 'Sydney' WHERE id = " + std::to_string(id));
  // Emptying a coordinate counts as writing it. The place had to be set again first, because the
  // edit before had cleared it.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"gpsLon","value":""})");
  EXPECT_EQ(column(id, "place"), "NULL");
  exec("UPDATE photos SET place = 'Sydney' WHERE id = " + std::to_string(id));
  // The counter-case: an edit to a field that is no coordinate leaves the place alone.
  call_ok("edit_photo_field", R"({"photoId":)" + std::to_string(id) + R"(,"field":"title","value":"t"})");
  EXPECT_EQ(column(id, "place"), "'Sydney'");
}

TEST_F(EditCommands, BatchEditValidatesFirstAndCounts) {
  int64_t a = add_photo("a.jpg"), b = add_photo("b.jpg");
  // Id 777 has no row, yet it is counted as updated below. The count covers updates that ran
  // without an error, not rows changed, whereas the single edit reports a missing photo.
  std::string ids = "[" + std::to_string(a) + "," + std::to_string(b) + ",777]";
  EXPECT_EQ(call_ok("batch_edit_field", R"({"photoIds":)" + ids + R"(,"field":"artist","value":" Ann "})"),
            R"({"updated":3,"failed":0})");
  EXPECT_EQ(column(b, "artist"), "'Ann'");
  // With no ids there is nothing to write, so the error proves that field and value are checked
  // before the photos are gone through.
  EXPECT_EQ(call_err("batch_edit_field", R"({"photoIds":[],"field":"focalLength","value":"50MM"})"),
            "Focal length must be a number, got \"50MM\"");
  EXPECT_EQ(call_err("batch_edit_field", R"({"photoIds":[],"field":"Iso","value":"1"})"),
            "Unknown editable field: Iso");
  EXPECT_EQ(call_ok("batch_edit_field", R"({"photoIds":[],"field":"iso","value":"1"})"),
            R"({"updated":0,"failed":0})");
}

TEST_F(EditCommands, ApplyFieldsWritesNothingWhenOnePairIsInvalid) {
  int64_t a = add_photo("a.jpg");
  std::string ids = "[" + std::to_string(a) + "]";
  // The valid title comes first in the list. It stays unwritten because the whole list is checked
  // before the first write.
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
  // The value arrived as text, in an object with its keys in the other order, and is stored as a
  // number.
  EXPECT_EQ(column(a, "rating"), "4");
  // No pairs to write still counts the photo as updated.
  EXPECT_EQ(call_ok("apply_fields", R"({"photoIds":)" + ids + R"(,"fields":[]})"), R"({"updated":1,"failed":0})");
}

TEST_F(EditCommands, ApplyFieldsRecordErrors) {
  // The id list is empty throughout this test, so these errors come from reading the arguments and
  // not from a photo.
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":[{"field":"title"}]})"),
            "invalid args `fields` for command `apply_fields`: missing field `value`");
  // A plain JSON object keeps one value per key, so the reader has to notice the repeat while the
  // keys are still separate.
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":[{"field":"a","field":"b","value":""}]})"),
            "invalid args `fields` for command `apply_fields`: duplicate field `field`");
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":["title"]})"),
            "invalid args `fields` for command `apply_fields`: invalid type: string \"title\", expected struct "
            "FieldValue");
  EXPECT_EQ(call_err("apply_fields", R"({"photoIds":[],"fields":[{"field":"title","value":5}]})"),
            "invalid args `fields` for command `apply_fields`: invalid type: integer `5`, expected a string");
}

TEST_F(EditCommands, ShiftTimestamps) {
  int64_t a = add_photo("a.jpg"), undated = add_photo("b.jpg"), bad = add_photo("c.jpg");
  exec("UPDATE photos SET date_taken = '2023:12:31 23:30:00' WHERE id = " + std::to_string(a));
  exec("UPDATE photos SET date_taken = 'yesterday' WHERE id = " + std::to_string(bad));
  // One dated photo, one without a date, one with an unreadable date and one id without a row: the
  // last three make up the failed count.
  std::string ids = "[" + std::to_string(a) + "," + std::to_string(undated) + "," + std::to_string(bad) + ",999]";
  EXPECT_EQ(call_ok("shift_timestamps", R"({"photoIds":)" + ids + R"(,"deltaSeconds":3600})"),
            R"({"updated":1,"failed":3})");
  EXPECT_EQ(column(a, "date_taken"), "'2024:01:01 00:30:00'");
  EXPECT_EQ(column(a, "dirty"), "1");
  EXPECT_EQ(column(undated, "dirty"), "0");

  call_ok("shift_timestamps", R"({"photoIds":[)" + std::to_string(a) + R"(],"deltaSeconds":-3600})");
  EXPECT_EQ(column(a, "date_taken"), "'2023:12:31 23:30:00'");
  // Shifts beyond the millisecond range or the year range fail the photo and leave it as it was.
  for (const char* delta : {"9223372036854776", "-9223372036854775807", "400000000000"}) {
    EXPECT_EQ(call_ok("shift_timestamps", R"({"photoIds":[)" + std::to_string(a) + R"(],"deltaSeconds":)" +
                                              delta + "}"),
              R"({"updated":0,"failed":1})")
        << delta;
  }
  EXPECT_EQ(column(a, "date_taken"), "'2023:12:31 23:30:00'");
}
