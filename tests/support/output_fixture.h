// Photos for the output tests: copies of sample photos in a temporary folder, entered into the
// catalog as rows (as an import would leave them), and ExifTool read-backs of files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "exiftool/runner.h"
#include "support/test_support.h"
#include "util/fnv.h"

namespace output_test {

namespace fs = std::filesystem;

class OutputFixture : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    work = std::make_unique<testing_support::TempDir>();
  }
  void TearDown() override {
    work.reset();
    AppFixture::TearDown();
  }

  fs::path dir(const std::string& name) {
    fs::path p = work->path() / name;
    fs::create_directories(p);
    return p;
  }

  // Copies a corpus file to `to` (its folder is created).
  fs::path copy_sample(const std::string& corpus_file, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(testing_support::corpus_dir() / corpus_file, to, fs::copy_options::overwrite_existing);
    return to;
  }

  // A catalog row for the file at `path`, as an import would leave it.
  int64_t add_photo(const fs::path& path) {
    auto guard = state->db.lock();
    Db& db = guard->db();
    std::string folder = path.parent_path().string();
    auto f = db.prepare("INSERT OR IGNORE INTO folders (path, name) VALUES (?1, ?2)");
    f->bind(1, folder).bind(2, path.parent_path().filename().string());
    EXPECT_TRUE(f->run());
    auto q = db.prepare("SELECT id FROM folders WHERE path = ?1");
    q->bind(1, folder);
    EXPECT_TRUE(*q->step());
    int64_t folder_id = *q->integer(0);
    auto p =
        db.prepare("INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (?1, ?2, ?3, ?4, 0)");
    std::string ext = path.extension().string();
    if (!ext.empty()) ext = ext.substr(1);
    p->bind(1, folder_id).bind(2, path.string()).bind(3, path.filename().string()).bind(4, ext);
    EXPECT_TRUE(p->run());
    return db.last_insert_rowid();
  }

  void set_write_mode(const std::string& mode) {
    auto guard = state->db.lock();
    auto s = guard->db().prepare("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('write_mode', ?1)");
    s->bind(1, mode);
    ASSERT_TRUE(s->run());
  }

  // The stored path and file name of a photo.
  std::pair<std::string, std::string> stored(int64_t id) {
    auto guard = state->db.lock();
    auto s = guard->db().prepare("SELECT path, filename FROM photos WHERE id = ?1");
    s->bind(1, id);
    EXPECT_TRUE(*s->step());
    return {*s->text(0), *s->text(1)};
  }

  std::unique_ptr<testing_support::TempDir> work;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline uint64_t content_hash(const fs::path& path) { return fnv1a_64(read_bytes(path)); }

// Every tag of a file as "Group1:Tag" -> value, read by the real ExifTool.
inline nlohmann::json read_tags(const fs::path& file, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-j", "-G1", "-a"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(file.string());
  auto out = read_exiftool_output(args);
  if (!out) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(*out, nullptr, false);
  if (!parsed.is_array() || parsed.empty()) return nlohmann::json::object();
  return parsed[0];
}

// One tag's value as ExifTool prints it ("-s3"), trimmed; empty when absent.
inline std::string read_tag(const fs::path& file, const std::string& tag) {
  auto out = read_exiftool_output({"-" + tag, "-s3", file.string()});
  return out ? std::string(trim(*out)) : std::string();
}

inline void write_tags(const fs::path& file, std::vector<std::string> assignments) {
  assignments.insert(assignments.begin(), "-overwrite_original");
  assignments.push_back(file.string());
  auto done = run_exiftool_owned(assignments);
  ASSERT_TRUE(done) << done.error();
}

}  // namespace output_test
