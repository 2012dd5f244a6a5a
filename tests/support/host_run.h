// The headless host as a child process for black-box tests: run to its end on a file of request
// lines, or started in the background to be killed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct HostRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string standard_error;
};

struct HostLimits {
  // The size a file of the host may grow to (RLIMIT_FSIZE, in 512-byte blocks). SIGXFSZ is left
  // at its default, as a shell leaves it: the host itself makes a write past the limit fail with
  // EFBIG, as on a full disk, instead of being ended by the signal.
  std::optional<uint64_t> file_size;
};

// Runs the host with HOME (and XDG_DATA_HOME under it) at `home` and `input` as its standard input.
HostRun run_host_input(const std::filesystem::path& home, const std::string& input, const HostLimits& limits = {});

// The reply line of every numeric id in the output.
std::map<int, nlohmann::json> host_replies(const HostRun& run);

// Runs the host on the request lines; returns the reply of every id.
std::map<int, nlohmann::json> run_host(const std::filesystem::path& home, const std::vector<nlohmann::json>& requests,
                                       const HostLimits& limits = {});

nlohmann::json request(int id, const std::string& cmd, nlohmann::json args = nlohmann::json::object());

// Starts the host in a process group of its own (so that a kill reaches its ExifTool children
// too) with `input` as its standard input; its output is discarded.
pid_t start_host(const std::filesystem::path& home, const std::string& input);

// SIGKILL to the host and every process of its group; the host's wait status.
int kill_host_group(pid_t pid);

// SIGKILL to the host's group and to its children's groups (its ExifTool processes, which lead
// groups of their own and would otherwise end on the parent-death SIGINT, tidying up after
// themselves). The host is stopped first, so it does not see its children end; its wait status.
int kill_host_and_children(pid_t pid);

}  // namespace testing_support
