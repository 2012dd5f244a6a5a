/*
 * Tests the remembered list of apps to open photos with: how a name is taken from a path, and how
 * the list is ordered, limited and edited through the commands. Remembering and removing both
 * reply with the list as it then stands, which the tests compare as JSON text.
 */
#include "media/open_with.h"
#include "support/test_support.h"

using namespace testing_support;

class OpenWithTest : public AppFixture {
 protected:
  // The path is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  std::string remember(const std::string& path) {
    return call_ok("remember_open_with_app", R"({"appPath":")" + path + R"("})");
  }
};

TEST(OpenWithName, StemOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/Applications/Preview.app", "Preview"},
      {"/Applications/My.Tool.app", "My.Tool"},
      {"/usr/bin/gimp", "gimp"},
      {"/opt/.hidden", ".hidden"},
      {"/Applications/Preview.app/", "Preview"},
      {"/Applications/Preview.app/.", "Preview"},
      {"darktable.desktop", "darktable"},
      {"/Applications/..", "/Applications/.."},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(open_with_app_name(c.path), c.name) << c.path;
}

TEST_F(OpenWithTest, NewestFirstAtMostEightAndNamesStay) {
  EXPECT_EQ(call_ok("get_open_with_apps"), "[]");
  EXPECT_EQ(remember("/Applications/Preview.app"), R"([{"path":"/Applications/Preview.app","name":"Preview"}])");
  // app1 goes in first and app8 last, so the newest-first list runs from 8 down to 1.
  for (int i = 1; i <= 8; ++i) remember("/apps/app" + std::to_string(i) + ".app");
  // Nine remembered: the oldest (Preview) is gone.
  std::string expected = "[";
  for (int i = 8; i >= 1; --i) {
    expected += R"({"path":"/apps/app)" + std::to_string(i) + R"(.app","name":"app)" + std::to_string(i) + "\"}";
    expected += i > 1 ? "," : "]";
  }
  EXPECT_EQ(call_ok("get_open_with_apps"), expected);

  // Remembering a listed one moves it to the front and keeps the name it was first stored with.
  {
    // The guard lives in its own block so that the catalog lock is given back before the next
    // command is called.
    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec("UPDATE open_with_apps SET name = 'First Name' WHERE path = '/apps/app1.app'"));
  }
  std::string after = remember("/apps/app1.app");
  EXPECT_TRUE(after.starts_with(R"([{"path":"/apps/app1.app","name":"First Name"},{"path":"/apps/app8.app")")) << after;

  std::string removed = call_ok("remove_open_with_app", R"({"appPath":"/apps/app8.app"})");
  EXPECT_EQ(removed.find("app8"), std::string::npos);
  // Removing a path that is not listed is no error and replies with the unchanged list.
  EXPECT_EQ(call_ok("remove_open_with_app", R"({"appPath":"/not/listed.app"})"), removed);
  // Paths are taken exactly as sent.
  EXPECT_EQ(call_ok("remove_open_with_app", R"({"appPath":" /apps/app1.app"})"), removed);
  EXPECT_EQ(
      call_err("remember_open_with_app", R"({"appPath":5})"),
      "invalid args `appPath` for command `remember_open_with_app`: invalid type: integer `5`, expected a string");
}

TEST_F(OpenWithTest, ListSurvivesClearLibrary) {
  remember("/Applications/Preview.app");
  call_ok("clear_library");
  EXPECT_EQ(call_ok("get_open_with_apps"), R"([{"path":"/Applications/Preview.app","name":"Preview"}])");
}
