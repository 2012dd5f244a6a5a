// What scans take from the files: keywords, copyright and artist of new photos, the values of
// sidecars, roots on volumes that are away, and how many ExifTool reads run at once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "commands/import_commands.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

class ScanReading : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    tree = std::make_unique<TempDir>();
  }
  void TearDown() override {
    tree.reset();
    AppFixture::TearDown();
  }

  fs::path put(const char* corpus_file, const fs::path& rel) {
    fs::path to = tree->path() / rel;
    fs::create_directories(to.parent_path());
    fs::copy_file(corpus_dir() / corpus_file, to, fs::copy_options::overwrite_existing);
    return to;
  }
  // Tags a file the way another program would, with ExifTool itself.
  void exiftool(std::vector<std::string> args) {
    auto out = run_process("exiftool", args);
    ASSERT_TRUE(out && out->success()) << (out ? out->standard_error : out.error());
  }
  json read_back(const fs::path& file, const std::string& tag) {
    auto out = run_process("exiftool", {"-j", "-" + tag, file.string()});
    EXPECT_TRUE(out);
    auto parsed = json::parse(out->standard_output, nullptr, false);
    if (!parsed.is_array() || parsed.empty() || !parsed[0].contains(tag)) return nullptr;
    return parsed[0][tag];
  }
  json photo(const fs::path& path) {
    json catalog = json::parse(call_ok("get_catalog"));
    for (auto& p : catalog["photos"]) {
      if (p["path"] == path.string()) return p;
    }
    return nullptr;
  }
  int64_t folder_id(const fs::path& path) {
    json catalog = json::parse(call_ok("get_catalog"));
    for (auto& f : catalog["folders"]) {
      if (f["path"] == path.string()) return f["id"].get<int64_t>();
    }
    return -1;
  }
  // Gives a file a later time, as a copy or a write made later would.
  void touch_later(const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
  }
  json import(const fs::path& path) {
    return json::parse(call_ok("import_folder", json{{"path", path.string()}}.dump()));
  }
  void edit(const json& p, const std::string& field, const std::string& value) {
    call_ok("edit_photo_field", json{{"photoId", p["id"]}, {"field", field}, {"value", value}}.dump());
  }

  std::unique_ptr<TempDir> tree;
};

}  // namespace

TEST_F(ScanReading, NewPhotosGetKeywordsCopyrightAndArtistOfTheirFiles) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "trip";
  fs::path alps = put("jpeg/canon-eos-6d_ef35mm.jpg", "trip/alps.jpg");
  exiftool({"-overwrite_original", "-XMP-dc:Subject=Alps", "-XMP-dc:Subject=Snow", "-XMP-dc:Subject=2024",
            "-Copyright=© Ann Example", "-Artist=Ann Example", alps.string()});
  fs::path one = put("jpeg/olympus-e-p3.jpg", "trip/one.jpg");
  exiftool({"-overwrite_original", "-XMP-dc:Subject=1.50", one.string()});  // one entry, printed as a number
  EXPECT_EQ(import(root), json::parse(R"({"imported":2,"skipped":0,"failed":0})"));

  json p = photo(alps);
  EXPECT_EQ(p["keywords"], json::parse(R"(["2024","Alps","Snow"])"));
  EXPECT_EQ(p["copyright"], "© Ann Example");
  EXPECT_EQ(p["artist"], "Ann Example");
  EXPECT_EQ(p["dirty"], false);
  EXPECT_EQ(photo(one)["keywords"], json::parse(R"(["1.50"])"));

  // A direct save of a title edit leaves the keywords the file holds.
  call_ok("set_write_mode", R"({"mode":"direct"})");
  edit(p, "title", "Ridge");
  EXPECT_EQ(json::parse(call_ok("save_photos", json{{"photoIds", {p["id"]}}}.dump()))["updated"], 1);
  EXPECT_EQ(read_back(alps, "Subject"), json::parse(R"(["Alps","Snow",2024])"));
  EXPECT_EQ(read_back(alps, "Title"), "Ridge");

  // A clean photo whose file changes behind its back takes what the file holds now.
  exiftool({"-overwrite_original", "-XMP-dc:Subject=Other", "-Copyright=Someone else", "-Artist=", alps.string()});
  touch_later(alps);
  auto rescan = json::parse(call_ok("rescan_folder", json{{"folderId", folder_id(root)}}.dump()));
  EXPECT_EQ(rescan["updated"], 2);
  p = photo(alps);
  EXPECT_EQ(p["keywords"], json::parse(R"(["Other"])"));
  EXPECT_EQ(p["copyright"], "Someone else");
  EXPECT_EQ(p["artist"], nullptr);
  EXPECT_EQ(p["title"], "Ridge");
}

