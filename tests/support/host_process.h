// The headless host as a child process of a test: started on a temporary HOME with its requests
// as standard input, either run to its end or left running to be killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/process.h"

namespace testing_support {

inline std::vector<std::string> host_environment(const std::filesystem::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local" / "share").string());
  return env;
}

enum class HostGroup { shared, own };

// Starts the host with `input` as its standard input; its output is discarded. With its own
// process group, kill(-pid, ...) reaches its ExifTool children as well.
inline pid_t start_host(const std::filesystem::path& home, const std::string& input,
                        HostGroup group = HostGroup::shared) {
  std::filesystem::path input_file = home / "input.jsonl";
  std::ofstream(input_file) << input;
  auto env = host_environment(home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string host = BRACKENFOLD_HOST_PATH;
  pid_t pid = fork();
  if (pid == 0) {
    if (group == HostGroup::own) setpgid(0, 0);
    int in = open(input_file.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    char* argv[] = {host.data(), nullptr};
    execve(host.c_str(), argv, envp.data());
    _exit(127);
  }
  // Set from both sides, so a kill right after the start already finds the group.
  if (pid > 0 && group == HostGroup::own) setpgid(pid, pid);
  return pid;
}

// Runs the host to its end and returns the reply of every id.
inline std::map<int, nlohmann::json> run_host(const std::filesystem::path& home,
                                              const std::vector<nlohmann::json>& requests) {
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  std::ofstream(home / "input.jsonl") << input;
  auto out = run_process("/bin/sh", {"-c", "HOME=\"$1\" XDG_DATA_HOME=\"$2\" exec \"$3\" < \"$4\"", "sh",
                                     home.string(), (home / ".local" / "share").string(), BRACKENFOLD_HOST_PATH,
                                     (home / "input.jsonl").string()});
  std::map<int, nlohmann::json> replies;
  if (!out) return replies;
  std::istringstream lines(out->standard_output);
  std::string line;
  while (std::getline(lines, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("id") && j["id"].is_number()) replies[j["id"].get<int>()] = j;
  }
  return replies;
}

inline nlohmann::json request(int id, const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

}  // namespace testing_support
