// Keeps a flood of one error from drowning the log: lines of one kind (the same text once the
// numbers and ids in it are masked) get a few places in each window of time; the rest are
// counted, and once the window is over one line says how many were left out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duelrun::server {

class RepeatLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `lines_per_window` lines of one kind in each `window`, and at most `kinds` kinds
  // followed at once (past that, a new kind is written and not followed).
  RepeatLimiter(std::size_t lines_per_window, Clock::duration window, std::size_t kinds = 1024);

  // Whether `line` may be written at `now`; a line past its kind's share is counted instead.
  bool admit(std::string_view line, Clock::time_point now);

  // For every kind whose window has ended by `now` with lines left out: "N more lines like this
  // one in the last S s: FIRST LINE". `Clock::time_point::max()` ends every window.
  std::vector<std::string> summaries(Clock::time_point now);

  // The kind of a line: runs of digits, and of eight or more hex digits, become '#'.
  static std::string kind_of(std::string_view line);

 private:
  struct Window {
    Clock::time_point start;
    std::size_t written = 0;
    std::uint64_t left_out = 0;
    std::string example;  // the window's first line
  };

  const std::size_t lines_per_window_;
  const Clock::duration window_;
  const std::size_t kinds_;
  std::unordered_map<std::string, Window> windows_;
};

}  // namespace duelrun::server
