// Shared test fixtures: a temporary HOME with a fresh application state, command calls
// through the real dispatcher, and a recording shell.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "lib/app_state.h"
#include "shell/shell.h"

namespace testing_support {

// A fresh temporary folder, removed at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Records events; main-thread work runs at once on the calling thread.
class RecordingShell : public Shell {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  void emit(std::string_view event, std::string_view payload_json) override;
  Status run_on_main(std::function<void()> work) override;
  void begin_native_drag(const WindowId&, const std::vector<std::filesystem::path>& files,
                         const std::vector<uint8_t>& icon_png, std::function<void(Status)> done) override;
  std::vector<Event> events();

  // What the last drag was asked to carry, and the outcome the next drag reports.
  std::vector<std::filesystem::path> drag_files;
  std::vector<uint8_t> drag_icon;
  Status drag_outcome = fail(std::string("unsupported window handle"));

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// HOME and XDG_DATA_HOME point into a temporary folder; setup ran there.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a command through the dispatcher and waits for its reply (spawned ones too).
  Reply call(const std::string& name, const std::string& args_json = "{}");
  // The reply text, failing the test on an error reply.
  std::string call_ok(const std::string& name, const std::string& args_json = "{}");
  std::string call_err(const std::string& name, const std::string& args_json = "{}");
  // Runs SQL on the catalog under its lock, failing the test with the error.
  void exec(const std::string& sql);

  std::filesystem::path data_dir() const;
  std::unique_ptr<TempDir> home;
  std::unique_ptr<AppState> state;
  RecordingShell shell;
};

// Points HOME and XDG_DATA_HOME at `home`.
void set_home(const std::filesystem::path& home);

// Sample photos fetched by the corpus script, or empty when the corpus is absent.
std::filesystem::path corpus_dir();
#define REQUIRE_CORPUS() \
  do { \
    if (testing_support::corpus_dir().empty()) \
      GTEST_SKIP() << "sample photo corpus missing: run scripts/fetch-corpus"; \
  } while (0)

}  // namespace testing_support