TEST_F(ScanReading, RescanTakesCopyrightArtistAndKeywordsOfChangedFiles) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "roll";
  fs::path swapped = put("jpeg/canon-eos-6d_ef35mm.jpg", "roll/swapped.jpg");
  exiftool({"-overwrite_original", "-Artist=Ann", "-Copyright=(c) Ann", "-XMP-dc:Subject=Alps", swapped.string()});
  fs::path beside = put("jpeg/canon-eos-6d_ef35mm.jpg", "roll/beside.jpg");
  fs::path sidecar = root / "beside.xmp";
  exiftool({"-o", sidecar.string(), beside.string()});
  exiftool({"-overwrite_original", "-XMP-dc:Subject=Kept", "-Copyright=(c) Mine", sidecar.string()});
  fs::path edited = put("jpeg/canon-eos-6d_ef35mm.jpg", "roll/edited.jpg");
  exiftool({"-overwrite_original", "-Artist=Ann", "-XMP-dc:Subject=Alps", edited.string()});
  fs::path same = put("jpeg/canon-eos-6d_ef35mm.jpg", "roll/same.jpg");
  import(root);
  ASSERT_EQ(photo(beside)["keywords"], json::parse(R"(["Kept"])"));
  call_ok("set_photo_keywords", json{{"photoId", photo(same)["id"]}, {"keywords", {"Mine"}}}.dump());
  call_ok("save_photos", json{{"photoIds", {photo(same)["id"]}}}.dump());

  // Another camera's file under the same name; another program's keywords and copyright in the
  // sidecar; a replaced file under unsaved edits.
  fs::copy_file(corpus_dir() / "jpeg/olympus-e-p3.jpg", swapped, fs::copy_options::overwrite_existing);
  exiftool({"-overwrite_original", "-Artist=Bo", "-XMP-dc:Subject=Harbour", swapped.string()});
  touch_later(swapped);
  exiftool({"-overwrite_original", "-XMP-dc:Subject=Theirs", "-Copyright=(c) Theirs", sidecar.string()});
  edit(photo(edited), "caption", "unsaved");
  fs::copy_file(corpus_dir() / "jpeg/olympus-e-p3.jpg", edited, fs::copy_options::overwrite_existing);
  touch_later(edited);
  call_ok("rescan_folder", json{{"folderId", folder_id(root)}}.dump());

  json s = photo(swapped);
  EXPECT_EQ(s["make"], "OLYMPUS IMAGING CORP.");
  EXPECT_EQ(s["artist"], "Bo");
  EXPECT_EQ(s["copyright"], "");  // the Olympus file's own, blank
  EXPECT_EQ(s["keywords"], json::parse(R"(["Harbour"])"));
  EXPECT_EQ(s["dirty"], false);
  json b = photo(beside);
  EXPECT_EQ(b["keywords"], json::parse(R"(["Theirs"])"));
  EXPECT_EQ(b["copyright"], "(c) Theirs");
  json e = photo(edited);
  EXPECT_EQ(e["artist"], "Ann");
  EXPECT_EQ(e["keywords"], json::parse(R"(["Alps"])"));
  EXPECT_EQ(e["dirty"], true);
  EXPECT_EQ(photo(same)["keywords"], json::parse(R"(["Mine"])"));

  // The next keyword save starts from the other program's keywords, not from the old ones.
  call_ok("set_photo_keywords", json{{"photoId", b["id"]}, {"keywords", {"Theirs", "Added"}}}.dump());
  auto saved = json::parse(call_ok("save_photos", json{{"photoIds", {b["id"]}}}.dump()));
  EXPECT_EQ(saved["updated"], 1);
  EXPECT_EQ(read_back(sidecar, "Subject"), json::parse(R"(["Added","Theirs"])"));
  EXPECT_EQ(read_back(sidecar, "Copyright"), "(c) Theirs");
}

