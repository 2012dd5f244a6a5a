// The page's "plugin:..." services as far as they need no toolkit: the names, and what each
// takes from its arguments.
#include <gtest/gtest.h>

#include "shell/page_services.h"

namespace {

// Bad JSON in a test's own input is recorded as a failure, and a default value is returned so that
// the empty result is never dereferenced.
JValue json(std::string_view text) {
  auto v = parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : JValue{};
}

TEST(PageServices, NamesOfTheServices) {
  EXPECT_EQ(page_service_named("plugin:event|listen"), PageService::EventListen);
  EXPECT_EQ(page_service_named("plugin:dialog|save"), PageService::DialogSave);
  EXPECT_EQ(page_service_named("plugin:opener|open_url"), PageService::OpenUrl);
  EXPECT_EQ(page_service_named("plugin:app|version"), PageService::AppVersion);
  // Names must match exactly: a known prefix with another service, or a trailing space, names no
  // service.
  for (std::string_view other : {"plugin:fs|read_file", "plugin:event|listen ", "get_catalog", ""}) {
    EXPECT_FALSE(page_service_named(other)) << other;
  }
  // An unknown service is reported in the same words that the headless host uses for an unknown
  // command.
  EXPECT_EQ(command_not_found("plugin:fs|read_file"), "Command plugin:fs|read_file not found");
}

TEST(PageServices, ListenersAreNamedByAnEventAndASignedId) {
  auto listen = decode_listen(json(R"({"event":"import-progress","handler":7})"));
  ASSERT_TRUE(listen) << listen.error();
  EXPECT_EQ(listen->event, "import-progress");
  EXPECT_EQ(listen->handler, 7);
  EXPECT_EQ(decode_unlisten(json(R"({"event":"x","eventId":3})")), 3);

  // 18446744073709551615 is the largest unsigned 64-bit number, above the signed limit of
  // 9223372036854775807, so it must be refused and not wrap to -1.
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"event":"x","handler":18446744073709551615})",
       "invalid args `handler` for command `listen`: invalid type: integer `18446744073709551615`, expected i64"},
      {R"({"handler":1})", "invalid args `event` for command `listen`: command listen missing required key event"},
  };
  for (const auto& c : cases) {
    auto r = decode_listen(json(c.args));
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
  // The event is required even when the id is given.
  EXPECT_FALSE(decode_unlisten(json(R"({"eventId":3})")));
}

TEST(PageServices, DialogOptionsAreAdvisory) {
  // Leaving the options out and passing null mean the same: all defaults.
  for (const char* none : {"{}", R"({"options":null})"}) {
    auto options = read_dialog_options(json(none), "open");
    ASSERT_TRUE(options) << none;
    EXPECT_FALSE(options->directory);
    EXPECT_FALSE(options->multiple);
    EXPECT_TRUE(options->filters.empty());
  }
  // Members of the wrong type are skipped, the rest is taken.
  auto options = read_dialog_options(json(R"({"options":{"directory":"yes","multiple":true,"defaultPath":5,
                           "filters":[{"name":"Photos","extensions":["jpg",3,"tif"]},"junk"]}})"),
                                     "open");
  ASSERT_TRUE(options) << options.error();
  // The string "yes" is not converted to true; the flag keeps its default.
  EXPECT_FALSE(options->directory);
  EXPECT_TRUE(options->multiple);
  EXPECT_EQ(options->default_path, "");
  // The "junk" string is dropped from the list, while the filter beside it is kept.
  ASSERT_EQ(options->filters.size(), 1u);
  EXPECT_EQ(options->filters[0].name, "Photos");
  // The same leniency holds one level down: the number 3 goes, its neighbours stay in order.
  EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"jpg", "tif"}));

  // Leniency ends at the options value itself: an array there is an error that names the command
  // passed in.
  auto wrong = read_dialog_options(json(R"({"options":[1]})"), "save");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid args `options` for command `save`: invalid type: sequence, expected a map");
}

TEST(PageServices, ApplicationPickersLookForDesktopEntries) {
  DialogOptions options;
  options.default_path = "/Applications";
  options.filters = {{"Applications", {"app", "desktop", "APP"}}};
  adapt_to_linux(options);
  EXPECT_EQ(options.default_path, "/usr/share/applications");
  // Only the exact text "app" is replaced. "APP" stays because the comparison is case-sensitive,
  // and the "desktop" already present is not merged with the new one.
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"desktop", "desktop", "APP"}));
}

TEST(PageServices, ChosenPathsReply) {
  // With nothing chosen, a single choice replies null and a multiple choice replies an empty
  // array.
  EXPECT_EQ(chosen_reply({}, false), "null");
  EXPECT_EQ(chosen_reply({}, true), "[]");
  // A single choice replies with the first path alone, as a JSON string with its quotes escaped,
  // even if more paths are passed in.
  EXPECT_EQ(chosen_reply({"/p/a \"b\".jpg", "/p/c.jpg"}, false), R"("/p/a \"b\".jpg")");
  EXPECT_EQ(chosen_reply({"/p/a.jpg", "/p/c.jpg"}, true), R"(["/p/a.jpg","/p/c.jpg"])");
}

TEST(PageServices, OpenersTakeAPathWithAnOptionalApplication) {
  // A null application is read as none given, so the path alone is enough.
  auto plain = decode_open_path(json(R"({"path":"/p/a.jpg","with":null})"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->path, "/p/a.jpg");
  EXPECT_FALSE(plain->with);
  auto with = decode_open_path(json(R"({"path":"/p/a.jpg","with":"org.gimp.GIMP.desktop"})"));
  ASSERT_TRUE(with);
  EXPECT_EQ(with->with, "org.gimp.GIMP.desktop");
  // The reverse does not hold: an application without a path is refused.
  EXPECT_FALSE(decode_open_path(json(R"({"with":"x"})")));
  EXPECT_EQ(decode_open_url(json(R"({"url":"https://example.com"})")), "https://example.com");
}

}  // namespace
