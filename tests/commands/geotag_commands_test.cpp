/*
 * Runs the commands that place photos on a GPX track by their time: a preview, a suggestion for
 * the clock offset, and an apply that stores the coordinates. The photos are mere catalog rows
 * with a chosen date, and the track is a small file that the fixture writes and some tests
 * replace. The tests compare replies and error texts, and for the apply they also read the row
 * back to see what was stored.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/photo_rows.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The default track runs from 48/11 at 10:00:00Z over 49/-12 at 10:05:00Z to 50/-13 at 10:10:00Z.
// The last time is written as 12:10 with a +02:00 zone, so zones in the file have to be honoured
// for it to be the end of the track.
class GeotagCommands : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    // The base has to run first, because it provides the home folder that the track is written to.
    AppFixture::SetUp();
    gpx = (home->path() / "track.gpx").string();
    // 10:00:00Z to 10:10:00Z, a point every 5 minutes.
    std::ofstream(gpx) << "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                          "<trkpt lat=\"48\" lon=\"11\"><time>2020-06-01T10:00:00Z</time></trkpt>"
                          "<trkpt lat=\"49\" lon=\"-12\"><time>2020-06-01T10:05:00Z</time></trkpt>"
                          "<trkpt lat=\"50\" lon=\"-13\"><time>2020-06-01T12:10:00+02:00</time></trkpt>"
                          "</trkseg></trk></gpx>";
  }

  // Inserts a row and then sets its date in the EXIF form, which carries no zone; a null pointer
  // stores SQL NULL, an undated photo. The database guard ends with the method, so it is not held
  // when a test then calls a command.
  int64_t add_photo(const std::string& filename, const char* date_taken) {
    auto guard = state->db.lock();
    EXPECT_TRUE(guard);
    Db& db = guard->db();
    int64_t id = testing_support::insert_photo_row(db, "/photos/" + filename);
    auto stmt = db.prepare("UPDATE photos SET date_taken = ?1 WHERE id = ?2");
    EXPECT_TRUE(stmt);
    if (date_taken)
      stmt->bind(1, date_taken);
    else
      stmt->bind(1, nullptr);
    EXPECT_TRUE(stmt->bind(2, id).run());
    return id;
  }

  // The arguments shared by preview and apply. The offset is how far the camera clock is ahead of
  // UTC, and is subtracted: 12:02:30 with 7200 becomes 10:02:30Z. The suggestion takes neither
  // offset nor gap, so its tests build their own arguments.
  std::string args(const std::vector<int64_t>& ids, int64_t offset, int64_t gap) {
    return json{{"photoIds", ids}, {"gpxPath", gpx}, {"timeOffsetSeconds", offset}, {"maxGapSeconds", gap}}.dump();
  }

  std::string gpx;
};

}  // namespace

TEST_F(GeotagCommands, PreviewListsEveryPhotoInRequestOrder) {
  auto late = add_photo("late.jpg", "2020:06:01 13:05:00");    // 10:05:00Z with offset 3 h
  auto between = add_photo("mid.jpg", "2020:06:01 12:02:30");  // 10:02:30Z with offset 2 h
  auto undated = add_photo("undated.jpg", nullptr);
  // The same clock time as mid.jpg, which does match. The trailing Z alone makes the date
  // unreadable, and that yields null coordinates, not an error.
  auto junk = add_photo("junk.jpg", "2020:06:01 12:02:30Z");
  auto reply = json::parse(call_ok("preview_geotag_from_gpx", args({between, undated, junk}, 7200, 300)));
  ASSERT_EQ(reply.size(), 3u);
  // 10:02:30Z is halfway between the first two points: 48 + 0.5 * 1 = 48.5 and 11 + 0.5 * (-23) =
  // -0.5. Parsing sorts the keys, so this comparison says nothing about their order in the reply.
  EXPECT_EQ(reply[0].dump(),
            json::parse(R"({"photoId":)" + std::to_string(between) + R"(,"filename":"mid.jpg","lat":48.5,"lon":-0.5})")
                .dump());
  EXPECT_TRUE(reply[1]["lat"].is_null());
  EXPECT_TRUE(reply[1]["lon"].is_null());
  EXPECT_EQ(reply[1]["filename"], "undated.jpg");
  EXPECT_TRUE(reply[2]["lat"].is_null());

  // Key order of the reply record.
  auto raw = call_ok("preview_geotag_from_gpx", args({late}, 3 * 3600, 300));
  // The time falls exactly on the second point. Compared as raw text, which also fixes that whole
  // coordinates are written as 49 and not 49.0.
  EXPECT_EQ(raw, "[{\"photoId\":" + std::to_string(late) + ",\"filename\":\"late.jpg\",\"lat\":49,\"lon\":-12}]");
}

// With a maximum gap of 0 only an exact time matches. 12:00:00 less 3600 s is 11:00:00, the one
// point of the track; less 3599 s it is 11:00:01, and a single second is enough to miss.
TEST_F(GeotagCommands, OffsetOfAnHourPlacesNoonAtElevenUtc) {
  // Track at 11:00:00Z only; the camera reads 12:00:00.
  std::ofstream(gpx) << "<gpx version=\"1.0\"><trk><trkseg><trkpt lat=\"1.5\" lon=\"2.5\">"
                        "<time>2020-06-01T11:00:00Z</time></trkpt></trkseg></trk></gpx>";
  auto id = add_photo("noon.jpg", "2020:06:01 12:00:00");
  auto hit = json::parse(call_ok("preview_geotag_from_gpx", args({id}, 3600, 0)));
  EXPECT_EQ(hit[0]["lat"], 1.5);
  auto miss = json::parse(call_ok("preview_geotag_from_gpx", args({id}, 3599, 0)));
  EXPECT_TRUE(miss[0]["lat"].is_null());
}

TEST_F(GeotagCommands, FileErrorsComeFirstAndFailTheWholeCommand) {
  auto id = add_photo("a.jpg", "2020:06:01 10:00:00");
  std::ofstream(gpx) << "<gpx version=\"1.1\"><trk>";
  // No photo is asked for, yet the broken file is still reported: it is read even when there is
  // nothing to place.
  auto parse_error = call_err("preview_geotag_from_gpx", args({}, 0, 60));
  // A test for the prefix only, so the parser's own wording after it is left open. The next check
  // still holds both commands to the same full message.
  EXPECT_EQ(parse_error.rfind("couldn't parse " + gpx + ": ", 0), 0u) << parse_error;
  EXPECT_EQ(call_err("suggest_gpx_offset", json{{"photoIds", json::array()}, {"gpxPath", gpx}}.dump()), parse_error);

  fs::remove(gpx);
  auto open_error = call_err("preview_geotag_from_gpx", args({id}, 0, 60));
  EXPECT_EQ(open_error, "couldn't open " + gpx + ": No such file or directory");
}

// An id without a row fails the whole command even beside a valid one, unlike an undated photo,
// which merely gets null coordinates.
TEST_F(GeotagCommands, UnknownPhotoFailsTheCommand) {
  auto id = add_photo("a.jpg", "2020:06:01 10:00:00");
  EXPECT_EQ(call_err("preview_geotag_from_gpx", args({id, 9999}, 0, 60)), "Query returned no rows");
  EXPECT_EQ(call_err("suggest_gpx_offset", json{{"photoIds", {id, 9999}}, {"gpxPath", gpx}}.dump()),
            "Query returned no rows");
}

TEST_F(GeotagCommands, EmptyRequestsAndEmptyTracks) {
  EXPECT_EQ(call_ok("preview_geotag_from_gpx", args({}, 0, 60)), "[]");
  EXPECT_EQ(call_ok("suggest_gpx_offset", json{{"photoIds", json::array()}, {"gpxPath", gpx}}.dump()), "null");

  // The waypoint has exactly the photo's time but lies outside the track, and the one track point
  // has no time. Neither may be used, and the huge gap rules out distance in time as the reason
  // for the null.
  auto id = add_photo("a.jpg", "2020:06:01 10:00:00");
  std::ofstream(gpx) << "<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"><time>2020-06-01T10:00:00Z</time></wpt>"
                        "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
  auto reply = json::parse(call_ok("preview_geotag_from_gpx", args({id}, 0, 100000)));
  EXPECT_TRUE(reply[0]["lat"].is_null());
  EXPECT_EQ(call_ok("suggest_gpx_offset", json{{"photoIds", {id}}, {"gpxPath", gpx}}.dump()), "null");
}

TEST_F(GeotagCommands, SuggestionReply) {
  auto a = add_photo("a.jpg", "2020:06:01 12:00:30");
  auto b = add_photo("b.jpg", "2020:06:01 12:08:00");
  auto undated = add_photo("c.jpg", nullptr);
  // 7230 s is the distance from the track's start at 10:00:00 to the earliest photo at 12:00:30.
  // It puts b.jpg at 10:07:30, still within the track. The undated photo is left out of the sample
  // size.
  EXPECT_EQ(call_ok("suggest_gpx_offset", json{{"photoIds", {a, undated, b}}, {"gpxPath", gpx}}.dump()),
            "{\"offsetSeconds\":7230,\"sampleSize\":2}");
}

// The track does not exist, so an error about the argument shows that the arguments are decoded
// before the file is opened. The string "0" is refused, not converted to a number.
TEST_F(GeotagCommands, ArgumentsAreCheckedBeforeTheFile) {
  auto err = call_err(
      "preview_geotag_from_gpx",
      json{{"photoIds", {1}}, {"gpxPath", "/nonexistent.gpx"}, {"timeOffsetSeconds", "0"}, {"maxGapSeconds", 1}}
          .dump());
  EXPECT_EQ(err,
            "invalid args `timeOffsetSeconds` for command `preview_geotag_from_gpx`: invalid type: string \"0\", "
            "expected i64");
  auto missing = call_err("suggest_gpx_offset", json{{"photoIds", {1}}}.dump());
  EXPECT_NE(missing.find("gpxPath"), std::string::npos) << missing;
}

namespace {

// An empty optional stands for SQL NULL, which keeps a missing coordinate apart from a real 0.
struct StoredGps {
  std::optional<double> lat, lon;
  int64_t dirty;
  std::optional<std::string> place;
};

// Takes the database lock itself, so a test ends its own guard first; that is why the tests below
// put theirs in inner blocks.
StoredGps stored_gps(AppState& state, int64_t id) {
  auto guard = state.db.lock();
  auto stmt = guard->db().prepare("SELECT gps_lat, gps_lon, dirty, place FROM photos WHERE id = ?1");
  stmt->bind(1, id);
  return *query_row(*stmt, [](Stmt& s) -> Result<StoredGps> {
    // The indexes follow the column order of the SELECT above; change both together.
    return StoredGps{*s.optional_real(0), *s.optional_real(1), *s.integer(2), *s.optional_text(3)};
  });
}

}  // namespace

TEST_F(GeotagCommands, ApplyWritesThroughTheFieldEditPath) {
  auto matched = add_photo("a.jpg", "2020:06:01 10:02:30");
  auto unmatched = add_photo("b.jpg", "2020:06:01 18:00:00");
  auto undated = add_photo("c.jpg", nullptr);
  {
    // A place is set on all rows so that the checks below can tell a cleared one from one that was
    // never there.
    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec("UPDATE photos SET place = 'Somewhere'"));
  }
  // A photo without a position counts as failed, but the command still succeeds: 18:00:00 is
  // almost eight hours after the last point, and the third photo has no date.
  EXPECT_EQ(call_ok("apply_geotag_from_gpx", args({matched, unmatched, undated}, 0, 300)),
            "{\"updated\":1,\"failed\":2}");
  auto a = stored_gps(*state, matched);
  EXPECT_EQ(a.lat, 48.5);
  EXPECT_EQ(a.lon, -0.5);
  EXPECT_EQ(a.dirty, 1);
  // New coordinates clear the stored place, which belonged to the old position. The unmatched row
  // keeps its place and stays clean.
  EXPECT_EQ(a.place, std::nullopt);
  auto b = stored_gps(*state, unmatched);
  EXPECT_EQ(b.lat, std::nullopt);
  EXPECT_EQ(b.dirty, 0);
  EXPECT_EQ(b.place, "Somewhere");

  EXPECT_EQ(call_ok("apply_geotag_from_gpx", args({}, 0, 300)), "{\"updated\":0,\"failed\":0}");
}

// The valid photo comes first and would match the first point exactly. That its row is untouched
// shows that the unknown id stops the command before any edit, so no half-applied request is left.
TEST_F(GeotagCommands, ApplyReadsEveryPhotoBeforeTheFirstEdit) {
  auto id = add_photo("a.jpg", "2020:06:01 10:00:00");
  EXPECT_EQ(call_err("apply_geotag_from_gpx", args({id, 777}, 0, 300)), "Query returned no rows");
  EXPECT_EQ(stored_gps(*state, id).lat, std::nullopt);
  EXPECT_EQ(stored_gps(*state, id).dirty, 0);
}

TEST_F(GeotagCommands, ApplyCountsAPhotoWhoseSecondEditFailed) {
  auto id = add_photo("a.jpg", "2020:06:01 10:00:00");
  {
    auto guard = state->db.lock();
    // The trigger refuses only updates that name gps_lon. The latitude gets through because it is
    // written by a statement of its own; a single UPDATE of both columns would be refused whole.
    ASSERT_TRUE(guard->db().exec(
        "CREATE TRIGGER refuse_lon BEFORE UPDATE OF gps_lon ON photos BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  // Counted once, as failed, although half of its edit was stored.
  EXPECT_EQ(call_ok("apply_geotag_from_gpx", args({id}, 0, 300)), "{\"updated\":0,\"failed\":1}");
  auto stored = stored_gps(*state, id);
  EXPECT_EQ(stored.lat, 48);  // the latitude edit stays
  EXPECT_EQ(stored.lon, std::nullopt);
  EXPECT_EQ(stored.dirty, 1);
}

// The file parses, but its only point belongs to a route, not a track, and has no time. That is no
// error of the command: both photos are simply counted as failed, however wide the gap.
TEST_F(GeotagCommands, ApplyWithAnEmptyTrackFailsEveryPhoto) {
  auto a = add_photo("a.jpg", "2020:06:01 10:00:00");
  auto b = add_photo("b.jpg", "2020:06:01 10:05:00");
  std::ofstream(gpx) << "<gpx version=\"1.0\"><rte><rtept lat=\"1\" lon=\"2\"/></rte></gpx>";
  EXPECT_EQ(call_ok("apply_geotag_from_gpx", args({a, b}, 0, 100000)), "{\"updated\":0,\"failed\":2}");
}
