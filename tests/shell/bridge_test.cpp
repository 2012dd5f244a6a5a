// The portable half of the command bridge: the page script's secret, how the page's messages
// are read and refused, how replies are framed for the page script, and which listeners an event
// reaches. Event scripts run in Node.js against a stand-in of the page script, so an event name
// or payload that could break out of its literal shows as a wrong call or a syntax error.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "shell/bridge.h"
#include "support/test_support.h"
#include "util/json_writer.h"
#include "util/process.h"

namespace {

using namespace std::string_literals;

constexpr std::string_view PAGE = "app://localhost/";
constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";

std::string framed(std::string_view name, std::string_view body) {
  return std::string(TOKEN) + "\n" + std::string(name) + "\n" + std::string(body);
}

TEST(BridgeScript, CarriesAFreshSecretOnce) {
  std::string token = bridge_token();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_NE(bridge_token(), token);
  std::string script = bridge_script(token);
  auto at = script.find(token);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(script.find(token, at + 1), std::string::npos);
  EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
}

TEST(BridgeMessage, ReadsTheNameAndTheArgumentObject) {
  struct Case {
    std::string message;
    std::string name;
    std::string args;  // as compact JSON
  } cases[] = {
      {framed("get_catalog", "{}"), "get_catalog", "{}"},
      {framed("plugin:event|listen", R"({"event":"menu://x","handler":7})"), "plugin:event|listen",
       R"({"event":"menu://x","handler":7})"},
      // Only the first two line breaks frame; the body may hold more.
      {framed("import_folder", "{\n\"path\": \"/a\\nb\"\n}"), "import_folder", R"({"path":"/a\nb"})"},
      {framed("", "{}"), "", "{}"},
  };
  for (const auto& c : cases) {
    auto read = read_bridge_message(PAGE, c.message, TOKEN);
    ASSERT_TRUE(read) << c.message << ": " << read.error();
    EXPECT_EQ(read->name, c.name);
    EXPECT_EQ(to_json_text(read->args), c.args);
  }
  EXPECT_TRUE(read_bridge_message("app://localhost/?view=map#top", framed("x", "{}"), TOKEN));
}

TEST(BridgeMessage, RefusesOtherPagesAndMessagesWithoutTheToken) {
  struct Case {
    std::string_view page;
    std::string message;
  } cases[] = {
      {"https://example.com/", framed("get_catalog", "{}")},
      {"app://localhost.example.com/", framed("get_catalog", "{}")},
      {"", framed("get_catalog", "{}")},
      {PAGE, "wrong\nget_catalog\n{}"},
      {PAGE, "\nget_catalog\n{}"},
      {PAGE, std::string(TOKEN.substr(1)) + "\nget_catalog\n{}"},
      {PAGE, std::string(TOKEN) + "0\nget_catalog\n{}"},
      {PAGE, std::string(TOKEN) + "\nget_catalog"},
      {PAGE, std::string(TOKEN)},
      {PAGE, ""},
  };
  for (const auto& c : cases) {
    auto read = read_bridge_message(c.page, c.message, TOKEN);
    ASSERT_FALSE(read) << c.page << " " << c.message;
    EXPECT_EQ(read.error(), "command refused");
  }
}

TEST(BridgeMessage, ArgumentsMustBeOneJsonObject) {
  for (std::string_view body : {"[]", "5", "\"x\"", "null", "true"}) {
    auto read = read_bridge_message(PAGE, framed("set_library_sort", body), TOKEN);
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(read.error(), "invalid args for command `set_library_sort`: expected an object");
  }
  for (std::string_view body : {"", "{", "{\"a\":}", "{} {}", "{'a':1}"}) {
    auto read = read_bridge_message(PAGE, framed("set_library_sort", body), TOKEN);
    ASSERT_FALSE(read) << body;
    // The reader's own message follows the frame.
    EXPECT_EQ(read.error(), "invalid args for command `set_library_sort`: " + parse_json_value(body).error());
  }
}

TEST(BridgeReply, ValuesAndErrorsAreFramedForThePageScript) {
  struct Case {
    Result<std::string> result;
    std::string expected;
  } cases[] = {
      {std::string(R"({"folders":[],"photos":[]})"), R"(o{"folders":[],"photos":[]})"},
      {std::string("null"), "onull"},
      {fail(std::string("Command nope not found")), "eCommand nope not found"},
      // Error texts may echo bytes from outside: they reach the page as UTF-8, NUL bytes included.
      {fail("bad \xff name"s), "ebad \xEF\xBF\xBD name"},
      {fail("a\0b"s), "ea\0b"s},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge_reply(c.result), c.expected);
}

// Runs each script in Node.js, where window.__BRACKENFOLD_IPC__ records its callbacks; returns
// per script the calls [handler, {event, id, payload}] as compact JSON, or the script's error.
std::vector<std::string> run_event_scripts(const std::vector<std::string>& scripts) {
  testing_support::TempDir dir;
  std::vector<std::string> args = {(dir.path() / "run.js").string()};
  std::ofstream(args[0]) << R"JS(
const fs = require("fs");
const out = [];
for (const file of process.argv.slice(2)) {
  const calls = [];
  globalThis.window = { __BRACKENFOLD_IPC__: { runCallback: (handler, e) => calls.push([handler, e]) } };
  try {
    (0, eval)(fs.readFileSync(file, "utf8"));
    out.push(calls);
  } catch (e) {
    out.push(String(e));
  }
}
process.stdout.write(JSON.stringify(out));
)JS";
  for (size_t i = 0; i < scripts.size(); ++i) {
    args.push_back((dir.path() / ("event-" + std::to_string(i) + ".js")).string());
    std::ofstream(args.back(), std::ios::binary) << scripts[i];
  }
  auto ran = run_process("node", args);
  if (!ran || !ran->success()) {
    ADD_FAILURE() << "node: " << (ran ? ran->standard_error : ran.error());
    return {};
  }
  auto parsed = parse_json_value(ran->standard_output);
  if (!parsed || !parsed->is_array()) {
    ADD_FAILURE() << "node printed " << ran->standard_output;
    return {};
  }
  std::vector<std::string> calls;
  for (const auto& item : parsed->items) calls.push_back(to_json_text(item));
  return calls;
}

// Texts that would end a string literal, a script element or a line of JavaScript, or would not
// survive as UTF-8, if they were copied into the script as they are.
const std::string HOSTILE[] = {
    R"(x"});window.__BRACKENFOLD_IPC__.runCallback(666,{});//)",
    R"(back\slash\" and 'single' `tick` ${x})",
    "</script><script>alert(1)</script>",
    "line\u2028separators\u2029 and \n\r\t breaks",
    "nul \0 and \x1f control"s,
    "caf\u00e9 \U0001F4F7",
    "bad \xff byte",
};

