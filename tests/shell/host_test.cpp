// The headless host as a black box: a child process fed JSON lines.
#include <nlohmann/json.hpp>

#include <fstream>

#include "support/host_run.h"
#include "support/test_support.h"
#include "util/process.h"
#include "util/unicode.h"

namespace fs = std::filesystem;
using namespace testing_support;
using nlohmann::json;

namespace {

HostRun run_host(const fs::path& home, const std::string& input) { return run_host_input(home, input); }

// The reply line for `id`, or an empty object.
json reply_for(const HostRun& run, int id) {
  // Searches by id instead of position, because replies may come in another order than the
  // requests.
  for (const auto& line : run.lines) {
    // With exceptions turned off, an unreadable line gives a discarded value, which is not an
    // object and is skipped.
    auto j = json::parse(line, nullptr, false);
    // Events carry no id and some errors carry a null one, so neither can match a number.
    if (j.is_object() && j.contains("id") && j["id"] == id) return j;
  }
  // Indexing this empty object yields null, so a test that expects a certain error text fails by
  // comparison and does not throw.
  return json::object();
}

}  // namespace

TEST(Host, ReadyThenRepliesEventsAndErrors) {
  TempDir home;
  auto run = run_host(home.path(),
                      "{\"id\": 1, \"cmd\": \"get_catalog\"}\n"
                      "{\"id\": 2, \"cmd\": \"get_catalogue\", \"args\": {}}\n"
                      "{\"menu\": \"clear_library\"}\n"
                      "{\"menu\": \"about\"}\n"
                      "{\"id\": 3, \"cmd\": \"set_library_sort\", \"args\": {\"key\": \"filename\"}}\n"
                      "{\"id\": 4, \"cmd\": \"plugin:dialog|open\", \"args\": {}}\n");
  // Later checks index into the lines, so the exit status is checked first, with standard error
  // shown to explain a host that stopped early.
  EXPECT_EQ(run.status, 0) << run.standard_error;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], R"({"ready":true})");
  EXPECT_EQ(run.lines[1], R"({"id":1,"ok":{"folders":[],"photos":[]}})");
  EXPECT_EQ(run.lines[2], R"({"id":2,"err":"Command get_catalogue not found"})");
  EXPECT_EQ(run.lines[3], R"({"event":"menu://clear-library","payload":null})");
  // Looked up by id, so the test does not depend on where this reply falls among the others.
  EXPECT_EQ(reply_for(run, 3)["err"],
            "invalid args `direction` for command `set_library_sort`: command set_library_sort missing required key "
            "direction");
  EXPECT_EQ(run.lines[4], R"({"id":null,"err":"bad request: unknown menu item \"about\""})");
  EXPECT_EQ(reply_for(run, 4)["err"], "not available in the headless host");
  // Seven lines are the ready line and one answer for each of the six inputs: five replies or
  // errors and the clear_library event. An extra event for "about" would make eight.
  EXPECT_EQ(run.lines.size(), 7u) << "the unknown menu item must emit no event";
}

TEST(Host, EveryMenuItemEmitsItsEvent) {
  TempDir home;
  std::string input;
  for (const char* id : {"settings", "check_updates", "import_folder", "rescan_library", "export_csv",
                         "contact_sheet_classic", "contact_sheet_table", "clear_library"}) {
    input += std::string("{\"menu\":\"") + id + "\"}\n";
  }
  auto run = run_host(home.path(), input);
  std::vector<std::string> events;
  // Starts at 1 to skip the ready line. A line without an event member would give null here, and
  // converting that to a string throws, which fails the test.
  for (size_t i = 1; i < run.lines.size(); ++i) events.push_back(json::parse(run.lines[i])["event"]);
  EXPECT_EQ(events,
            (std::vector<std::string>{"menu://open-settings", "menu://check-updates", "menu://import-folder",
                                      "menu://rescan-library", "menu://export-csv", "menu://contact-sheet-classic",
                                      "menu://contact-sheet-table", "menu://clear-library"}));
}

