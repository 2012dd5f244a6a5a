// The window's rules that need no GTK: which page may send commands, which URLs may be handed
// to the system, accelerators and file filters written for GTK.
#include <gtest/gtest.h>

#include "lib/menu.h"
#include "shell/web_policy.h"

namespace {

TEST(WebPolicy, OnlyTheApplicationsOwnPageIsTheAppPage) {
  struct Case {
    std::string_view uri;
    bool expected;
  } cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost/index.html", true},
      {"app://localhost?x", true},
      {"app://localhost#top", true},
      {"app://localhost.evil.com/", false},
      {"app://localhostx/", false},
      {"app://other/", false},
      {"https://localhost/", false},
      {"asset://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_page(c.uri), c.expected) << c.uri;
}

TEST(WebPolicy, OpenableUrlSchemes) {
  struct Case {
    std::string_view url;
    bool expected;
  } cases[] = {
      {"https://www.openstreetmap.org/", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/", false},
      {"asset://localhost/x", false},
      {"ftp://example.com", false},
      {"httpsx://example.com", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.expected) << c.url;
}

// In "CmdOrCtrl++" the last plus is the key itself, not a separator. Letters come out in lower
// case even beside Shift.
TEST(WebPolicy, AcceleratorsUseControl) {
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+O"), "<Primary>o");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+R"), "<Primary>r");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+,"), "<Primary>comma");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+Shift+S"), "<Primary><Shift>s");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl++"), "<Primary>plus");
  EXPECT_EQ(gtk_accelerator("F11"), "F11");
  // Every accelerator of the application menu translates, and none takes an editing key.
  for (const auto& submenu : application_menu()) {
    for (const auto& entry : submenu.entries) {
      // An entry without a shortcut would fail the prefix check below.
      if (entry.accelerator.empty()) continue;
      std::string accel = gtk_accelerator(entry.accelerator);
      EXPECT_TRUE(accel.starts_with("<Primary>")) << entry.accelerator;
      // The whole text is compared, so "<Primary><Shift>z" would still be allowed.
      for (std::string_view editing : {"a", "c", "v", "x", "z"}) EXPECT_NE(accel, "<Primary>" + std::string(editing));
    }
  }
}

// Letters become a two-case set and digits stay bare. A star goes into brackets so that it matches
// only itself, not any run of characters.
TEST(WebPolicy, ExtensionPatternsMatchAnyCase) {
  EXPECT_EQ(extension_pattern("gpx"), "*.[gG][pP][xX]");
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_pattern("a*b"), "*.[aA][*][bB]");
}

}  // namespace