TEST_F(ScanReading, SidecarValuesLieOverThePhotosInSidecarMode) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "shoot";
  fs::path with = put("jpeg/canon-eos-6d_ef35mm.jpg", "shoot/with.jpg");
  fs::path later = put("jpeg/canon-eos-6d_ef35mm.jpg", "shoot/later.jpg");
  fs::path edited = put("jpeg/canon-eos-6d_ef35mm.jpg", "shoot/edited.jpg");
  // A sidecar as a save leaves it: a copy of the photo with the edits written into it.
  auto saved_sidecar = [&](const fs::path& photo_file) {
    fs::path sidecar = fs::path(photo_file).replace_extension("xmp");
    exiftool({"-o", sidecar.string(), photo_file.string()});
    exiftool({"-overwrite_original", "-LensModel=XF23", "-ISO=200", "-Title=Saved", "-XMP-dc:Subject=Kept",
              sidecar.string()});
  };
  saved_sidecar(with);
  // A sidecar that holds no XMP is no sidecar: the photo's own keywords stay.
  fs::path odd = put("jpeg/olympus-e-p3.jpg", "shoot/odd.jpg");
  exiftool({"-overwrite_original", "-XMP-dc:Subject=Own", odd.string()});
  std::ofstream(root / "odd.xmp") << "not XMP at all";
  EXPECT_EQ(import(root)["imported"], 4);
  EXPECT_EQ(photo(odd)["keywords"], json::parse(R"(["Own"])"));
  json p = photo(with);
  EXPECT_EQ(p["lens"], "XF23");
  EXPECT_EQ(p["iso"], 200);
  EXPECT_EQ(p["title"], "Saved");
  EXPECT_EQ(p["keywords"], json::parse(R"(["Kept"])"));
  EXPECT_EQ(p["make"], "Canon");  // what a save never writes comes from the photo
  EXPECT_EQ(p["model"], "Canon EOS 6D");
  int64_t iso_of_photo = read_back(later, "ISO").get<int64_t>();
  EXPECT_EQ(photo(later)["iso"], iso_of_photo);

  // Existing clean photos are read the same way on a rescan; one with unsaved edits stays as it is.
  saved_sidecar(later);
  saved_sidecar(edited);
  edit(photo(edited), "caption", "unsaved");
  call_ok("rescan_folder", json{{"folderId", folder_id(root)}}.dump());
  EXPECT_EQ(photo(later)["lens"], "XF23");
  EXPECT_EQ(photo(later)["iso"], 200);
  EXPECT_EQ(photo(with)["iso"], 200);  // not put back to the camera's
  json e = photo(edited);
  EXPECT_EQ(e["iso"], iso_of_photo);
  EXPECT_EQ(e["caption"], "unsaved");
  EXPECT_EQ(e["dirty"], true);

  // In direct mode the photo file alone counts.
  call_ok("set_write_mode", R"({"mode":"direct"})");
  call_ok("rescan_folder", json{{"folderId", folder_id(root)}}.dump());
  EXPECT_EQ(photo(with)["iso"], iso_of_photo);
  EXPECT_EQ(photo(with)["title"], nullptr);
}

