/*
 * Launches the host in one of two ways, both fed from a request file written into the test's home
 * folder. A run to the end goes through a shell, which sets the size limit and environment, and
 * its captured output is split into lines and then into replies by id. A background start forks
 * directly, discards the output and returns a pid, which one of the two kill functions must later
 * receive so that the process is reaped.
 */
#include "support/host_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "util/process.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace testing_support {

namespace {

fs::path data_home(const fs::path& home) { return home / ".local" / "share"; }

// The temporary stream closes at the end of its statement, so the file is complete before a host
// opens it. The name is fixed: a second run in the same home overwrites the first one's input.
fs::path write_input(const fs::path& home, const std::string& input) {
  fs::path file = home / "host-input.jsonl";
  std::ofstream(file, std::ios::binary) << input;
  return file;
}

}  // namespace

HostRun run_host_input(const fs::path& home, const std::string& input, const HostLimits& limits) {
  fs::path input_file = write_input(home, input);
  // The shell counts in blocks of 512 bytes and the division rounds down: 1,000 bytes become 1
  // block, a limit of 512 bytes.
  std::string blocks = limits.file_size ? std::to_string(*limits.file_size / 512) : "unlimited";
  // Paths travel as positional parameters, so spaces or quotes in them are not parsed as shell
  // code; "sh" only fills $0. With exec the host replaces the shell, and the exit status is its
  // own.
  auto out = run_process(
      "/bin/sh", {"-c", "ulimit -f \"$5\"; HOME=\"$1\" XDG_DATA_HOME=\"$2\" exec \"$3\" < \"$4\"", "sh", home.string(),
                  data_home(home).string(), BRACKENFOLD_HOST_PATH, input_file.string(), blocks});
  EXPECT_TRUE(out) << out.error();
  HostRun run;
  if (!out) return run;
  run.status = out->exit_status;
  run.standard_error = out->standard_error;
  std::istringstream stream(out->standard_output);
  for (std::string line; std::getline(stream, line);) run.lines.push_back(line);
  return run;
}

std::map<int, json> host_replies(const HostRun& run) {
  std::map<int, json> replies;
  for (const auto& line : run.lines) {
    auto j = json::parse(line, nullptr, false);
    // Text that is not JSON parses to a discarded value, which is no object, and is skipped. A
    // repeated id keeps its last reply.
    if (j.is_object() && j.contains("id") && j["id"].is_number_integer()) replies[j["id"].get<int>()] = j;
  }
  return replies;
}

std::map<int, json> run_host(const fs::path& home, const std::vector<json>& requests, const HostLimits& limits) {
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  HostRun run = run_host_input(home, input, limits);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  return host_replies(run);
}

json request(int id, const std::string& cmd, json args) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

pid_t start_host(const fs::path& home, const std::string& input) {
  fs::path input_file = write_input(home, input);
  // Built before the fork, so the child need not allocate memory. The old entries are dropped
  // because a lookup could find them before the new ones.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + data_home(home).string());
  std::vector<char*> envp;
  // These pointers reach into the strings of env, which must not change from here on.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string host = BRACKENFOLD_HOST_PATH;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int in = open(input_file.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    char* argv[] = {host.data(), nullptr};
    execve(host.c_str(), argv, envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first.
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

int kill_host_group(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int kill_host_and_children(pid_t pid) {
  kill(-pid, SIGSTOP);
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or ")", so fields are read
    // after the last one: "42 (a) b) S 7" leaves "S 7", state and parent.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != pid) continue;
    children.push_back(std::stoi(name));
    // The group kill reaches a child that leads its own group; the second call also covers one
    // that does not.
    kill(-children.back(), SIGKILL);
    kill(children.back(), SIGKILL);
  }
  const int status = kill_host_group(pid);
  // Until what the children were writing is final: their groups are gone.
  for (pid_t child : children) {
    // Signal 0 only probes whether the group exists. These are not children of this process, so
    // waitpid cannot wait for them; polling gives up after about 5 seconds each.
    for (int i = 0; i < 500 && kill(-child, 0) == 0; ++i) usleep(10'000);
  }
  return status;
}

}  // namespace testing_support
