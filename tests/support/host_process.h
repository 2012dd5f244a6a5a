// brackenfold-host as a child of a test: HOME pointed at a temporary folder, requests as its
// standard input, in a process group of its own so that a kill takes its ExifTool children
// with it, and optionally under a file-size limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct HostLimits {
  // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored, so a write past it fails with EFBIG.
  std::optional<rlim_t> file_size;
};

inline nlohmann::json host_request(int id, const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// Starts the host with `input` as its standard input and its output into `home`/output.jsonl.
inline pid_t start_host(const std::filesystem::path& home, const std::string& input, const HostLimits& limits = {}) {
  std::filesystem::path input_file = home / "input.jsonl";
  std::filesystem::path output_file = home / "output.jsonl";
  std::ofstream(input_file) << input;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local" / "share").string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string host = BRACKENFOLD_HOST_PATH;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (limits.file_size) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{*limits.file_size, *limits.file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    int in = open(input_file.c_str(), O_RDONLY);
    int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    char* argv[] = {host.data(), nullptr};
    execve(host.c_str(), argv, envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so a kill right after the start finds the group
  return pid;
}

// The replies the host wrote, by request id.
inline std::map<int, nlohmann::json> host_replies(const std::filesystem::path& home) {
  std::map<int, nlohmann::json> replies;
  std::ifstream in(home / "output.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("id") && j["id"].is_number()) replies[j["id"].get<int>()] = j;
  }
  return replies;
}

// Runs the host to its end and returns the reply of every request id.
inline std::map<int, nlohmann::json> run_host(const std::filesystem::path& home,
                                              const std::vector<nlohmann::json>& requests,
                                              const HostLimits& limits = {}) {
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  pid_t pid = start_host(home, input, limits);
  int status = 0;
  waitpid(pid, &status, 0);
  return host_replies(home);
}

// SIGKILL to the host and every process of its group, then waits for the host.
inline int kill_host_group(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace testing_support
