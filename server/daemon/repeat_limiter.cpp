/*
 * Groups lines by their masked text and keeps one window per group in a map. Admitting a line
 * counts it against its group's window; collecting the summaries erases ended windows, which also
 * frees places for new kinds. Nothing here locks, so calls on one limiter must not overlap.
 */
#include "server/daemon/repeat_limiter.h"

namespace duelrun::server {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

RepeatLimiter::RepeatLimiter(std::size_t lines_per_window, Clock::duration window, std::size_t kinds)
    : lines_per_window_(lines_per_window), window_(window), kinds_(kinds) {}

std::string RepeatLimiter::kind_of(std::string_view line) {
  std::string kind;
  kind.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    std::size_t hex = i;
    while (hex < line.size() && is_hex(line[hex])) ++hex;
    // Tested before plain digits, or the id 12ab34cd would become "#ab#cd" instead of one "#".
    if (hex - i >= 8) {
      kind.push_back('#');
      i = hex;
      continue;
    }
    if (is_digit(line[i])) {
      kind.push_back('#');
      while (i < line.size() && is_digit(line[i])) ++i;
      continue;
    }
    kind.push_back(line[i++]);
  }
  return kind;
}

bool RepeatLimiter::admit(std::string_view line, Clock::time_point now) {
  std::string kind = kind_of(line);
  auto it = windows_.find(kind);
  if (it == windows_.end()) {
    if (windows_.size() >= kinds_) return true;
    it = windows_.emplace(std::move(kind), Window{now, 0, 0, std::string(line)}).first;
  }
  Window& w = it->second;
  // An ended window with lines left out is not restarted, as that would lose the unreported count;
  // it stays until summaries erases it.
  if (now - w.start >= window_ && w.left_out == 0) w = Window{now, 0, 0, std::string(line)};
  if (w.written < lines_per_window_) {
    ++w.written;
    return true;
  }
  ++w.left_out;
  return false;
}

std::vector<std::string> RepeatLimiter::summaries(Clock::time_point now) {
  std::vector<std::string> out;
  for (auto it = windows_.begin(); it != windows_.end();) {
    Window& w = it->second;
    const bool over = now == Clock::time_point::max() || now - w.start >= window_;
    if (!over) {
      ++it;
      continue;
    }
    if (w.left_out > 0) {
      // For max() the window's full length stands in for the elapsed time, which would otherwise
      // be enormous. Fractions are cut: 59.9 s reads as 59.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          (now == Clock::time_point::max() ? w.start + window_ : now) - w.start);
      std::string line = std::to_string(w.left_out);
      line.append(w.left_out == 1 ? " more line" : " more lines")
          .append(" like this one in the last ")
          .append(std::to_string(seconds.count()))
          .append(" s: ")
          .append(w.example);
      out.push_back(std::move(line));
    }
    it = windows_.erase(it);
  }
  return out;
}

}  // namespace duelrun::server
