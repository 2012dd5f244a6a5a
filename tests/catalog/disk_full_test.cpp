// A catalog that cannot grow in the middle of a transaction: SQLite gives the transaction up,
// and nothing of the work may then go on in autocommit mode. The command fails with SQLite's
// own error and keeps nothing of the transaction.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

// `count` photos as hard links of one sample, so a large import costs no disk.
fs::path photo_folder(const fs::path& under, int count) {
  fs::path folder = under / "photos";
  fs::create_directories(folder);
  fs::path sample = corpus_dir() / "jpeg/fujifilm-finepix2400zoom_all-metadata.jpg";
  for (int i = 0; i < count; ++i) fs::create_hard_link(sample, folder / ("p" + std::to_string(i) + ".jpg"));
  return folder;
}

int64_t scalar(Db& db, const char* sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt && *stmt->step()) << sql;
  return *stmt->integer(0);
}

}  // namespace

// The catalog file under a size limit that the import's transaction crosses once its pages no
// longer fit SQLite's cache: the limit shows as an I/O error.
TEST(DiskFull, ImportIntoASizeLimitedCatalogKeepsNothingAndSaysWhy) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = photo_folder(home.path(), 800);
  ASSERT_TRUE(run_host(home.path(), {request(1, "get_catalog")})[1].contains("ok"));
  fs::path catalog = home.path() / ".local/share/com.harrowvale.app/catalog.sqlite";
  uint64_t limit = fs::file_size(catalog) + 1'400'000;

  auto replies = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}})}, {limit});
  ASSERT_TRUE(replies[1].contains("err")) << replies[1].dump();
  std::string error = replies[1]["err"];
  EXPECT_TRUE(error == "disk I/O error (File too large)" || error == "database or disk is full (File too large)")
      << error;

  auto after = run_host(home.path(), {request(1, "get_catalog")});
  EXPECT_EQ(after[1]["ok"]["photos"].size(), 0u) << "the failed transaction kept some photos";
  EXPECT_LE(fs::file_size(catalog), limit);

  // Without the limit the same import is whole.
  auto again = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}})});
  EXPECT_EQ(again[1]["ok"]["imported"], 800) << again[1].dump();
}

// SQLite's page limit gives the full-disk error itself, in the middle of a transaction.
class PageLimit : public AppFixture {
 protected:
  void limit_growth(int pages) {
    auto guard = state->db.lock();
    int64_t now = scalar(guard->db(), "PRAGMA page_count");
    ASSERT_TRUE(guard->db().exec("PRAGMA max_page_count = " + std::to_string(now + pages)));
  }
  int64_t count(const char* sql) {
    auto guard = state->db.lock();
    return scalar(guard->db(), sql);
  }
};

TEST_F(PageLimit, TransactionsEndAtTheFirstFullDiskError) {
  REQUIRE_CORPUS();
  TempDir work;
  fs::path photos = photo_folder(work.path(), 120);
  call_ok("import_folder", json({{"path", photos.string()}}).dump());
  ASSERT_EQ(count("SELECT COUNT(*) FROM photos"), 120);
  json ids = json::array();
  for (int64_t id = 1; id <= 120; ++id) ids.push_back(id);

  limit_growth(2);
  json long_keywords = json::array();
  for (char c = 'a'; c < 'k'; ++c) long_keywords.push_back(std::string(2000, c));
  struct Case {
    const char* command;
    json args;
    const char* left_unchanged;
  } cases[] = {
      // The imported photos' own keywords stay; none of the new ones goes in.
      {"add_keywords_to_photos",
       {{"photoIds", ids}, {"keywords", long_keywords}},
       "SELECT COUNT(*) FROM photo_keywords"},
      // A second import of a folder keeps the first one's rows.
      {"import_folder", {{"path", photo_folder(work.path() / "more", 120).string()}}, "SELECT COUNT(*) FROM photos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    int64_t before = count(c.left_unchanged);
    EXPECT_EQ(call_err(c.command, c.args.dump()), "database or disk is full");
    EXPECT_EQ(count(c.left_unchanged), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM photos WHERE dirty = 1"), 0);
  }
}