TEST_F(ScanReading, RescanSkipsRootsWhoseVolumeIsAway) {
  REQUIRE_CORPUS();
  // A root that became an empty folder while the catalog holds photos under it.
  fs::path card = tree->path() / "card";
  fs::path a = put("jpeg/olympus-e-p3.jpg", "card/DCIM/a.jpg");
  import(card);
  fs::remove_all(card / "DCIM");
  auto reply = json::parse(call_ok("rescan_folder", json{{"folderId", folder_id(card)}}.dump()));
  EXPECT_EQ(reply, json::parse(R"({"updated":0,"removed":0,"removedIds":[],"failed":0,"skippedRoots":[)" +
                               json(card.string()).dump() + "]}"));
  EXPECT_EQ(json::parse(call_ok("rescan_library"))["skippedRoots"], json::array({card.string()}));
  EXPECT_FALSE(photo(a).is_null());

  // A root under a mount point of fstab that is not mounted: the folder left behind is not
  // empty, but what it holds is not the volume.
  fs::path volume = tree->path() / "photo disk";
  fs::path b = put("jpeg/olympus-e-p3.jpg", "photo disk/b.jpg");
  fs::path c = put("jpeg/olympus-e-p3.jpg", "photo disk/c.jpg");
  import(volume);
  fs::remove(b);
  fs::create_directories(volume / "lost+found");
  fs::path fstab = tree->path() / "fstab";
  fs::path mountinfo = tree->path() / "mountinfo";
  std::string escaped = (tree->path() / "photo\\040disk").string();
  std::ofstream(fstab) << "# comment\nUUID=1234 /  ext4 defaults 0 1\n"
                          "LABEL=photos\t"
                       << escaped << "\text4\tnoauto,user 0 2\n/dev/sdb2 none swap sw 0 0\n";
  std::ofstream(mountinfo) << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  ScanOptions options;
  options.mount_tables = {fstab, mountinfo};
  auto skipped = state->db.with_lock(rescan_folder, state->thumbnails_dir, shell, folder_id(volume), options);
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(skipped->skipped_roots, std::vector<std::string>{volume.string()});
  EXPECT_FALSE(photo(b).is_null());
  auto library = state->db.with_lock(rescan_library, state->thumbnails_dir, shell, options);
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(library->skipped_roots.size(), 2u);

  // Once mounted, it is scanned as any root that holds photos: the photo whose file is gone goes.
  std::ofstream(mountinfo, std::ios::app) << "40 22 8:18 / " << escaped << " rw - ext4 /dev/sdb1 rw\n";
  auto scanned = state->db.with_lock(rescan_folder, state->thumbnails_dir, shell, folder_id(volume), options);
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_TRUE(scanned->skipped_roots.empty());
  EXPECT_EQ(scanned->removed, 1u);
  EXPECT_TRUE(photo(b).is_null());
  EXPECT_FALSE(photo(c).is_null());
}

