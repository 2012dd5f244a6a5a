// Paths holding a NUL byte are refused where files are read or written, instead of reaching
// the file named by the part before the NUL.
#include <fstream>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

class PathText : public AppFixture {};

TEST_F(PathText, NulInAPathIsRefusedBeforeAnyFileIsTouched) {
  fs::path dir = home->path() / "out";
  fs::create_directories(dir);
  std::string cut = (dir / "a.txt").string();
  // The NUL is appended as a one-character string because a literal such as "\0b" would end at its
  // NUL and add nothing, leaving the path equal to cut.
  std::string with_nul = cut + std::string(1, '\0') + "b";
  // JSON allows no raw control characters in a string, so the NUL is sent as its escape. Quotes
  // and backslashes go through unescaped, so s must hold neither.
  auto quoted = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '\0' ? std::string("\\u0000") : std::string(1, c);
    return out + "\"";
  };
  EXPECT_EQ(call_err("write_text_file", "{\"path\":" + quoted(with_nul) + ",\"content\":\"x\"}"),
            "couldn't write file: file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(call_err("preview_geotag_from_gpx", "{\"photoIds\":[],\"gpxPath\":" + quoted(with_nul) +
                                                    ",\"timeOffsetSeconds\":0,\"maxGapSeconds\":60}")
                    .find("NUL byte") != std::string::npos,
            true);
  // The directory before the trailing NUL exists, so a path cut there would name a real
  // destination and raise no NUL error.
  EXPECT_NE(call_err("export_photos", "{\"photoIds\":[],\"destDir\":" + quoted(dir.string() + std::string(1, '\0')) +
                                          ",\"strip\":[false,false,false,false,false]}")
                .find("NUL byte"),
            std::string::npos);
}