TEST(Host, BadRequestLinesGetAnErrorWithTheirIdWhenItCanBeRead) {
  TempDir home;
  struct Case {
    const char* line;
    // A nullptr becomes JSON null. Only a whole number at the top level counts as an id: "1", 1.5
    // and the 8 inside args all give null, while the 7 is still recovered from a line that lacks
    // its closing brace.
    json id;  // what the reply names: the id as far as the line can be read
  } cases[] = {
      {"not json", nullptr},
      {"[1, 2]", nullptr},
      {"{\"cmd\": \"get_catalog\"}", nullptr},
      {"{\"id\": \"1\", \"cmd\": \"get_catalog\"}", nullptr},
      {"{\"id\": 1.5, \"cmd\": \"get_catalog\"}", nullptr},
      {"{\"id\": {\"id\": 3}, \"cmd\": \"get_catalog\"}", nullptr},
      {"{\"id\": 2}", 2},
      {"{\"id\": 3, \"cmd\": 5}", 3},
      {"{\"id\":5,\"cmd\":\"get_write_mode\",\"args\":[]}", 5},
      {"{\"cmd\": \"get_catalog\", \"args\": [1], \"id\": 6}", 6},
      {"{\"menu\": 3}", nullptr},
      {"{\"id\": 7, \"cmd\": \"get_catalog\"", 7},
      {"{\"args\": {\"id\": 8}, \"cmd\": 1}", nullptr},
  };
  std::string input;
  for (const auto& c : cases) input += std::string(c.line) + "\n";
  // Menu items are named with underscores. The hyphenated form belongs to the event names and is
  // refused.
  input += "{\"menu\":\"import-folder\"}\n";
  input += "{\"id\": 9, \"cmd\": \"get_library_sort\"}\n";
  auto run = run_host(home.path(), input);
  EXPECT_EQ(run.status, 0);
  // The three extra lines are the ready line and the answers to the two requests added after the
  // table, so 13 cases make 16 lines.
  ASSERT_EQ(run.lines.size(), std::size(cases) + 3) << run.standard_error;
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto j = json::parse(run.lines[i + 1]);
    EXPECT_EQ(j["id"], cases[i].id) << cases[i].line;
    EXPECT_TRUE(j["err"].get<std::string>().starts_with("bad request: "))
        << cases[i].line << " -> " << run.lines[i + 1];
  }
  EXPECT_EQ(run.lines[std::size(cases) + 1], R"({"id":null,"err":"bad request: unknown menu item \"import-folder\""})");
  EXPECT_EQ(run.lines.back(), R"({"id":9,"ok":null})");
}

TEST(Host, ARequestLineOverTheCapIsRefusedWithItsId) {
  TempDir home;
  // 64 MiB, that is 67108864 bytes, counted without the line break.
  const size_t cap = size_t(64) << 20;
  // A request of exactly the cap is read and answered; one byte more is not.
  auto line_of = [](int id, size_t bytes) {
    std::string head = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"get_library_sort\",\"args\":{\"x\":\"";
    std::string tail = "\"}}";
    // Pads the string argument so that the line before its break has exactly the wanted length.
    // For id 1 the head is 46 bytes and the tail 3, leaving 67108815 letters at the cap.
    return head + std::string(bytes - head.size() - tail.size(), 'a') + tail + "\n";
  };
  auto run = run_host(home.path(), line_of(1, cap) + line_of(2, cap + 1) + "{\"id\":3,\"cmd\":\"get_library_sort\"}\n");
  EXPECT_EQ(run.status, 0) << run.standard_error;
  // The ready line and one answer per request. If the rest of the overlong line were taken for a
  // request of its own, there would be a fifth line.
  ASSERT_EQ(run.lines.size(), 4u) << run.standard_error;
  EXPECT_EQ(run.lines[1], R"({"id":1,"ok":null})");
  EXPECT_EQ(run.lines[2], R"({"id":2,"err":"bad request: request line longer than 64 MiB"})");
  EXPECT_EQ(run.lines[3], R"({"id":3,"ok":null})");
}

TEST(Host, StateSurvivesARestart) {
  TempDir home;
  // The result is not checked here; a failed write shows up in the second run, which starts a new
  // process on the same home directory.
  run_host(home.path(),
           "{\"id\":1,\"cmd\":\"set_library_sort\",\"args\":{\"key\":\"captureTime\",\"direction\":\"desc\"}}\n");
  auto run = run_host(home.path(), "{\"id\":2,\"cmd\":\"get_library_sort\"}\n");
  // at() throws when the reply is missing, so the test fails cleanly where operator[] would read
  // past the end.
  EXPECT_EQ(run.lines.at(1), R"({"id":2,"ok":{"key":"captureTime","direction":"desc"}})");
}

