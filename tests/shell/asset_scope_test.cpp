// The thumbnail scheme's scope check against a real folder with hostile paths: escapes by
// "..", symbolic links, look-alike folders, double encoding, NUL bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/asset_scope.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// As the page's convertFileSrc does it (encodeURIComponent).
std::string encode(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because a negative char would be invalid for std::isalnum and
  // would index before HEX. Bytes are escaped one at a time, so a UTF-8 character becomes several
  // escapes.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then the low one: "/" is 0x2F, so it gives HEX[2] and HEX[15], "%2F".
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so every test gets its own folder tree and links.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    thumbs = root / "data" / "thumbnails";
    fs::create_directories(thumbs / "sub");
    // A sibling whose path begins with the whole thumbnails path, so a bare string prefix test
    // would wrongly take it as inside.
    fs::create_directories(root / "data" / "thumbnails-evil");
    write(thumbs / "1-00ab12cd34ef5678.jpg");
    write(thumbs / "name with space & %.jpg");
    write(thumbs / "sub" / "nested.jpg");
    write(root / "data" / "outside.jpg");
    write(root / "data" / "thumbnails-evil" / "x.jpg");
    // Three file links with different targets: outside the folder, directly in it, and in a folder
    // below it. Only the second may be served, so the verdict has to depend on the target and not
    // on where the link lies.
    fs::create_symlink(root / "data" / "outside.jpg", thumbs / "link-out.jpg");
    fs::create_symlink(thumbs / "1-00ab12cd34ef5678.jpg", thumbs / "link-in.jpg");
    fs::create_symlink(thumbs / "sub" / "nested.jpg", thumbs / "link-down.jpg");
    fs::create_symlink(root / "data", root / "home-link");
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything links to it or checks it.
  static void write(const fs::path& p) { std::ofstream(p, std::ios::binary) << "\xFF\xD8\xFF"; }

  AssetAccess access(std::string_view url_path) { return check_scoped_asset(url_path, thumbs).access; }

  testing_support::TempDir dir;
  fs::path root, thumbs;
};

TEST_F(AssetScope, ServesOnlyRegularFilesInsideTheFolder) {
  // Kept as strings so that dot segments, raw escapes and a cut first character reach the check
  // exactly as spelled.
  const std::string t = thumbs.string();
  const std::string data = (root / "data").string();
  struct Case {
    // Still percent-encoded. Decoding once must be the limit: encoding "/" twice gives "%252F",
    // which decodes once to the literal text "%2F" and not to a separator.
    std::string url_path;
    // Missing is expected only for an absent name directly in the folder. Absent files elsewhere
    // are Forbidden, so the answer doesn't reveal what exists there.
    AssetAccess expected;
  } cases[] = {
      {encode(t + "/1-00ab12cd34ef5678.jpg"), AssetAccess::Allowed},
      {t + "/1-00ab12cd34ef5678.jpg", AssetAccess::Allowed},                // separators left unencoded
      {(t + "/1-00ab12cd34ef5678.jpg").substr(1), AssetAccess::Forbidden},  // relative
      {encode(t + "/name with space & %.jpg"), AssetAccess::Allowed},
      {encode(t + "/link-in.jpg"), AssetAccess::Allowed},
      {encode(t + "/missing.jpg"), AssetAccess::Missing},
      // The folder's own files only, not those of folders below it.
      {encode(t + "/sub/nested.jpg"), AssetAccess::Forbidden},
      {encode(t + "/sub/missing.jpg"), AssetAccess::Forbidden},
      {encode(t + "/link-down.jpg"), AssetAccess::Forbidden},
      {encode(t + "/../outside.jpg"), AssetAccess::Forbidden},
      {encode(t + "/sub/../1-00ab12cd34ef5678.jpg"), AssetAccess::Forbidden},
      {encode(t + "/./1-00ab12cd34ef5678.jpg"), AssetAccess::Forbidden},
      {encode(data + "/outside.jpg"), AssetAccess::Forbidden},
      {encode(data + "/thumbnails-evil/x.jpg"), AssetAccess::Forbidden},
      {encode(t + "/link-out.jpg"), AssetAccess::Forbidden},
      {encode(t + "/sub"), AssetAccess::Forbidden},
      {encode(t), AssetAccess::Forbidden},
      {encode(t + "/"), AssetAccess::Forbidden},
      {encode("/nonexistent/x.jpg"), AssetAccess::Forbidden},
      {encode("/etc/passwd"), AssetAccess::Forbidden},
      {"1-00ab12cd34ef5678.jpg", AssetAccess::Forbidden},               // relative
      {encode(encode(t + "/../outside.jpg")), AssetAccess::Forbidden},  // encoded twice
      {encode(t) + "%252F..%252Foutside.jpg", AssetAccess::Forbidden},
      {encode(t + "/1-00ab12cd34ef5678.jpg") + "%00.png", AssetAccess::Forbidden},
      {encode(t) + "%2F%zz.jpg", AssetAccess::Forbidden},  // malformed escape
      {encode(t) + "%2F1-00ab12cd34ef5678.jpg%", AssetAccess::Forbidden},
      {"", AssetAccess::Forbidden},
  };
  for (const auto& c : cases) EXPECT_EQ(access(c.url_path), c.expected) << c.url_path;
}

TEST_F(AssetScope, ResolvesTheServedFile) {
  auto d = check_scoped_asset(encode(thumbs.string() + "/link-in.jpg"), thumbs);
  // An assertion that ends the test, since the file is only worth comparing once access is
  // allowed.
  ASSERT_EQ(d.access, AssetAccess::Allowed);
  // The result is the link's target, not the link's own name. The expected side is canonical too,
  // as the temporary folder's path may itself contain links.
  EXPECT_EQ(d.file, fs::canonical(thumbs / "1-00ab12cd34ef5678.jpg"));
}

TEST_F(AssetScope, AFolderReachedThroughALinkAcceptsBothSpellings) {
  // Here the scope folder itself is spelled through a link: home-link points to data, so this and
  // thumbs are the same directory.
  fs::path linked_thumbs = root / "home-link" / "thumbnails";
  for (const auto& p : {linked_thumbs / "1-00ab12cd34ef5678.jpg", thumbs / "1-00ab12cd34ef5678.jpg"}) {
    EXPECT_EQ(check_scoped_asset(encode(p.string()), linked_thumbs).access, AssetAccess::Allowed) << p;
  }
  // Accepting the linked spelling must not widen the scope to the folder's parent, reached through
  // the same link.
  EXPECT_EQ(check_scoped_asset(encode((root / "home-link" / "outside.jpg").string()), linked_thumbs).access,
            AssetAccess::Forbidden);
}

TEST(AssetUrl, PathWithoutQueryOrFragment) {
  // The slash after the host is dropped and the escapes stay, leaving the decoding to the scope
  // check.
  EXPECT_EQ(asset_url_path("asset://localhost/%2Ftmp%2Fa.jpg?v=2#x"), "%2Ftmp%2Fa.jpg");
  EXPECT_EQ(asset_url_path("asset://localhost/"), "");
  EXPECT_EQ(asset_url_path("asset://elsewhere/%2Fa.jpg"), "");
  EXPECT_EQ(asset_url_path("app://localhost/%2Fa.jpg"), "");
}

}  // namespace
