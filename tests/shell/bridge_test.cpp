// The portable half of the command bridge: how the page's messages are read and refused, and how
// replies are framed for the page script.
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge.h"

namespace {

constexpr std::string_view PAGE = "app://localhost/";
constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";

std::string framed(std::string_view name, std::string_view body) {
  return std::string(TOKEN) + "\n" + std::string(name) + "\n" + std::string(body);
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
  using namespace std::string_literals;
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

}  // namespace
