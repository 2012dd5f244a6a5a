/*
 * Exercises the path from GPX text to a place for a photo. parse_gpx_time turns a time stamp into
 * UTC seconds, load_gpx_track reads a file into points sorted by time, position_at finds a place
 * along such a list, and suggest_offset proposes the shift between camera time and track time. The
 * loader tests write their input to a temporary folder or take it from the corpus, while the
 * others build points or strings in memory. Rule tables carry a label or the input text into each
 * failure message.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gpx_track/gpx_track.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Binary mode passes the bytes through unchanged, and opening truncates, so a path can be reused
// for the next case. The stream closes on return, which means the file is complete before a loader
// opens it.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Inserts the points as raw text into one segment of one track, so a caller can pass deliberately
// bad attributes that trkpt could not express.
std::string gpx11(const std::string& points) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
         "<trk><trkseg>\n" +
         points + "</trkseg></trk>\n</gpx>\n";
}

// std::to_string writes six decimals: 48.1 becomes 48.100000, which still reads back as the same
// double. An empty time leaves the element out altogether instead of writing an empty one.
std::string trkpt(double lat, double lon, const std::string& time) {
  std::string out = "<trkpt lat=\"" + std::to_string(lat) + "\" lon=\"" + std::to_string(lon) + "\">";
  if (!time.empty()) out += "<time>" + time + "</time>";
  return out + "</trkpt>\n";
}

}  // namespace

TEST(GpxTime, ParsesInstantsWithZonesAndFractions) {
  const int64_t base = 1335000000;  // 2012-04-21T09:20:00Z
  // A nullopt marks text that must be refused. Zone offsets are subtracted, so 11:20 at +02:00 and
  // 04:20 at -0500 both mean 09:20 UTC. The case before the epoch lies at -0.25 seconds: rounding
  // down gives -1, where cutting towards zero would give 0.
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"2012-04-21T09:20:00Z", base},
      {"2012-04-21T09:20:00", base},  // no zone counts as UTC
      {"2012-04-21T11:20:00+02:00", base},
      {"2012-04-21T04:20:00-0500", base},
      {"2012-04-21T10:20:00+01", base},
      {"2012-04-21T09:20:00.999Z", base},  // fraction rounded down
      {"2012-04-21T11:20:00.5+02:00", base},
      {"  2012-04-21T09:20:00Z\n ", base},
      {"1969-12-31T23:59:59.750Z", -1},  // before the epoch still drops the fraction
      {"2012-02-29T00:00:00Z", 1330473600},
      {"2013-02-29T00:00:00Z", std::nullopt},
      {"2012-04-21 09:20:00Z", std::nullopt},
      {"2012-04-21T24:00:00Z", std::nullopt},
      {"2012-04-21T09:20:00.Z", std::nullopt},
      {"2012-04-21T09:20:00Zjunk", std::nullopt},
      {"2012-04-21", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_gpx_time(c.text), c.expected) << c.text;
}

TEST(GpxPositionAt, MatchingRules) {
  // The gaps are 100 and 600 seconds, and longitude changes twice as fast as latitude, so swapped
  // axes or a wrong neighbour show up in the result.
  const std::vector<TrackPoint> track = {{0, 10, 20}, {100, 11, 22}, {700, 12, 24}};
  struct Case {
    const char* what;
    // The window limits two things: how far t may lie outside the track, and how wide the gap
    // between neighbouring points may be inside it. At t 25 a quarter of the first gap has passed,
    // giving 10.25 and 20.5. At 101 the gap of 600 exceeds 300, so there is no answer although a
    // point is one second away.
    int64_t t, window;
    std::optional<std::pair<double, double>> expected;
  } cases[] = {
      {"first point, window 0", 0, 0, std::pair{10.0, 20.0}},
      {"last point, window 0", 700, 0, std::pair{12.0, 24.0}},
      {"window before first", -300, 300, std::pair{10.0, 20.0}},
      {"one second too early", -301, 300, std::nullopt},
      {"window after last", 1000, 300, std::pair{12.0, 24.0}},
      {"one second too late", 1001, 300, std::nullopt},
      {"interpolated", 25, 100, std::pair{10.25, 20.5}},
      {"gap wider than window", 101, 300, std::nullopt},
      {"gap equal to window", 400, 600, std::pair{11.5, 23.0}},
      {"interior point, gap to next too wide", 100, 300, std::nullopt},
      {"interior point, gap to next within", 100, 600, std::pair{11.0, 22.0}},
      {"negative window at a point", 0, -1, std::nullopt},
      {"negative window inside", 25, -1, std::nullopt},
      {"far before, huge distance", INT64_MIN, INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = position_at(track, c.t, c.window);
    // Must stop the test on a mismatch, because the comparisons below dereference the expected
    // value whenever a position was found.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_DOUBLE_EQ(got->lat, c.expected->first) << c.what;
      EXPECT_DOUBLE_EQ(got->lon, c.expected->second) << c.what;
    }
  }
  EXPECT_FALSE(position_at({}, 0, 1000));
}

TEST(GpxPositionAt, EqualTimesKeepFileOrder) {
  // Opening points share time 0; interior points share time 50.
  const std::vector<TrackPoint> track = {{0, 1, 1}, {0, 2, 2}, {50, 3, 3}, {50, 4, 4}, {60, 5, 5}};
  auto at_start = position_at(track, 0, 100);
  ASSERT_TRUE(at_start);
  // At the very start of the track the first of the equal points answers, so latitude 1 and not 2.
  // Inside the track it is the other way round, as the next check shows.
  EXPECT_EQ(at_start->lat, 1);
  auto inside = position_at(track, 50, 100);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->lat, 4);                // the last of the equal points, then towards the next
  EXPECT_FALSE(position_at(track, 50, 9));  // spacing 10 to the following point
}

TEST(GpxTrack, ReadsZonesFractionsAndSortsStably) {
  TempDir dir;
  auto path = dir.path() / "track.gpx";
  write_file(path, gpx11(trkpt(48.5, 11.5, "2020-06-01T12:00:30.900+02:00") +           // 10:00:30Z
                         trkpt(48.1, 11.1, "2020-06-01T10:00:00Z") + trkpt(0, 0, "") +  // no time: left out
                         trkpt(48.2, 11.2, "2020-06-01T05:00:00-05:00") +               // 10:00:00Z, after its equal
                         "<trkpt lat=\"-90\" lon=\"-180\"><time>2020-06-01T10:01:00</time></trkpt>\n"));
  auto track = load_gpx_track(path.string());
  ASSERT_TRUE(track) << track.error();
  // Five points were written; the one without a time is dropped without failing the load.
  ASSERT_EQ(track->size(), 4u);
  const int64_t ten = 1591005600;  // 2020-06-01T10:00:00Z
  EXPECT_EQ((*track)[0].time, ten);
  // 48.1 and 48.2 fall on the same second and keep their order in the file, so the sort has to be
  // stable. The point at 10:00:30 comes first in the file but third here.
  EXPECT_EQ((*track)[0].lat, 48.1);
  EXPECT_EQ((*track)[1].time, ten);
  EXPECT_EQ((*track)[1].lat, 48.2);
  EXPECT_EQ((*track)[2].time, ten + 30);
  EXPECT_EQ((*track)[3].time, ten + 60);
  // Both lower bounds, latitude -90 and longitude -180, are valid. Longitude 180 is refused in the
  // rejection test, so that range is open at its upper end.
  EXPECT_EQ((*track)[3].lon, -180);
}

TEST(GpxTrack, ReadsGpx10WithSeveralTracksAndSegments) {
  TempDir dir;
  auto path = dir.path() / "t.gpx";
  write_file(path,
             "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">"
             "<wpt lat=\"1\" lon=\"1\"><time>2001-01-01T00:00:00Z</time></wpt>"
             "<rte><rtept lat=\"2\" lon=\"2\"><time>2001-01-01T00:00:01Z</time></rtept></rte>"
             "<trk><trkseg><trkpt lat=\"3\" lon=\"3\"><time>2001-01-01T00:00:03Z</time></trkpt></trkseg>"
             "<trkseg><trkpt lat=\"4\" lon=\"4\"><time>2001-01-01T00:00:02Z</time></trkpt></trkseg></trk>"
             "<trk><trkseg><trkpt lat=\"5\" lon=\"5\"><time>2001-01-01T00:00:04Z</time></trkpt></trkseg></trk>"
             "</gpx>");
  auto track = load_gpx_track(path.string());
  ASSERT_TRUE(track) << track.error();
  // The waypoint and the route point have the earliest times, so they would lead the list if they
  // were read as track points.
  ASSERT_EQ(track->size(), 3u);
  // Segments and tracks are merged before sorting: the second segment is a second earlier than the
  // first, hence 4, 3, 5.
  EXPECT_EQ((*track)[0].lat, 4);
  EXPECT_EQ((*track)[1].lat, 3);
  EXPECT_EQ((*track)[2].lat, 5);
}

TEST(GpxTrack, RejectsWhatIsNotAGpxDocument) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string text;
    // A fragment of the message that tells the reasons for refusal apart. Several of these points
    // have no time, so coordinates are checked even on points that a successful load would leave
    // out.
    std::string detail;
  } cases[] = {
      {"malformed XML", "<gpx version=\"1.1\"><trk><trkseg></trk></gpx>", "at offset"},
      {"empty file", "", "No document element"},
      {"other root", "<kml version=\"1.1\"/>", "not <gpx>"},
      {"no version", "<gpx><trk/></gpx>", "no version"},
      {"version 2.0", "<gpx version=\"2.0\"/>", "unsupported GPX version \"2.0\""},
      {"latitude out of range", gpx11(trkpt(90.5, 0, "2020-01-01T00:00:00Z")), "outside -90 to 90"},
      {"longitude 180", gpx11("<trkpt lat=\"0\" lon=\"180\"/>"), "outside -180 to 180"},
      {"longitude not a number", gpx11("<trkpt lat=\"0\" lon=\"east\"/>"), "invalid lon \"east\""},
      {"no latitude", gpx11("<trkpt lon=\"0\"/>"), "track point without lat"},
      {"bad time", gpx11(trkpt(0, 0, "yesterday")), "invalid time \"yesterday\""},
  };
  for (const auto& c : cases) {
    auto path = dir.path() / "bad.gpx";
    write_file(path, c.text);
    auto track = load_gpx_track(path.string());
    ASSERT_FALSE(track) << c.what;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(track.error().rfind("couldn't parse " + path.string() + ": ", 0), 0u) << track.error();
    EXPECT_NE(track.error().find(c.detail), std::string::npos) << c.what << ": " << track.error();
  }
  // A file that cannot be opened gets its own wording with the system's reason, distinct from one
  // that opens but fails later.
  auto missing = load_gpx_track((dir.path() / "nope.gpx").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "couldn't open " + (dir.path() / "nope.gpx").string() + ": No such file or directory");
  // A folder opens but cannot be read.
  auto folder = load_gpx_track(dir.path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "couldn't parse " + dir.path().string() + ": Is a directory");
}

TEST(GpxTrack, AMessageQuotesAtMost200CharactersOfABadValue) {
  TempDir dir;
  // With an x appended the digits are no number at all; with a 9 in front they are a number out of
  // range. Both kinds of message must shorten the value.
  std::string huge(50'000'000, '7');
  std::string accents;
  // Each accented character takes two bytes, so the 200 characters quoted are the first 400 of 600
  // bytes.
  for (int i = 0; i < 300; ++i) accents += "\xc3\xa9";
  struct Case {
    const char* what;
    std::string text;
    std::string quoted;  // the part of the value the message shows
  } cases[] = {
      {"50 MB latitude", gpx11("<trkpt lat=\"" + huge + "x\" lon=\"0\"/>"), std::string(200, '7')},
      {"latitude out of range", gpx11("<trkpt lat=\"9" + huge + "\" lon=\"0\"/>"), "9" + std::string(199, '7')},
      {"long version", "<gpx version=\"" + huge + "\"/>", std::string(200, '7')},
      {"long time", gpx11(trkpt(0, 0, huge)), std::string(200, '7')},
      // Characters, not bytes: no character is cut in two.
      {"accented longitude", gpx11("<trkpt lat=\"0\" lon=\"" + accents + "\"/>"), accents.substr(0, 400)},
  };
  for (const auto& c : cases) {
    auto path = dir.path() / "bad.gpx";
    write_file(path, c.text);
    auto track = load_gpx_track(path.string());
    ASSERT_FALSE(track) << c.what;
    // Counted in bytes: the allowance covers up to 400 quoted bytes, the ellipsis and the wording
    // around them.
    EXPECT_LT(track.error().size(), path.string().size() + 700) << c.what;
    // The ellipsis must follow the quoted part directly. The value starting with 9 fixes the
    // length exactly, since that digit occurs once in it.
    EXPECT_NE(track.error().find(c.quoted + "\u2026"), std::string::npos) << c.what << ": " << track.error();
  }
}

TEST(GpxTrack, AFileOver512MiBIsRefusedUnread) {
  TempDir dir;
  auto path = dir.path() / "huge.gpx";
  write_file(path, gpx11(trkpt(1, 2, "2020-01-01T00:00:00Z")));
  // One byte past the limit, 536870913 in all. The added bytes read as zeros, so the exact message
  // below shows that the size was the reason, not the content.
  fs::resize_file(path, (uintmax_t(512) << 20) + 1);  // sparse: nothing of it is written
  auto track = load_gpx_track(path.string());
  ASSERT_FALSE(track);
  EXPECT_EQ(track.error(), "couldn't parse " + path.string() + ": the file is larger than 512 MiB");
}

TEST(GpxTrack, CorpusFiles) {
  REQUIRE_CORPUS();
  auto gpx = testing_support::corpus_dir() / "gpx";
  auto furnace = load_gpx_track((gpx / "furnace-creek_gpx10_wpt-trk.gpx").string());
  ASSERT_TRUE(furnace) << furnace.error();
  EXPECT_EQ(furnace->size(), 42u);  // the waypoints are not part of it
  // Comparing with less-than lets neighbouring points share a time.
  EXPECT_TRUE(std::is_sorted(furnace->begin(), furnace->end(),
                             [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; }));
  EXPECT_EQ(furnace->front().time, 1208544324);  // 2008-04-18T18:45:24Z

  auto garmin = load_gpx_track((gpx / "garmin-connect_gpx11_millis.gpx").string());
  ASSERT_TRUE(garmin) << garmin.error();
  // Calling front on an empty vector is undefined, so the test has to end here if nothing was
  // read.
  ASSERT_FALSE(garmin->empty());
  EXPECT_EQ(garmin->front().time, 1351121380);  // 2012-10-24T23:29:40.000Z
  EXPECT_DOUBLE_EQ(garmin->front().lat, 38.92747367732227);
  EXPECT_DOUBLE_EQ(garmin->front().lon, -77.02016168273985);

  for (const char* name : {"waypoints-only_gpx11.gpx", "route-only_gpx10.gpx"}) {
    auto empty = load_gpx_track((gpx / name).string());
    // A valid document without track points loads successfully as an empty list; it is not an
    // error.
    ASSERT_TRUE(empty) << name << ": " << empty.error();
    EXPECT_TRUE(empty->empty()) << name;
  }
}

TEST(GpxOffset, Suggestion) {
  const int64_t ten = 1591005600;  // 2020-06-01T10:00:00Z
  std::vector<TrackPoint> hour;
  // 61 points a minute apart span 3600 seconds, so the centre of the track lies at ten + 1800.
  for (int i = 0; i <= 60; ++i) hour.push_back({ten + i * 60, 48.0 + i * 0.001, 11.0});

  // Capture times 12:00:05, 12:30:00 and 12:59:00 read as UTC: start-aligned 7205, centre-aligned
  // 7172, both place all three, so the start-aligned one wins.
  auto both = suggest_offset(hour, {ten + 7205, ten + 9000, ten + 10740});
  ASSERT_TRUE(both);
  // The offset is capture time minus track time. Taking 7205 away leaves the photos at 0, 1795 and
  // 3535 seconds into the hour.
  EXPECT_EQ(both->offset_seconds, 7205);
  EXPECT_EQ(both->sample_size, 3u);

  auto single = suggest_offset(hour, {ten + 5000});
  ASSERT_TRUE(single);
  // Centre alignment would give 3200 and place the one photo too, so the tie again goes to the
  // start.
  EXPECT_EQ(single->offset_seconds, 5000);
  EXPECT_EQ(single->sample_size, 1u);

  // Spread far wider than the track: start-aligned places the first two photos only; the centre
  // candidate places only the middle one.
  auto two_of_three = suggest_offset(hour, {ten, ten + 600, ten + 100000});
  ASSERT_TRUE(two_of_three);
  EXPECT_EQ(two_of_three->offset_seconds, 0);
  EXPECT_EQ(two_of_three->sample_size, 2u);

  // Centre-aligned wins when strictly better: outliers on both sides spoil start alignment
  // (-50000 places the first photo only); centre -1800 puts the middle three near the end.
  auto centre = suggest_offset(hour, {ten - 50000, ten + 1800 - 20, ten + 1800, ten + 1800 + 20, ten + 50000});
  ASSERT_TRUE(centre);
  // The centre is the midpoint of the earliest and latest capture, here ten, less 1800. The middle
  // three photos land at 3580, 3600 and 3620 seconds, the last being 20 seconds past the end yet
  // still counted.
  EXPECT_EQ(centre->offset_seconds, -1800);
  EXPECT_EQ(centre->sample_size, 3u);

  // The start places the first photo and the centre the middle one, so neither candidate reaches
  // half.
  EXPECT_FALSE(suggest_offset(hour, {ten, ten + 100000, ten + 200000}));  // 1 of 3
  auto two_of_four = suggest_offset(hour, {ten, ten + 60, ten + 100000, ten + 200000});
  ASSERT_TRUE(two_of_four);
  // Exactly half of the photos is enough for a suggestion.
  EXPECT_EQ(two_of_four->sample_size, 2u);
  // Without track points or without capture times there is nothing to align, so no offset is
  // suggested.
  EXPECT_FALSE(suggest_offset({}, {ten}));
  EXPECT_FALSE(suggest_offset(hour, {}));
}