std::string payload_for(const std::string& text, int n) {
  JsonWriter w;
  w.begin_object();
  w.field("text", text);
  w.field("n", n);
  w.key("list");
  w.begin_array();
  w.string(text);
  w.null();
  w.end_array();
  w.end_object();
  return w.take();
}

// The calls the page should see, normalised as run_event_scripts gives them.
std::string expected_calls(const std::vector<std::tuple<int64_t, std::string, int64_t>>& calls,
                           std::string_view payload_json) {
  JsonWriter w;
  w.begin_array();
  for (const auto& [handler, event, id] : calls) {
    w.begin_array();
    w.integer(handler);
    w.begin_object();
    w.field("event", event);
    w.field("id", id);
    w.key("payload");
    w.raw(payload_json.empty() ? "null" : payload_json);
    w.end_object();
    w.end_array();
  }
  w.end_array();
  return to_json_text(parse_json_value(w.text()).value());
}

TEST(EventListeners, EventsReachOnlyTheirListenersWithNamesAndPayloadsIntact) {
  EventListeners listeners;
  int64_t first = listeners.listen("menu://import-folder", 1);
  int64_t second = listeners.listen("menu://import-folder", 2);
  int64_t rescan = listeners.listen("menu://rescan-library", 3);
  std::vector<int64_t> hostile_ids;
  for (size_t i = 0; i < std::size(HOSTILE); ++i) {
    hostile_ids.push_back(listeners.listen(HOSTILE[i], static_cast<int64_t>(100 + i)));
  }

  struct Case {
    std::string event;
    std::string payload;
    std::vector<std::tuple<int64_t, std::string, int64_t>> calls;  // handler, event as received, id
  };
  std::vector<Case> cases = {
      // One payload for both listeners; an empty payload is null.
      {"menu://import-folder", "", {{1, "menu://import-folder", first}, {2, "menu://import-folder", second}}},
      {"menu://import-folder",
       "[1,2.5,true]",
       {{1, "menu://import-folder", first}, {2, "menu://import-folder", second}}},
  };
  for (size_t i = 0; i < std::size(HOSTILE); ++i) {
    // As an event name and inside the payload; a byte that is not UTF-8 arrives as U+FFFD.
    cases.push_back({HOSTILE[i],
                     payload_for(HOSTILE[i], static_cast<int>(i)),
                     {{static_cast<int64_t>(100 + i), utf8_lossy(HOSTILE[i]), hostile_ids[i]}}});
    cases.push_back({"menu://rescan-library",
                     payload_for(HOSTILE[i], static_cast<int>(i)),
                     {{3, "menu://rescan-library", rescan}}});
  }

  std::vector<std::string> scripts;
  for (const auto& c : cases) scripts.push_back(listeners.event_script(c.event, c.payload));
  auto ran = run_event_scripts(scripts);
  ASSERT_EQ(ran.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ran[i], expected_calls(cases[i].calls, cases[i].payload)) << "case " << i << ": " << scripts[i];
  }

  // Nobody listens: no script at all.
  EXPECT_EQ(listeners.event_script("menu://open-settings", "null"), "");
  EXPECT_EQ(listeners.event_script("menu://import-folde", "null"), "");
}

TEST(EventListeners, UnlistenAndANewPageRemoveOnlyTheirOwnSubscriptions) {
  EventListeners listeners;
  int64_t a = listeners.listen("e", 1);
  int64_t b = listeners.listen("e", 2);
  EXPECT_NE(a, b);
  std::vector<std::string> scripts;
  listeners.unlisten(a);
  listeners.unlisten(a + b + 100);  // unknown: nothing happens
  scripts.push_back(listeners.event_script("e", "1"));

  // A reload clears everything; the new page's subscriptions get fresh ids, so an unlisten left
  // over from the old page cannot remove one of them.
  listeners.clear();
  EXPECT_EQ(listeners.event_script("e", "1"), "");
  int64_t c = listeners.listen("e", 3);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  listeners.unlisten(b);
  scripts.push_back(listeners.event_script("e", "2"));

  auto ran = run_event_scripts(scripts);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], expected_calls({{2, "e", b}}, "1"));
  EXPECT_EQ(ran[1], expected_calls({{3, "e", c}}, "2"));
}

}  // namespace
