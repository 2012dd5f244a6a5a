/*
 * Compares the JSON writer's output with exact expected text, and its number format with the
 * standard library's. The structure tests build a document call by call and take the text at the
 * end, which shows where commas, nulls and braces land. The string tests send the same input
 * through the writer and the free append function, which must agree.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

namespace {
// Without a format argument, to_chars picks the shorter of plain and exponent notation, and plain
// on a tie: 0.001 stays "0.001", but 0.0004 becomes "4e-04".
std::string reference(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
}  // namespace

TEST(JsonWriter, DoublesAreShortestRoundTrip) {
  for (double v : {2.8,
                   0.004,
                   100.0,
                   1e6,
                   1e21,
                   1e-7,
                   0.001,
                   0.0004,
                   -12.5,
                   52.520008,
                   13.404954,
                   1.0 / 3,
                   123456789012345.0,
                   0.1 + 0.2,
                   5e-324,
                   1.7976931348623157e308,
                   -0.0,
                   0.0,
                   35.0,
                   1234567.0}) {
    EXPECT_EQ(format_double(v), reference(v)) << v;
  }
  // The fixed seed repeats the same sequence on each run with a given library. ASSERT stops at the
  // first mismatch instead of printing thousands.
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> coordinate(-180, 180);
  for (int i = 0; i < 200000; ++i) {
    double v = coordinate(rng);
    double rounded = std::round(v * 1e6) / 1e6;  // typical GPS precision
    ASSERT_EQ(format_double(v), reference(v)) << v;
    ASSERT_EQ(format_double(rounded), reference(rounded)) << rounded;
  }
  // Covers 32 powers of ten, where the choice between plain and exponent notation changes on both
  // sides.
  for (int e = -12; e < 20; ++e) {
    for (double mantissa : {1.0, 1.5, 2.8, 9.99, 3.14159}) {
      double v = mantissa * std::pow(10.0, e);
      EXPECT_EQ(format_double(v), reference(v)) << v;
    }
  }
}

TEST(JsonWriter, StructureAndEscapes) {
  JsonWriter w;
  w.begin_object();
  // The space after \x01 ends the hex escape; a hex digit there would be read as part of it.
  w.field("a", std::string_view("q\"\\\n\x01 long enough to take the word path\t"));
  w.key("list");
  w.begin_array();
  // JSON has no infinity or NaN, so both become null, like the absent integer below.
  w.number(INFINITY);
  w.number(NAN);
  w.optional_integer(std::nullopt);
  w.begin_object();
  w.end_object();
  w.boolean(true);
  w.end_array();
  w.field("n", int64_t{-3});
  w.end_object();
  EXPECT_EQ(w.take(),
            R"({"a":"q\"\\\n\u0001 long enough to take the word path\t","list":[null,null,null,{},true],"n":-3})");
}

TEST(JsonWriter, ObjectArrayWritesOneObjectPerItem) {
  struct Pair {
    int64_t id;
    std::string_view name;
  };
  const std::vector<Pair> pairs = {{1, "a"}, {2, "b"}};
  JsonWriter w;
  w.begin_object();
  w.key("none");
  // The callback must not run for an empty list: its null would show up in the expected "[]".
  w.object_array(std::vector<Pair>(), [&](const Pair&) { w.null(); });
  w.key("pairs");
  w.object_array(pairs, [&](const Pair& p) {
    w.field("id", p.id);
    w.field("name", p.name);
  });
  // A field after the array shows that the comma state survives the nested objects.
  w.field("after", true);
  w.end_object();
  EXPECT_EQ(w.take(), R"({"none":[],"pairs":[{"id":1,"name":"a"},{"id":2,"name":"b"}],"after":true})");
}

// Each byte that belongs to no valid sequence becomes its own U+FFFD (ef bf bd), so the three-byte
// surrogate gives three. Valid bytes next to it stay, as the "(" after \xc3 does.
TEST(JsonWriter, StringsAreAlwaysValidUtf8) {
  struct Case {
    std::string in;
    std::string out;  // between the quotes
  } cases[] = {
      {"get_\xff", "get_\xef\xbf\xbd"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
      {"\xc3", "\xef\xbf\xbd"},                                                  // cut short at the end
      {"\xc3(", "\xef\xbf\xbd("},                                                // a lead byte without its continuation
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong form
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // beyond U+10FFFF
      {"long enough for the word path \x80 and \"quotes\"",
       "long enough for the word path \xef\xbf\xbd and \\\"quotes\\\""},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.string(c.in);
    EXPECT_EQ(w.take(), "\"" + c.out + "\"") << c.in;
    std::string appended;
    append_json_string(appended, c.in);
    EXPECT_EQ(appended, "\"" + c.out + "\"") << c.in;
  }
  // Keys get the same repair as values.
  JsonWriter keyed;
  keyed.begin_object();
  keyed.field("k\xff", std::string_view("v"));
  keyed.end_object();
  EXPECT_EQ(keyed.take(), "{\"k\xef\xbf\xbd\":\"v\"}");
}
