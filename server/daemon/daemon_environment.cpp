// The names are made from the options themselves, so an option added to the options table is
// read from the environment without a line more.
#include "server/daemon/daemon_environment.h"

#include <cstdlib>

namespace duelrun::server {

// The lookup reads the environment at each call and copies the value. A variable set to nothing
// comes back as an empty string, not as nullopt, so treating empty as unset is up to the caller.
Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());  // NOLINT: read once, before any thread starts
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// Only ASCII a to z are raised, whatever the locale; digits and other characters stay. "--a-b" and
// "--a_b" would share one variable.
std::string environment_name(std::string_view option) {
  while (!option.empty() && option.front() == '-') option.remove_prefix(1);
  std::string out = "DUELRUN_";
  for (const char c : option) {
    out += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string environment_help(const std::vector<std::string>& options) {
  std::string out =
      "Every option can also come from the environment, in a variable named after it (an option\n"
      "on the command line wins; an empty variable counts as unset; a flag takes 1 or 0):\n";
  std::string line = " ";
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string word(1, ' ');
    word.append(environment_name(options[i]));
    if (i + 1 < options.size()) word.push_back(',');
    // Each word carries its leading space and comma: a line of 90 and a word of 11 make 101, so
    // the line is written out first.
    if (line.size() + word.size() > 96) {
      out.append(line).push_back('\n');
      line.assign(1, ' ');
    }
    line += word;
  }
  out.append(line).push_back('\n');
  return out;
}

}  // namespace duelrun::server
