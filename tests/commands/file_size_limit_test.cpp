// The host under a file size limit (RLIMIT_FSIZE) with SIGXFSZ at its default: a write past the
// limit must fail with EFBIG and be reported, never end the host; nothing half-written stays.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/test_support.h"
#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

// Where the host keeps its catalog below a given home. The import test takes its size to set the
// limit, so the file has to exist by then.
fs::path catalog_file(const fs::path& home) { return home / ".local/share/com.harrowvale.app/catalog.sqlite"; }

// Files whose names say that they were being written: ExifTool's and our own working names.
std::vector<std::string> working_files(const fs::path& dir) {
  // The walk takes in subfolders. A match on the name is enough, so the result is empty only when
  // no such name is left at any depth.
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The first two marks are tied to the end and the start of the name, but ".tmp-" may stand
    // anywhere in it, as in "a.jpg.tmp-1".
    if (name.ends_with("_exiftool_tmp") || name.starts_with(".brackenfold-") || name.find(".tmp-") != std::string::npos)
      found.push_back(e.path().string());
  }
  return found;
}

// Starts a host of its own with no size limit, so the id is read from what an earlier run stored
// in the catalog. Replies are looked up by request id, hence the index 1.
int64_t only_photo_id(const fs::path& home) {
  auto catalog = run_host(home, {request(1, "get_catalog")});
  EXPECT_EQ(catalog[1]["ok"]["photos"].size(), 1u) << catalog[1].dump();
  return catalog[1]["ok"]["photos"][0]["id"];
}

}  // namespace

TEST(FileSizeLimit, AnImportPastTheLimitRollsBackAndSaysWhy) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  const fs::path sample = corpus_dir() / "jpeg/fujifilm-finepix2400zoom_all-metadata.jpg";
  // Hard links give 120 separate paths to import without 120 copies of the data. They need the
  // corpus and the temporary home on one file system; otherwise create_hard_link throws.
  for (int i = 0; i < 120; ++i) fs::create_hard_link(sample, photos / ("p" + std::to_string(i) + ".jpg"));
  // This run without a limit comes first so that there is a catalog to measure below.
  ASSERT_TRUE(run_host(home.path(), {request(1, "get_catalog")})[1].contains("ok"));

  // The limit is the catalog's present size plus 204,800 bytes, about 1,700 for each of the 120
  // photos. The host can thus start and begin the import, but runs out of room on the way. The
  // system applies the limit to each file by itself, not to their sum.
  HostRun run = run_host_input(
      home.path(),
      request(1, "import_folder", {{"path", photos.string()}}).dump() + "\n" + request(2, "get_catalog").dump() + "\n",
      {fs::file_size(catalog_file(home.path())) + 200 * 1024});
  // Checked before the replies, since a host ended by SIGXFSZ would leave some of them out and the
  // later checks would hide the cause.
  ASSERT_EQ(run.status, 0) << "the host ended by a signal: " << run.standard_error;
  auto replies = host_replies(run);
  ASSERT_TRUE(replies[1].contains("err")) << replies[1].dump();
  EXPECT_NE(replies[1]["err"].get<std::string>().find("File too large"), std::string::npos) << replies[1].dump();
  // The same process answers this second request, so it also shows that the host goes on working
  // after the failed write.
  EXPECT_EQ(replies[2]["ok"]["photos"].size(), 0u) << "the failed transaction kept some photos";
  EXPECT_EQ(working_files(home.path()), std::vector<std::string>());
}

TEST(FileSizeLimit, ADirectSaveAndAnExportOfALargerPhotoFailThatPhotoOnly) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos", out = home.path() / "out";
  fs::create_directories(photos);
  fs::create_directories(out);
  const fs::path photo = photos / "big.jpg";
  fs::copy_file(corpus_dir() / "jpeg/sony-ilce-6000_mpf-preview.jpg", photo);
  const auto size = fs::file_size(photo);
  // The photo must be larger than the 3,000,000 bytes allowed below, or the save and the export
  // would both have room to succeed.
  ASSERT_GT(size, 4'000'000u);
  auto imported = run_host(home.path(), {request(1, "import_folder", {{"path", photos.string()}}),
                                         request(2, "set_write_mode", {{"mode", "direct"}})});
  ASSERT_EQ(imported[1]["ok"]["imported"], 1) << imported[1].dump();
  const int64_t id = only_photo_id(home.path());
  // Taken after the import and before the limited run, so that a difference later can only come
  // from that run.
  const auto before = *read_file_bytes(photo);

  // The edit goes first to give the save something to write. All four requests share one process
  // under one limit: small writes such as the title fit in it, a whole new copy of the photo does
  // not.
  HostRun run = run_host_input(
      home.path(),
      request(1, "edit_photo_field", {{"photoId", id}, {"field", "title"}, {"value", "Harbour"}}).dump() + "\n" +
          request(2, "save_photos", {{"photoIds", {id}}}).dump() + "\n" +
          request(3, "export_photos",
                  {{"photoIds", {id}},
                   {"destDir", out.string()},
                   {"strip",
                    {{"gps", true},
                     {"serialNumbers", false},
                     {"makerNotes", false},
                     {"keywordsAndCredit", false},
                     {"everything", false}}}})
              .dump() +
          "\n" + request(4, "get_catalog").dump() + "\n",
      {3'000'000});
  ASSERT_EQ(run.status, 0) << "the host ended by a signal: " << run.standard_error;
  auto replies = host_replies(run);
  ASSERT_EQ(replies.size(), 4u) << run.standard_error;

  // The save fails the photo with a reason; the photo is as it was and stays to be saved.
  const json& saved = replies[2]["ok"];
  ASSERT_EQ(saved["failures"].size(), 1u) << replies[2].dump();
  // Only the presence of a reason is checked here, while the export below must carry the system's
  // own text.
  EXPECT_FALSE(saved["failures"][0]["error"].get<std::string>().empty()) << replies[2].dump();
  EXPECT_TRUE(*read_file_bytes(photo) == before) << "the photo changed";
  EXPECT_EQ(working_files(photos), std::vector<std::string>()) << "a part of the write stays beside the photo";
  // Were the flag cleared by the failed save, a later save of all changed photos would pass over
  // this one and the title would never reach the file.
  EXPECT_EQ(replies[4]["ok"]["photos"][0]["dirty"], true);

  // The export's copy fails with the system's error, and no part of it stays.
  ASSERT_EQ(replies[3]["ok"].size(), 1u) << replies[3].dump();
  // The export command itself succeeds, and the failure is told in the item of the photo.
  const json& item = replies[3]["ok"][0];
  EXPECT_EQ(item["ok"], false) << item.dump();
  EXPECT_NE(item.dump().find("File too large"), std::string::npos) << item.dump();
  // Stricter than a search for working names: a cut-off copy under its final name would be found
  // too.
  EXPECT_TRUE(fs::is_empty(out)) << working_files(out).size();
}