TEST(MountTables, MountPointsAsTheTablesWriteThem) {
  EXPECT_EQ(fstab_mount_points(
                "# /etc/fstab\n\nUUID=1 / ext4 defaults 0 1\n  /dev/sdb1   /media/My\\040Disk  vfat  noauto 0 0\n"
                "/dev/sda3 none swap sw 0 0\nproc /proc proc defaults\n#/dev/x /old ext4\nbad\n"),
            (std::vector<std::string>{"/", "/media/My Disk", "/proc"}));
  EXPECT_EQ(mountinfo_mount_points("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                   "41 22 8:17 / /mnt/a\\134b\\011c rw - ext4 /dev/sdb1 rw\nshort line\n"),
            (std::vector<std::string>{"/", "/mnt/a\\b\tc"}));
}

TEST_F(ScanReading, FinishedBatchesWaitingInOrderDoNotHoldSlots) {
  REQUIRE_CORPUS();
  // Six batches, two reads at a time. The read that starts first is slow: it ends only once all
  // the other reads have started, which needs the slots of reads that finished while it still
  // holds up the writer (it is, or soon becomes, the front batch).
  fs::path root = tree->path() / "many";
  fs::path first = put("jpeg/orientation/orient-2.jpg", "many/f0.jpg");
  for (int i = 1; i < 6 * 40; ++i) fs::create_hard_link(first, root / ("f" + std::to_string(i) + ".jpg"));
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, running = 0, most_running = 0;
  bool first_waited_out = false;
  ScanOptions options;
  options.concurrency = 2;
  options.read_batch = [&](const std::vector<fs::path>& paths) {
    {
      std::unique_lock lock(mutex);
      bool is_first = started++ == 0;
      most_running = std::max(most_running, ++running);
      changed.notify_all();
      // A guard against hanging, not a time limit of the test.
      if (is_first) first_waited_out = !changed.wait_for(lock, std::chrono::seconds(180), [&] { return started == 6; });
    }
    auto read = read_metadata_for_paths(paths);
    std::lock_guard lock(mutex);
    --running;
    return read;
  };
  auto result = state->db.with_lock(import_folder, shell, root.string(), options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 240u);
  EXPECT_FALSE(first_waited_out) << "later batches waited for slots held by finished reads";
  EXPECT_EQ(most_running, 2);
  EXPECT_EQ(started, 6);
}

TEST_F(ScanReading, IptcKeywordsRightsAndCreatorStandInForMissingTags) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "press";
  fs::path iptc = put("jpeg/olympus-e-p3.jpg", "press/iptc.jpg");
  exiftool({"-overwrite_original", "-IPTC:Keywords=iptc-one", "-IPTC:Keywords=iptc-two", "-IPTC:By-line=Ann",
            "-IPTC:CopyrightNotice=(c) Agency", iptc.string()});
  fs::path xmp = put("jpeg/olympus-e-p3.jpg", "press/xmp.jpg");
  exiftool(
      {"-overwrite_original", "-XMP-dc:Creator=Bo", "-XMP-dc:Creator=Cy", "-XMP-dc:Rights=(c) Studio", xmp.string()});
  // Where both lists are there, XMP's wins, and the EXIF tags win over the others.
  fs::path both = put("jpeg/canon-eos-6d_ef35mm.jpg", "press/both.jpg");
  exiftool({"-overwrite_original", "-IPTC:Keywords=old", "-XMP-dc:Subject=new", "-Artist=Exif Artist",
            "-IPTC:By-line=Iptc Artist", both.string()});
  import(root);

  json i = photo(iptc);
  EXPECT_EQ(i["keywords"], json::parse(R"(["iptc-one","iptc-two"])"));
  EXPECT_EQ(i["artist"], "Ann");
  EXPECT_EQ(i["copyright"], "(c) Agency");
  json x = photo(xmp);
  EXPECT_EQ(x["artist"], "Bo; Cy");
  EXPECT_EQ(x["copyright"], "(c) Studio");
  EXPECT_EQ(x["keywords"], json::array());
  json b = photo(both);
  EXPECT_EQ(b["keywords"], json::parse(R"(["new"])"));
  EXPECT_EQ(b["artist"], "Exif Artist");

  // A direct keyword save keeps the file's two lists the same; a file without IPTC gets none.
  call_ok("set_write_mode", R"({"mode":"direct"})");
  call_ok("set_photo_keywords", json{{"photoId", i["id"]}, {"keywords", {"iptc-one", "iptc-two", "added"}}}.dump());
  call_ok("set_photo_keywords", json{{"photoId", x["id"]}, {"keywords", {"only-xmp"}}}.dump());
  auto saved = json::parse(call_ok("save_photos", json{{"photoIds", {i["id"], x["id"]}}}.dump()));
  EXPECT_EQ(saved["updated"], 2);
  EXPECT_EQ(read_back(iptc, "Subject"), json::parse(R"(["added","iptc-one","iptc-two"])"));
  auto out = run_process("exiftool", {"-j", "-IPTC:Keywords", "-XMP-dc:Subject", xmp.string()});
  ASSERT_TRUE(out);
  EXPECT_EQ(json::parse(out->standard_output)[0],
            json::parse(R"({"SourceFile":)" + json(xmp.string()).dump() + R"(,"Subject":"only-xmp"})"));
  out = run_process("exiftool", {"-j", "-IPTC:Keywords", iptc.string()});
  ASSERT_TRUE(out);
  EXPECT_EQ(json::parse(out->standard_output)[0]["Keywords"], json::parse(R"(["added","iptc-one","iptc-two"])"));

  // A discard reads the IPTC list of a file that has no XMP one.
  fs::path later = put("jpeg/olympus-e-p3.jpg", "press/later.jpg");
  exiftool({"-overwrite_original", "-IPTC:Keywords=late", later.string()});
  call_ok("rescan_folder", json{{"folderId", folder_id(root)}}.dump());
  json l = photo(later);
  call_ok("set_photo_keywords", json{{"photoId", l["id"]}, {"keywords", {"x"}}}.dump());
  EXPECT_EQ(json::parse(call_ok("discard_photo", json{{"photoId", l["id"]}}.dump()))["keywords"],
            json::parse(R"(["late"])"));
}

