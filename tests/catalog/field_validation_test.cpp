/*
 * Checks the rules for values typed into a photo's editable fields, and the number, date and text
 * helpers declared beside them. The field rules are a table of inputs with either the stored value
 * or the exact error text, run by one loop; the remaining tests call the helpers directly, mostly
 * at the edges of what they accept. Error texts are compared whole, so a change of wording in the
 * code needs the same change here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "catalog/field_edit.h"
#include "catalog/photo_fields.h"
#include "util/exif_datetime.h"
#include "util/unicode.h"

namespace {

// `expected` stands before `error` so that an accepting row can leave the error out; a rejecting
// row fills the gap with {}, which is never compared.
struct Case {
  const char* field;
  const char* input;
  ValidatedValue expected;  // used when error is empty
  const char* error = "";   // the exact message
};

// Names the held type along with the value, so a whole number stored as a real shows up as a
// difference. The text case comes last because std::get throws if the variant holds something
// else.
std::string show(const ValidatedValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (auto* i = std::get_if<int64_t>(&v)) return "int " + std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return "real " + std::to_string(*d);
  return "text \"" + std::get<std::string>(v) + "\"";
}

// Integer results are written as int64_t{...} because the variant tells 400 from 400.0. The rows
// also fix details that are easy to lose: aperture drops repeated "f/" prefixes and quotes what is
// left, so "f/abc" reports "abc", while focal length drops a single "mm" and quotes the text with
// its unit. Zero is a valid rating but not a valid ISO, and the latitude limits themselves are
// accepted.
const Case CASES[] = {
    // aperture: prefixes dropped, then a positive number
    {"aperture", "  f/2.8  ", 2.8},
    {"aperture", "F/4", 4.0},
    {"aperture", "f/f/F/5.6", 5.6},
    {"aperture", "f/", {}, "Aperture must be a number, got \"\""},
    {"aperture", "f/abc", {}, "Aperture must be a number, got \"abc\""},
    {"aperture", "0", {}, "Aperture must be positive"},
    {"aperture", "-2", {}, "Aperture must be positive"},
    {"aperture", "2,8", {}, "Aperture must be a number, got \"2,8\""},
    // shutter speed
    {"shutterSpeed", "1/250s", 0.004},
    {"shutterSpeed", "1/250 S", 0.004},
    {"shutterSpeed", "1/250", 0.004},
    {"shutterSpeed", "0.004", 0.004},
    {"shutterSpeed", "2s", 2.0},
    {"shutterSpeed", "1 / 4", 0.25},
    {"shutterSpeed", "1/0", {}, "Shutter speed denominator can't be zero"},
    {"shutterSpeed", "-1/250", {}, "Shutter speed must be positive"},
    {"shutterSpeed", "0", {}, "Shutter speed must be positive"},
    {"shutterSpeed", "abc", {}, "Invalid shutter speed \"abc\""},
    {"shutterSpeed", "1/x", {}, "Invalid shutter speed \"1/x\""},
    {"shutterSpeed", " abcs ", {}, "Invalid shutter speed \"abcs\""},  // the text as sent, unit kept
    {"shutterSpeed", "1/x S", {}, "Invalid shutter speed \"1/x S\""},
    {"shutterSpeed", "1e300/1e-300", {}, "Invalid shutter speed \"1e300/1e-300\""},  // overflows to infinity
    // focal length: "mm" dropped once, lower case only
    {"focalLength", "50mm", 50.0},
    {"focalLength", "50 mm", 50.0},
    {"focalLength", "50", 50.0},
    {"focalLength", "50MM", {}, "Focal length must be a number, got \"50MM\""},
    {"focalLength", "50mmmm", {}, "Focal length must be a number, got \"50mmmm\""},
    {"focalLength", "0mm", {}, "Focal length must be positive"},
    // iso
    {"iso", "0", {}, "ISO must be positive"},
    {"iso", "-100", {}, "ISO must be positive"},
    {"iso", "100.0", {}, "ISO must be a whole number, got \"100.0\""},
    {"iso", "1 600", {}, "ISO must be a whole number, got \"1 600\""},
    {"iso", "99999999999999999999", {}, "ISO must be a whole number, got \"99999999999999999999\""},
    {"iso", "+200", int64_t{200}},
    {"iso", " 400 ", int64_t{400}},
    // rating
    {"rating", "-1", {}, "Rating must be between 0 and 5"},
    {"rating", "6", {}, "Rating must be between 0 and 5"},
    {"rating", "0", int64_t{0}},
    {"rating", "5", int64_t{5}},
    {"rating", "four", {}, "Rating must be a whole number, got \"four\""},
    // coordinates
    {"gpsLat", "90", 90.0},
    {"gpsLat", "-90", -90.0},
    {"gpsLat", "90.0001", {}, "Latitude must be between -90 and 90"},
    {"gpsLat", "north", {}, "Latitude must be a number, got \"north\""},
    {"gpsLat", "inf", {}, "Latitude must be a number, got \"inf\""},
    {"gpsLat", "NaN", {}, "Latitude must be a number, got \"NaN\""},
    {"gpsLon", "-33.8568e0", -33.8568},
    {"gpsLon", "180.5", {}, "Longitude must be between -180 and 180"},
    {"gpsLon", "1e400", {}, "Longitude must be a number, got \"1e400\""},
    // colour label
    {"colorLabel", "PURPLE", std::string("Purple")},
    {"colorLabel", "  purple  ", std::string("Purple")},
    {"colorLabel", "rEd", std::string("Red")},
    {"colorLabel", "Orange", {}, "Color label must be one of Red, Yellow, Green, Blue, Purple, got \"Orange\""},
    // date
    {"dateTaken", "2024:02:29 10:00:00", std::string("2024:02:29 10:00:00")},
    {"dateTaken", " 2024:05:01 14:03:22 ", std::string("2024:05:01 14:03:22")},
    {"dateTaken",
     "2024:02:30 10:00:00",
     {},
     "Date must look like \"YYYY:MM:DD HH:MM:SS\", got \"2024:02:30 10:00:00\""},
    {"dateTaken",
     "2023:02:29 10:00:00",
     {},
     "Date must look like \"YYYY:MM:DD HH:MM:SS\", got \"2023:02:29 10:00:00\""},
    {"dateTaken",
     "2024-05-01 14:03:22",
     {},
     "Date must look like \"YYYY:MM:DD HH:MM:SS\", got \"2024-05-01 14:03:22\""},
    // free text is trimmed, inner blanks kept
    {"title", "  Low  tide  ", std::string("Low  tide")},
    {"lens", "-Lens=<evil>", std::string("-Lens=<evil>")},
    // empty or blank text clears every field
    {"iso", "", {}},
    {"dateTaken", "   ", {}},
    {"gpsLat", "\t\n", {}},
    {"colorLabel", "\u3000", {}},
};

}  // namespace

TEST(FieldValidation, EveryRuleAndMessage) {
  for (const auto& c : CASES) {
    // The angle brackets make leading and trailing blanks of the input visible in a failure
    // message.
    SCOPED_TRACE(std::string(c.field) + " <" + c.input + ">");
    auto got = parse_field_value(c.field, c.input);
    // An empty string starts with the terminating zero, so this is true just for rows that expect
    // an error.
    if (*c.error) {
      // ASSERT rather than EXPECT, because the next line reads the error, which exists only when
      // there is no value. A failure here ends the whole test, and later rows are not run.
      ASSERT_FALSE(got.has_value()) << "accepted as " << show(*got);
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      // Compared as text first, so a mismatch is reported with its type and value in readable
      // form.
      EXPECT_EQ(show(*got), show(c.expected));
      // show prints six decimals and would hide a tiny difference. Equality can be exact even for
      // "1/250", since dividing 1.0 by 250.0 rounds to the same double as the literal 0.004.
      EXPECT_EQ(*got, c.expected);  // exact double, not a near value
    }
  }
}

TEST(FieldValidation, FieldTableHasFourteenExactNames) {
  EXPECT_EQ(editable_fields().size(), 14u);
  // Names must match in case and spelling: "iso" is accepted in the table above, "ISO" and "Iso"
  // are not, and "gps_lat" fails where "gpsLat" works.
  for (const char* name : {"ISO", "Iso", "make", "keywords", "place", "gps_lat"}) {
    auto got = lookup_editable_field(name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), std::string("Unknown editable field: ") + name);
  }
  auto shutter = lookup_editable_field("shutterSpeed");
  ASSERT_TRUE(shutter);
  EXPECT_EQ((*shutter)->column, "shutter_speed");
  // One field goes by three names: shutterSpeed to callers, shutter_speed as the column and
  // ExposureTime as the tag. The name found by the lookup must also be present in PHOTO_FIELDS, or
  // the tag could not be reached.
  auto shutter_field = std::ranges::find(PHOTO_FIELDS, (*shutter)->name, &PhotoField::json);
  ASSERT_NE(shutter_field, PHOTO_FIELDS.end());
  EXPECT_EQ(shutter_field->tag, "ExposureTime");
}

// These readers take the whole text or nothing: blanks around a number are refused here, although
// parse_field_value accepts " 400 " for ISO.
TEST(FieldValidation, NumberReaders) {
  EXPECT_EQ(parse_decimal(".5"), 0.5);
  EXPECT_EQ(parse_decimal("5."), 5.0);
  EXPECT_EQ(parse_decimal("+1E3"), 1000.0);
  // Too small a number becomes zero and is accepted, whereas one too large, such as the longitude
  // "1e400" above, is refused.
  EXPECT_EQ(parse_decimal("1e-400"), 0.0);
  for (const char* bad : {"", "+", ".", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "infinity", "1_000"}) {
    EXPECT_FALSE(parse_decimal(bad).has_value()) << bad;
  }
  // Both ends of the 64-bit range must be read exactly; one more than the maximum is refused
  // rather than wrapped or clamped.
  EXPECT_EQ(parse_integer("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_integer("9223372036854775807"), INT64_MAX);
  EXPECT_FALSE(parse_integer("9223372036854775808"));
  EXPECT_FALSE(parse_integer("-"));
  EXPECT_FALSE(parse_integer("+-1"));
}

// Several bad rows have the right length of 19 characters and fail on a single position, such as
// "+024" for the year or a blank where an hour digit belongs. 2000 is a leap year because 400
// divides it, while 1900 is not. Second 60 is refused, and year 0000 is allowed.
TEST(ExifDateTime, StrictWholeTextAndRealDates) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024:05:01 14:03:22", true},   {"2024:02:29 00:00:00", true},
      {"2000:02:29 23:59:59", true},   {"0000:01:01 00:00:00", true},
      {"9999:12:31 23:59:59", true},   {"1900:02:29 12:00:00", false},  // not a leap year
      {"2024:02:30 10:00:00", false},  {"2024:04:31 10:00:00", false},
      {"2024:13:01 10:00:00", false},  {"2024:00:01 10:00:00", false},
      {"2024:01:00 10:00:00", false},  {"2024:01:01 24:00:00", false},
      {"2024:01:01 23:60:00", false},  {"2024:01:01 23:59:60", false},
      {"2024:05:01 14:03:22Z", false}, {"2024:05:01 14:03:22 ", false},
      {" 2024:05:01 14:03:22", false}, {"2024:5:01 14:03:22", false},
      {"2024:05:01T14:03:22", false},  {"2024:05:01  14:03:2", false},
      {"+024:05:01 14:03:22", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_exif_datetime(c.text).has_value(), c.ok) << c.text;
}

TEST(ExifDateTime, CalendarArithmetic) {
  // Dereferences without a check, so it must be given valid dates only.
  auto at = [](const char* text) { return *parse_exif_datetime(text); };
  EXPECT_EQ(format_exif_datetime(*add_seconds(at("2023:12:31 23:30:00"), 3600)), "2024:01:01 00:30:00");
  // One second before 1 March 2024 falls on 29 February, so the step back has to know about leap
  // years.
  EXPECT_EQ(format_exif_datetime(*add_seconds(at("2024:03:01 00:00:00"), -1)), "2024:02:29 23:59:59");
  // Year 0000 counts as a leap year, so it takes 366 days to get from the start of year 1 to its
  // start.
  EXPECT_EQ(format_exif_datetime(*add_seconds(at("0001:01:01 00:00:00"), -86400 * 366)), "0000:01:01 00:00:00");
  // Results outside the years 0000 to 9999 give no value. INT64_MAX seconds must end the same way
  // and not overflow during the addition.
  EXPECT_FALSE(add_seconds(at("0000:01:01 00:00:00"), -1));
  EXPECT_FALSE(add_seconds(at("9999:12:31 23:59:59"), 1));
  EXPECT_FALSE(add_seconds(at("2024:01:01 00:00:00"), INT64_MAX));
  EXPECT_EQ(exif_datetime_to_seconds(at("1970:01:01 00:00:00")), 0);
  // The date is counted as it stands, without a time zone: 1714521600 for midnight of 1 May 2024,
  // plus 50602 for 14:03:22.
  EXPECT_EQ(exif_datetime_to_seconds(at("2024:05:01 14:03:22")), 1714572202);
}

TEST(UnicodeText, TrimAndLowerCase) {
  // Mixes blanks of one, two and three bytes, so trimming from the end has to step back over whole
  // code points, not single bytes.
  EXPECT_EQ(trim_unicode("\u00a0\u2003 Beach\u3000\n"), "Beach");
  EXPECT_EQ(trim_unicode("\u2003"), "");
  EXPECT_EQ(to_lower_unicode("ÄPFEL Straße"), "äpfel straße");
  EXPECT_EQ(to_lower_unicode("МОСКВА Ёлка"), "москва ёлка");
  EXPECT_EQ(to_lower_unicode("ΟΔΟΣ ΣΟΦΙΑ"), "οδος σοφια");  // final sigma at the end of a word
  EXPECT_EQ(to_lower_unicode("ÉCOLE"), "école");
  // The literals are split because a hex escape takes in as many hex digits as follow it: "\xffAB"
  // would be read as one escape, not as a byte and two letters.
  EXPECT_EQ(to_lower_unicode("\xff"
                             "AB"),
            "\xff"
            "ab");  // an invalid byte is kept
}