TEST(Host, EndOfInputWithoutRequestsExitsCleanly) {
  TempDir home;
  auto run = run_host(home.path(), "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"ready":true})"}));
}

TEST(Host, SetupFailureEndsTheStart) {
  TempDir home;
  fs::path data = home.path() / ".local" / "share" / "com.harrowvale.app";
  fs::create_directories(data);
  // A regular file takes the name the host needs for its thumbnail directory, so setup cannot
  // succeed.
  std::ofstream(data / "thumbnails") << "occupied";
  auto run = run_host(home.path(), "{\"id\":1,\"cmd\":\"get_catalog\"}\n");
  EXPECT_EQ(run.status, 1);
  // Not even the ready line is printed, so a client that waits for it never sends requests to a
  // host that failed to start.
  EXPECT_TRUE(run.lines.empty());
  EXPECT_TRUE(run.standard_error.starts_with("Failed to setup app: ")) << run.standard_error;
  EXPECT_TRUE(run.standard_error.ends_with("\n"));
}

TEST(Host, EndOfInputWaitsForSpawnedCommands) {
  TempDir home;
  // Spawned commands reply from the task pool, possibly after the input has ended.
  std::string input;
  for (int id = 1; id <= 20; ++id) {
    // The new home has an empty catalog, so photo ids 1001 to 1020 match nothing and each command
    // ends in a known error.
    input += "{\"id\":" + std::to_string(id) +
             ",\"cmd\":\"get_thumbnail\",\"args\":{\"photoId\":" + std::to_string(1000 + id) + "}}\n";
  }
  input += "{\"id\":99,\"cmd\":\"get_catalog\"}\n";
  auto run = run_host(home.path(), input);
  EXPECT_EQ(run.status, 0);
  // The ready line, 20 thumbnail errors and the catalog reply. A host that exited at the end of
  // its input without waiting for the pool would print fewer.
  EXPECT_EQ(run.lines.size(), 22u);
  // Pool tasks may finish in any order, so each reply is found by its id.
  for (int id = 1; id <= 20; ++id) {
    EXPECT_EQ(reply_for(run, id)["err"], "Query returned no rows") << id;
  }
  EXPECT_TRUE(reply_for(run, 99).contains("ok"));
}

TEST(Host, ImportThenThumbnailAndPreview) {
  REQUIRE_CORPUS();
  TempDir home;
  fs::path photos = home.path() / "photos" / "trip";
  fs::create_directories(photos);
  for (const char* name : {"jpeg/nikon-d70_orient6.jpg", "jpeg/canon-eos-6d_ef35mm.jpg", "png/exif-chunk.png"}) {
    fs::copy_file(corpus_dir() / name, photos / fs::path(name).filename());
  }
  // dump() quotes and escapes the path, so a special character in the temporary directory's name
  // cannot break the request line.
  auto import = run_host(
      home.path(), "{\"id\":1,\"cmd\":\"import_folder\",\"args\":{\"path\":" + json(photos.string()).dump() + "}}\n");
  ASSERT_EQ(import.status, 0) << import.standard_error;
  // The ready line, a single progress event for the three files, and the reply.
  ASSERT_EQ(import.lines.size(), 3u);
  auto progress = json::parse(import.lines[1]);
  EXPECT_EQ(progress["event"], "import://progress");
  EXPECT_EQ(progress["payload"]["scanned"], 3);
  EXPECT_EQ(progress["payload"]["total"], 3);
  // Compared as parsed JSON, so the order of the members does not matter.
  EXPECT_EQ(json::parse(import.lines[2]), json::parse(R"({"id":1,"ok":{"imported":3,"skipped":0,"failed":0}})"));

  // A separate host process answers this, so the photos must have been stored on disk by the
  // import.
  auto catalog = json::parse(run_host(home.path(), "{\"id\":2,\"cmd\":\"get_catalog\"}\n").lines.at(1))["ok"];
  ASSERT_EQ(catalog["photos"].size(), 3u);
  // Zero stands for "not found"; the assertion after the loop stops the test before it asks for
  // media with that id.
  int64_t nikon = 0;
  for (const auto& p : catalog["photos"]) {
    if (p["filename"] == "nikon-d70_orient6.jpg") nikon = p["id"];
  }
  ASSERT_NE(nikon, 0);
  std::string id = std::to_string(nikon);
  auto media = run_host(home.path(), "{\"id\":3,\"cmd\":\"get_thumbnail\",\"args\":{\"photoId\":" + id + "}}\n" +
                                         "{\"id\":4,\"cmd\":\"get_preview\",\"args\":{\"photoId\":" + id + "}}\n");
  auto thumbnail = reply_for(media, 3);
  ASSERT_TRUE(thumbnail.contains("ok")) << thumbnail.dump();
  // The two media commands answer differently: a thumbnail is given as the path of a file, a
  // preview as an array of byte values.
  fs::path thumb = thumbnail["ok"].get<std::string>();
  EXPECT_TRUE(fs::is_regular_file(thumb));
  EXPECT_EQ(thumb.parent_path(), home.path() / ".local" / "share" / "com.harrowvale.app" / "thumbnails");
  auto preview = reply_for(media, 4);
  ASSERT_TRUE(preview["ok"].is_array()) << preview.dump().substr(0, 200);
  // Checked before the elements are read, so the marker comparison below has bytes to look at.
  ASSERT_GT(preview["ok"].size(), 2u);
  EXPECT_EQ(preview["ok"][0], 0xFF);  // a JPEG's start-of-image marker
  EXPECT_EQ(preview["ok"][1], 0xD8);
}