TEST_F(ScanReading, ForeignFileAtTheSidecarPathIsNoSidecar) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "mixed";
  fs::path own = put("jpeg/canon-eos-6d_ef35mm.jpg", "mixed/photo.jpg");
  // Another camera's metadata in an EXV file, named as the photo's sidecar.
  fs::path exv = tree->path() / "other.exv";
  exiftool({"-o", exv.string(), (corpus_dir() / "jpeg/apple-iphone6plus_orient6_gps.jpg").string()});
  fs::path foreign = root / "photo.xmp";
  fs::copy_file(exv, foreign);
  auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes(foreign);
  import(root);

  json p = photo(own);
  EXPECT_EQ(p["make"], "Canon");
  EXPECT_EQ(p["iso"], read_back(own, "ISO"));
  EXPECT_EQ(p["gpsLat"], nullptr);
  EXPECT_EQ(p["lens"], "EF35mm f/2 IS USM");
  EXPECT_EQ(p["dateTaken"], read_back(own, "DateTimeOriginal"));

  // A sidecar-mode save and export refuse it; the file stays as it was.
  const std::string reason = "photo.xmp beside the photo is not an XMP sidecar; rename or remove it";
  edit(p, "title", "Mine");
  auto saved = json::parse(call_ok("save_photos", json{{"photoIds", {p["id"]}}}.dump()));
  EXPECT_EQ(saved["updated"], 0);
  ASSERT_EQ(saved["failures"].size(), 1u);
  EXPECT_EQ(saved["failures"][0]["error"], reason);
  EXPECT_EQ(photo(own)["dirty"], true);
  fs::path out = tree->path() / "out";
  fs::create_directories(out);
  json strip = {{"gps", false},
                {"serialNumbers", false},
                {"makerNotes", false},
                {"keywordsAndCredit", false},
                {"everything", false}};
  json exported = json::parse(
      call_ok("export_photos", json{{"photoIds", {p["id"]}}, {"destDir", out.string()}, {"strip", strip}}.dump()));
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0]["ok"], false);
  EXPECT_EQ(exported[0]["error"], reason);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(bytes(foreign), before);

  // A discard reads the photo's own file.
  json d = json::parse(call_ok("discard_photo", json{{"photoId", p["id"]}}.dump()));
  EXPECT_EQ(d["title"], nullptr);
  EXPECT_EQ(d["make"], "Canon");
  EXPECT_EQ(d["gpsLat"], nullptr);
  EXPECT_EQ(bytes(foreign), before);
}

TEST_F(ScanReading, RootWithoutAnyPhotoFileIsAwayWhateverFoldersItHolds) {
  REQUIRE_CORPUS();
  fs::path card = tree->path() / "card";
  fs::path a = put("jpeg/olympus-e-p3.jpg", "card/DCIM/100OLYMP/a.jpg");
  fs::path b = put("jpeg/olympus-e-p3.jpg", "card/b.jpg");
  import(card);
  call_ok("set_photo_keywords", json{{"photoId", photo(a)["id"]}, {"keywords", {"kept"}}}.dump());
  // What a card reader leaves when the card is out: the folders, a stray file, no photo.
  fs::remove(a);
  fs::remove(b);
  fs::create_directories(card / "MISC" / "empty");
  std::ofstream(card / "DCIM" / "readme.txt") << "not a photo";
  auto reply = json::parse(call_ok("rescan_folder", json{{"folderId", folder_id(card)}}.dump()));
  EXPECT_EQ(reply["skippedRoots"], json::array({card.string()}));
  EXPECT_EQ(reply["removed"], 0);
  EXPECT_EQ(json::parse(call_ok("rescan_library"))["skippedRoots"], json::array({card.string()}));
  EXPECT_EQ(photo(a)["keywords"], json::parse(R"(["kept"])"));
  EXPECT_EQ(photo(a)["dirty"], true);
  EXPECT_FALSE(photo(b).is_null());
}

