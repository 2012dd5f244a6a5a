// A write that a crash cut short leaves ExifTool's "{file}_exiftool_tmp" beside the file, and
// ExifTool refuses every later write of that file while it is there. One left by an earlier
// process goes before the next write; one of this process, newer, might be a write still
// running, and stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "exiftool/runner.h"
#include "support/output_fixture.h"
#include "support/photo_rows.h"

using namespace output_test;
using nlohmann::json;

namespace {

// Sets the file's times to an hour ago: before this process started.
void make_old(const fs::path& file) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace

class StaleExiftoolTemp : public OutputFixture {};

TEST_F(StaleExiftoolTemp, AnOldOneGoesBeforeTheWriteANewOneStays) {
  REQUIRE_CORPUS();
  struct Case {
    const char* mode;
    const char* command;
    const char* target;  // the file ExifTool writes
  } cases[] = {
      {"direct", "save_photos", "p.jpg"},
      {"sidecar", "save_photos", "p.xmp"},
      {"direct", "rename_photos", "q.jpg"},
      {"sidecar", "rename_photos", "q.xmp"},
  };
  for (const auto& c : cases) {
    for (bool old : {true, false}) {
      SCOPED_TRACE(std::string(c.mode) + " " + c.command + (old ? " old" : " new"));
      fs::path d = dir(std::string(c.mode) + c.command + (old ? "old" : "new"));
      set_write_mode(c.mode);
      int64_t id = add_photo(copy_sample("jpeg/olympus-e-p3.jpg", d / "p.jpg"));
      if (std::string(c.mode) == "sidecar") {
        ASSERT_TRUE(run_exiftool_owned({"-o", (d / "p.xmp").string(), (d / "p.jpg").string()}));
      }
      call_ok("edit_photo_field", json({{"photoId", id}, {"field", "artist"}, {"value", "Ann"}}).dump());
      fs::path temp = exiftool_temp_path(d / c.target);
      write_bytes(temp, "half a file");
      if (old) make_old(temp);

      json reply;
      if (std::string(c.command) == "save_photos") {
        reply = json::parse(call_ok("save_photos", json({{"photoIds", {id}}}).dump()));
        EXPECT_EQ(reply["updated"], old ? 1 : 0) << reply;
      } else {
        reply = json::parse(
            call_ok("rename_photos", json({{"renames", {{{"photoId", id}, {"newFilename", "q.jpg"}}}}}).dump()));
        EXPECT_EQ(reply[0]["ok"], old) << reply;
      }
      if (old) {
        EXPECT_FALSE(fs::exists(temp));
      } else {
        EXPECT_EQ(read_bytes(temp), "half a file");
        EXPECT_NE(reply.dump().find("Temporary file already exists"), std::string::npos) << reply;
      }
    }
  }
}
