// The embedded-asset lookup, its fallbacks to the page, content types and decompression, on a
// small table compressed by the real brotli tool.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "support/test_support.h"
#include "util/process.h"

namespace {

// One table entry before compression: SetUp compresses the content and files the result under the
// key.
struct Source {
  std::string key;
  std::string content;
};

// Builds a fresh table for each test by running brotli over every source. The entries don't own
// their bytes: each points into a string in compressed, so that vector must stay unchanged while
// the table is in use.
class AssetTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<Source> sources = {
        {"index.html", "<!doctype html><title>Brackenfold</title><div id=\"root\"></div>"},
        {"assets/index-abc.js", "console.log('app');"},
        {"assets/index-abc.css", "body{margin:0}"},
        {"about.html", "<p>about</p>"},
        {"docs/index.html", "<p>docs</p>"},
    };
    for (const auto& s : sources) {
      auto file = dir.path() / "in";
      // The temporary stream closes at the end of this statement, so the content is on disk before
      // brotli opens the file. Each round truncates and reuses the same file.
      std::ofstream(file, std::ios::binary) << s.content;
      // With -c the compressed stream goes to standard output, which is where the next lines take
      // it from.
      auto out = run_process("brotli", {"-q", "11", "-c", file.string()});
      ASSERT_TRUE(out && out->success()) << "brotli must be installed";
      compressed.push_back(out->standard_output);
      contents.push_back(s.content);
      keys.push_back(s.key);
    }
    // A second loop, because growing compressed may relocate its strings, and a short string keeps
    // its bytes inside itself. Pointers taken during the first loop could dangle.
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(compressed[i].data());
      table.push_back({keys[i], {bytes, compressed[i].size()}, contents[i].size()});
    }
  }

  std::string served_key(std::string_view path) {
    const EmbeddedAsset* a = find_asset(table, path);
    return a ? std::string(a->key) : "<none>";
  }

  testing_support::TempDir dir;
  // Declared before table, so these strings are destroyed after the entries that point into them.
  std::vector<std::string> keys, contents, compressed;
  std::vector<EmbeddedAsset> table;
};

TEST_F(AssetTable, LookupFallsBackToHtmlThenIndexThenThePage) {
  struct Case {
    std::string_view request, key;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-abc.js", "assets/index-abc.js"},
      {"assets/index-abc.css", "assets/index-abc.css"},
      {"/about", "about.html"},
      {"/docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"/library/folder/42", "index.html"},  // a deep link into the page
      {"/assets/missing.js", "index.html"},
      {"/ABOUT", "index.html"},  // keys are case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(served_key(c.request), c.key) << "request " << c.request;
}

TEST_F(AssetTable, WithoutAPageAMissingPathFindsNothing) {
  // index.html is the first source, so starting at begin() + 1 drops just the page. The copied
  // entries still point into the fixture's compressed strings.
  std::vector<EmbeddedAsset> no_page(table.begin() + 1, table.end());
  EXPECT_EQ(find_asset(no_page, "/somewhere"), nullptr);
  ASSERT_NE(find_asset(no_page, "/about"), nullptr);
}

TEST_F(AssetTable, DecompressesEveryEntryToItsContent) {
  for (size_t i = 0; i < table.size(); ++i) {
    auto out = decompress_asset(table[i]);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, contents[i]);
  }
}

TEST_F(AssetTable, CorruptOrMisSizedStreamsAreErrors) {
  std::string broken = compressed[0];
  broken.resize(broken.size() / 2);
  // The declared size stays correct here, so the cut stream is the only reason to fail.
  EmbeddedAsset truncated{
      "index.html", {reinterpret_cast<const uint8_t*>(broken.data()), broken.size()}, contents[0].size()};
  EXPECT_FALSE(decompress_asset(truncated));

  EmbeddedAsset wrong_size = table[0];
  // The reverse case: the stream is whole, but the entry claims one byte more than it decompresses
  // to.
  wrong_size.size += 1;
  EXPECT_FALSE(decompress_asset(wrong_size));
}

TEST(AssetContentType, ByExtensionElseByContent) {
  struct Case {
    std::string_view key, content, type;
  } cases[] = {
      {"index.html", "", "text/html"},
      {"assets/index-DKz3LFCb.js", "", "text/javascript"},
      {"assets/index-D3GKCN4M.css", "", "text/css"},
      {"assets/logo.SVG", "", "image/svg+xml"},
      {"fonts/x.woff2", "", "font/woff2"},
      {"1-00ab12cd34ef5678.jpg", "", "image/jpeg"},
      {"data.json", "", "application/json"},
      {"LICENSE", "plain words", "text/plain"},
      {"blob", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"blob", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"page", "  <!DOCTYPE html><html>", "text/html"},
      {"file.unknownext", std::string_view("\0\1\2", 3), "application/octet-stream"},
      {".hidden", "text", "text/plain"},
  };
  // An empty content shows that the extension alone decided. The three-byte case is given its
  // length explicitly, since its leading NUL would otherwise end the literal at once.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.content), c.type) << c.key;
}

}  // namespace
