// Choosing the exported copies' names for a large export: every photo's name is checked
// against the names already taken in the run and against the destination folder.
//
//   build/bench/export_names_bench [photos]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "commands/export_commands.h"
#include "util/format.h"

int main(int argc, char** argv) {
  int photos = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::filesystem::path dest = std::filesystem::temp_directory_path() / "brackenfold-export-names-bench-empty";
  std::unordered_set<std::string> used;
  auto start = std::chrono::steady_clock::now();
  // Every tenth photo repeats an earlier name, as cards from two cameras do.
  for (int i = 0; i < photos; ++i) {
    int n = i % 10 == 9 ? i - 5 : i;
    used.insert(choose_export_name(dest, fmt("IMG_{}.CR2", std::to_string(n)), used));
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("export names: %d photos in %.1f ms (%.2f us per photo), %zu distinct names\n", photos, ms,
              ms * 1000 / photos, used.size());
}
