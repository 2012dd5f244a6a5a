/*
 * Gives each test its own application state inside a throwaway home folder. The fixture creates
 * the folder, points the environment at it and only then runs the application's setup. Commands go
 * through the dispatcher with a shell that records what it is given, and the reply comes back
 * through a future, so a test can call them as plain functions.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <random>

#include "lib/setup.h"
#include "util/json_value.h"

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  std::random_device rd;
  auto base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("brackenfold-test-" + std::to_string(rd()));
    std::error_code ec;
    // False without an error means the name is already taken, so another random one is tried, up
    // to 100 times.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away permissions on the folder itself, which would block the removal.
  // The error_code overloads keep the destructor from throwing on file system errors.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void RecordingShell::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::string(payload_json)});
}

Status RecordingShell::run_on_main(std::function<void()> work) {
  work();
  return {};
}

void RecordingShell::begin_native_drag(const WindowId&, const std::vector<fs::path>& files,
                                       const std::vector<uint8_t>& icon_png, std::function<void(Status)> done) {
  drag_files = files;
  drag_icon = icon_png;
  // Runs before this method returns, with the files and icon already recorded for the callback to
  // see.
  done(drag_outcome);
}

std::vector<RecordingShell::Event> RecordingShell::events() {
  // The copy is made under the lock, so a caller can walk it while other threads still emit.
  std::lock_guard lock(mutex_);
  return events_;
}

void set_home(const fs::path& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
}

void AppFixture::SetUp() {
  home = std::make_unique<TempDir>();
  // Must come before setup_app, which would otherwise run with the previous HOME.
  set_home(home->path());
  auto setup = setup_app();
  ASSERT_TRUE(setup.has_value()) << setup.error();
  state = std::move(*setup);
}

void AppFixture::TearDown() {
  // The state goes first, so it is destroyed while its folder still exists.
  state.reset();
  home.reset();
}

fs::path AppFixture::data_dir() const { return home->path() / ".local" / "share" / "com.harrowvale.app"; }

Reply AppFixture::call(const std::string& name, const std::string& args_json) {
  auto args = parse_json_value(args_json);
  if (!args) return fail("test: bad args JSON: " + args.error());
  // Shared because std::function needs a copyable callback. The reply must be sent once at most,
  // as a second set_value throws.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  CommandRequest request;
  request.name = name;
  request.args = std::move(*args);
  request.reply = [promise](Reply reply) { promise->set_value(std::move(reply)); };
  // Waiting here would never end: the local pointer keeps the promise alive, and nobody would
  // fulfil it.
  if (!dispatch_command(*state, shell, std::move(request))) return fail("Command " + name + " not found");
  return future.get();
}

std::string AppFixture::call_ok(const std::string& name, const std::string& args_json) {
  auto reply = call(name, args_json);
  EXPECT_TRUE(reply.has_value()) << name << ": " << reply.error();
  return reply.value_or("");
}

std::string AppFixture::call_err(const std::string& name, const std::string& args_json) {
  auto reply = call(name, args_json);
  EXPECT_FALSE(reply.has_value()) << name << " unexpectedly replied " << *reply;
  return reply ? std::string() : reply.error();
}

void AppFixture::exec(const std::string& sql) {
  auto guard = state->db.lock();
  ASSERT_TRUE(guard) << guard.error();
  auto done = guard->db().exec(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error();
}

fs::path corpus_dir() {
  for (fs::path candidate : {fs::path(BRACKENFOLD_CORPUS_DIR), fs::path(BRACKENFOLD_SOURCE_DIR) / "build" / "corpus"}) {
    std::error_code ec;
    // A folder counts as the corpus only if it holds "jpeg". The configured location wins over
    // build/corpus.
    if (fs::is_directory(candidate / "jpeg", ec)) return candidate;
  }
  return {};
}

}  // namespace testing_support