TEST_F(ScanReading, PhotosUnderAMountPointBelowTheRootThatIsNotMountedStay) {
  REQUIRE_CORPUS();
  fs::path library = tree->path() / "library";
  fs::path home = put("jpeg/olympus-e-p3.jpg", "library/home.jpg");
  fs::path gone = put("jpeg/olympus-e-p3.jpg", "library/gone.jpg");
  fs::path away = put("jpeg/olympus-e-p3.jpg", "library/disk/away.jpg");
  import(library);
  fs::remove(gone);
  fs::remove(away);  // the disk is unplugged: its mount point folder is left empty
  fs::path fstab = tree->path() / "fstab";
  fs::path mountinfo = tree->path() / "mountinfo";
  std::ofstream(fstab) << "UUID=1 / ext4 defaults 0 1\nLABEL=disk " << (library / "disk").string()
                       << " ext4 noauto 0 2\n";
  std::ofstream(mountinfo) << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  ScanOptions options;
  options.mount_tables = {fstab, mountinfo};
  for (bool whole_library : {false, true}) {
    SCOPED_TRACE(whole_library);
    auto result = whole_library
                      ? state->db.with_lock(rescan_library, state->thumbnails_dir, shell, options)
                      : state->db.with_lock(rescan_folder, state->thumbnails_dir, shell, folder_id(library), options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->skipped_roots.empty());
    EXPECT_FALSE(photo(away).is_null());
    EXPECT_FALSE(photo(home).is_null());
  }
  EXPECT_TRUE(photo(gone).is_null());

  // Mounted again without the file: now it is gone.
  std::ofstream(mountinfo, std::ios::app)
      << "40 22 8:18 / " << (library / "disk").string() << " rw - ext4 /dev/sdb1 rw\n";
  auto scanned = state->db.with_lock(rescan_folder, state->thumbnails_dir, shell, folder_id(library), options);
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_TRUE(photo(away).is_null());
}

TEST_F(ScanReading, ReadTextsAreTrimmedAndSidecarLensCodesGetNames) {
  REQUIRE_CORPUS();
  fs::path root = tree->path() / "lenses";
  fs::path s5 = put("jpeg/canon-powershot-s5is_gps.jpg", "lenses/s5.jpg");
  fs::path padded = put("jpeg/olympus-e-p3.jpg", "lenses/padded.jpg");
  exiftool({"-overwrite_original", "-Artist=  Ann  ", "-XMP-dc:Title= Harbour ", padded.string()});
  fs::path coded = put("jpeg/canon-eos-6d_ef35mm.jpg", "lenses/coded.jpg");
  fs::path sidecar = root / "coded.xmp";
  exiftool({"-o", sidecar.string(), coded.string()});
  exiftool({"-overwrite_original", "-XMP-exifEX:LensModel=", "-XMP-aux:Lens=70 200 2.8 2.8",
            "-XMP-aux:LensInfo=70 200 2.8 2.8", "-XMP-dc:Title=From sidecar", sidecar.string()});
  fs::path named = put("jpeg/canon-eos-6d_ef35mm.jpg", "lenses/named.jpg");
  exiftool({"-o", (root / "named.xmp").string(), named.string()});
  exiftool({"-overwrite_original", "-XMP-exifEX:LensModel=XF 70-200mm", (root / "named.xmp").string()});
  import(root);

  EXPECT_EQ(photo(s5)["lens"], "6.0-72.0mm");
  EXPECT_EQ(photo(padded)["artist"], "Ann");
  EXPECT_EQ(photo(padded)["title"], "Harbour");
  json c = photo(coded);
  EXPECT_EQ(c["title"], "From sidecar");
  EXPECT_NE(c["lens"], "70 200 2.8 2.8");
  EXPECT_EQ(c["lens"], "EF35mm f/2 IS USM");  // the code has no name: the photo's own lens stays
  EXPECT_EQ(photo(named)["lens"], "XF 70-200mm");

  // A discard reads them the same way.
  edit(c, "lens", "typed");
  EXPECT_EQ(json::parse(call_ok("discard_photo", json{{"photoId", c["id"]}}.dump()))["lens"], "EF35mm f/2 IS USM");
  edit(photo(s5), "lens", "typed");
  EXPECT_EQ(json::parse(call_ok("discard_photo", json{{"photoId", photo(s5)["id"]}}.dump()))["lens"], "6.0-72.0mm");
}
