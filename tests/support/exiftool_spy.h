// A stand-in "exiftool" first on PATH that logs every ExifTool command's arguments (one line
// per command, arguments separated by a unit separator) and fails command number $SPY_FAIL_AT
// with "Error: injected failure" (once the file $SPY_HOLD exists, when that is set), else hands
// the command to the real ExifTool; a command with an argument that contains $SPY_HOLD_ARG
// waits for $SPY_HOLD before it runs. A command is a
// separate run or one section of a `-stay_open` session, so the log reads the same however the
// commands were batched.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exiftool/batch.h"

namespace testing_support {

inline constexpr const char* EXIFTOOL_SPY_SCRIPT = R"SPY(#!/usr/bin/perl
use strict; use warnings;
sub next_run {
  my $n = 0;
  if (open(my $c, '<', $ENV{SPY_COUNT})) { $n = <$c> // 0; chomp $n; close $c; }
  $n++;
  open(my $c, '>', $ENV{SPY_COUNT}) or die; print $c "$n\n"; close $c;
  return $n;
}
sub log_run {
  open(my $l, '>>', $ENV{SPY_LOG}) or die; print $l join("\x1f", @_), "\n"; close $l;
}
sub hold {
  my $gate = $ENV{SPY_HOLD};
  select(undef, undef, undef, 0.01) while defined $gate && $gate ne '' && !-e $gate;
}
sub failing {
  my $at = $ENV{SPY_FAIL_AT};
  return 0 unless defined $at && $at ne '' && $_[0] == $at;
  hold();
  return 1;
}
sub hold_if_named {
  my $arg = $ENV{SPY_HOLD_ARG};
  hold() if defined $arg && $arg ne '' && grep { index($_, $arg) >= 0 } @_;
}
if (!(@ARGV == 4 && $ARGV[0] eq '-stay_open' && $ARGV[2] eq '-@' && $ARGV[3] eq '-')) {
  my $n = next_run(); log_run(@ARGV);
  if (failing($n)) { print STDERR "Error: injected failure\n"; exit 1; }
  hold_if_named(@ARGV);
  exec('/usr/bin/exiftool', @ARGV) or exit 127;
}
$| = 1;
open(my $real, '|-', '/usr/bin/exiftool', '-stay_open', 'True', '-@', '-') or die;
select((select($real), $| = 1)[0]);
my (@raw, @args);
while (my $line = <STDIN>) {
  push @raw, $line;
  my $arg = $line; $arg =~ s/\n$//;
  if ($arg =~ s/^#\[CSTR\]//) { $arg =~ s/\\(.)/$1 eq 'n' ? "\n" : $1 eq 'r' ? "\r" : $1/ge; }
  if ($arg =~ /^-execute(\d*)$/) {
    my $id = $1;
    my @echo = splice(@args, -2);
    my $n = next_run(); log_run(@args);
    if (failing($n)) {
      print STDERR "Error: injected failure\n";
      (my $done = $echo[1]) =~ s/\$\{status\}/1/;
      print STDERR "$done\n";
      print STDOUT "{ready$id}\n";
    } else {
      hold_if_named(@args);
      print $real @raw;
    }
    @raw = (); @args = ();
    next;
  }
  push @args, $arg;
  if (@args == 2 && $args[0] eq '-stay_open') { print $real @raw; last; }
}
close($real);
)SPY";

class ExiftoolSpy {
 public:
  explicit ExiftoolSpy(const std::filesystem::path& dir)
      : bin_(dir / "spy-bin"), log_(dir / "spy.log"), count_(dir / "spy.count") {
    std::filesystem::create_directories(bin_);
    std::ofstream(bin_ / "exiftool") << EXIFTOOL_SPY_SCRIPT;
    std::filesystem::permissions(bin_ / "exiftool", std::filesystem::perms::owner_all);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    setenv("SPY_LOG", log_.c_str(), 1);
    setenv("SPY_COUNT", count_.c_str(), 1);
    unsetenv("SPY_FAIL_AT");
    unsetenv("SPY_HOLD");
    unsetenv("SPY_HOLD_ARG");
  }
  ~ExiftoolSpy() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("SPY_FAIL_AT");
    unsetenv("SPY_HOLD");
    unsetenv("SPY_HOLD_ARG");
  }
  void fail_at(int run) { setenv("SPY_FAIL_AT", std::to_string(run).c_str(), 1); }
  // The injected failure waits until a file exists at `gate`.
  void hold_failure_until(const std::filesystem::path& gate) { setenv("SPY_HOLD", gate.c_str(), 1); }
  // Every command with an argument that contains `arg` waits until a file exists at `gate`.
  void hold_commands_naming(const std::string& arg, const std::filesystem::path& gate) {
    setenv("SPY_HOLD", gate.c_str(), 1);
    setenv("SPY_HOLD_ARG", arg.c_str(), 1);
  }
  void reset() {
    std::filesystem::remove(log_);
    std::filesystem::remove(count_);
    unsetenv("SPY_FAIL_AT");
    unsetenv("SPY_HOLD");
    unsetenv("SPY_HOLD_ARG");
  }
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream file(log_, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::istringstream in(bytes.str());
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      size_t start = 0;
      for (size_t at; (at = line.find('\x1f', start)) != std::string::npos; start = at + 1) {
        args.push_back(line.substr(start, at - start));
      }
      args.push_back(line.substr(start));
      out.push_back(args);
    }
    return out;
  }
  // The commands that write: every command but the JSON reads ("-j ...").
  std::vector<std::vector<std::string>> writes() const {
    std::vector<std::vector<std::string>> out;
    for (auto& run : runs()) {
      if (run.empty() || run.front() != "-j") out.push_back(std::move(run));
    }
    return out;
  }

 private:
  std::filesystem::path bin_, log_, count_;
  std::string old_path_;
};

// Batches run on one ExifTool process while it lives, so that command numbers follow the
// order of the photos.
struct OneExifToolWorker {
  OneExifToolWorker() { set_exiftool_worker_count(1); }
  ~OneExifToolWorker() { set_exiftool_worker_count(0); }
};

}  // namespace testing_support
