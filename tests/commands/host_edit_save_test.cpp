// Edit, save and discard through the headless host, restarted on the same HOME in between.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "catalog/db.h"
#include "support/host_run.h"
#include "support/photo_rows.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

// The photo row survives two restarts here: each run_host call starts a host on the same home and
// ends it, so what the second run reports has to come from the catalog and the files on disk.
TEST(HostEditSave, EditSaveRestartDiscard) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  fs::copy_file(corpus_dir() / "jpeg" / "canon-eos-6d_ef35mm.jpg", photos / "a.jpg");

  // First start creates the catalog; the photo row goes in while no host runs.
  run_host(home.path(), {request(1, "get_catalog")});
  // Declared outside the block below because the id is needed in every later request, while the
  // catalog handle must be gone before the next host starts.
  int64_t id;
  {
    auto db = Db::open(home.path() / ".local" / "share" / "com.harrowvale.app" / "catalog.sqlite");
    ASSERT_TRUE(db) << db.error();
    id = insert_photo_row(*db, photos / "a.jpg");
  }

  auto first = run_host(home.path(),
                        {request(1, "edit_photo_field", {{"photoId", id}, {"field", "title"}, {"value", " Dunes "}}),
                         request(2, "set_photo_keywords", {{"photoId", id}, {"keywords", {"sand", "Sea"}}}),
                         request(3, "save_photos", {{"photoIds", {id}}}),
                         request(4, "edit_photo_field", {{"photoId", id}, {"field", "title"}, {"value", "Unsaved"}})});
  // Replies are looked up by request id, so first[1] answers request 1. The blanks around " Dunes
  // " are trimmed before the title is stored.
  EXPECT_EQ(first[1]["ok"]["title"], "Dunes");
  EXPECT_EQ(first[3]["ok"], json::parse(R"({"updated":1,"failures":[]})"));
  // Request 4 comes after the save, so it makes the photo dirty again and leaves a title that
  // exists in the catalog alone.
  EXPECT_EQ(first[4]["ok"]["dirty"], true);
  EXPECT_TRUE(fs::exists(photos / "a.xmp"));

  auto second = run_host(home.path(), {request(1, "get_catalog"), request(2, "discard_photo", {{"photoId", id}}),
                                       request(3, "get_catalog")});
  auto before = second[1]["ok"]["photos"][0];
  EXPECT_EQ(before["title"], "Unsaved");
  EXPECT_EQ(before["dirty"], true);
  // The keywords keep this order; a plain byte sort would put "Sea" before "sand".
  EXPECT_EQ(before["keywords"], json::parse(R"(["sand","Sea"])"));
  EXPECT_EQ(second[2]["ok"]["title"], "Dunes");  // from the sidecar
  EXPECT_EQ(second[2]["ok"]["dirty"], false);
  auto after = second[3]["ok"]["photos"][0];
  EXPECT_EQ(after["title"], "Dunes");
  EXPECT_EQ(after["keywords"], json::parse(R"(["sand","Sea"])"));
}