TEST(Host, DeeplyNestedRequestIsABadRequestAndTheHostGoesOn) {
  TempDir home;
  // Builds a request whose argument holds the given number of nested arrays; with the two objects
  // around them, 62 arrays reach level 64 and 63 reach level 65.
  auto nested = [](int id, const char* cmd, int depth) {
    return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":{\"a\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}}\n";
  };
  // The request object and its arguments are two levels: 62 arrays inside them still pass.
  auto run = run_host(home.path(), nested(1, "get_library_sort", 150000) + nested(2, "get_library_sort", 62) +
                                       nested(3, "get_library_sort", 63) + "{\"id\":4,\"cmd\":\"get_library_sort\"}\n");
  // A reader that recursed once per level without a limit could exhaust its stack on the 150000
  // arrays, so a normal exit matters as much as the replies.
  EXPECT_EQ(run.status, 0) << run.standard_error;
  ASSERT_EQ(run.lines.size(), 5u) << run.standard_error;
  EXPECT_EQ(run.lines[1], R"({"id":1,"err":"bad request: nested deeper than 64 levels"})");
  EXPECT_EQ(run.lines[2], R"({"id":2,"ok":null})");
  EXPECT_EQ(run.lines[3], R"({"id":3,"err":"bad request: nested deeper than 64 levels"})");
  EXPECT_EQ(run.lines[4], R"({"id":4,"ok":null})");
}

TEST(Host, EveryReplyLineIsValidUtf8) {
  TempDir home;
  // Bytes that are not UTF-8 come back in the reader's messages; a strict JSON-lines client
  // must still be able to read every line.
  auto run = run_host(home.path(),
                      "{\"id\":1,\"cmd\":\"get_\xff\"}\n"
                      "{\"id\":2,\"cmd\":\"get_catalog\",\"args\":{\"x\":\"\xc3\x28\xed\xa0\x80\"}}\n"
                      "\xfe\xff{}\n"
                      "{\"id\":3,\"cmd\":\"get_c\xc3\xa4talog\"}\n");
  EXPECT_EQ(run.status, 0) << run.standard_error;
  // The ready line and one reply for each of the four requests. In the second, C3 is followed by a
  // byte that cannot continue it, and ED A0 80 encodes a surrogate; FE and FF in the third never
  // occur in UTF-8.
  ASSERT_EQ(run.lines.size(), 5u);
  for (const auto& line : run.lines) {
    EXPECT_TRUE(is_valid_utf8(line)) << line;
    // Valid UTF-8 is not enough: each line must also parse as JSON by itself.
    EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded()) << line;
  }
  auto error = [&](size_t i) { return json::parse(run.lines.at(i))["err"].get<std::string>(); };
  EXPECT_TRUE(error(1).starts_with("bad request: ")) << error(1);
  // EF BF BD is U+FFFD, the replacement character, which stands in the message where the request
  // had the byte FF.
  EXPECT_NE(error(1).find("get_\xef\xbf\xbd"), std::string::npos) << error(1);
  EXPECT_TRUE(error(2).starts_with("bad request: ")) << error(2);
  EXPECT_TRUE(error(3).starts_with("bad request: ")) << error(3);
  // Valid UTF-8 is passed on as it is.
  EXPECT_EQ(error(4), "Command get_c\xc3\xa4talog not found");
}
