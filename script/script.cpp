/*
 * Turns the text of an input script into sections of timed actions, and rejects the whole script
 * at the first bad line. loadScript reads the file and hands its text to parseScript, which strips
 * comments, splits each line into words, opens a new section at every "at scene N" and checks each
 * action's arguments before storing it. Errors are thrown as ScriptError, with quoted script text
 * and paths made printable first. Actions are sorted by time within their section only after the
 * last line has been read.
 */
#include "script/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/compat/std_compat.h"

namespace duelrun::script {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A "#" at the start of a line or after a blank starts a comment; one right after a
// target ("MC/Popup/OK#2") picks a match.
size_t commentStart(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return i;
  // As a substr length, npos keeps the whole line, so parseScript needs no separate case for lines
  // without a comment.
  return std::string::npos;
}

// `text` with every byte that a terminal would not print as itself written "\xNN": control
// bytes (escape sequences among them) and bytes that are no part of a valid UTF-8 character.
std::string printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto escape = [&out](unsigned char c) {
    // The high four bits come first, then the low four: the escape byte 0x1b becomes "\x1b".
    out.append("\\x").push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The length of a UTF-8 character that starts here, 0 if none does.
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // Each following byte must have the form 10xxxxxx. Setting length to 0 marks the character as
    // invalid and also ends this loop.
    for (size_t k = 1; k < length; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) length = 0;
    // C1 controls (U+0080 to U+009F) are two bytes, 0xc2 then 0x80 to 0x9f.
    if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) length = 0;
    if (length == 0) {
      // Only the lead byte is escaped, and scanning resumes at the next one, so a broken character
      // does not swallow what follows: 0xc3 then "(" gives "\xc3(".
      escape(c);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// The number must take up the whole text and be finite, so "1.5s" and "inf" both fail.
bool parseDouble(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = compat::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// Checks an action's arguments; returns an error text or "".
std::string checkAction(const Action& a) {
  static const std::set<std::string> kDirections = {"left", "right", "up", "down"};
  static const std::set<std::string> kPhases = {"begin", "move", "end"};
  if (a.verb == "swipe") {
    if (a.args.size() != 1 || !kDirections.count(a.args[0])) return "swipe needs left, right, up or down";
  } else if (a.verb == "tap" || a.verb == "space") {
    if (!a.args.empty()) return a.verb + " takes no arguments";
  } else if (a.verb == "touch") {
    double v;
    // The size test stands first because the tests after it index args.
    if (a.args.size() != 3 || !kPhases.count(a.args[0]) || !parseDouble(a.args[1], v) || !parseDouble(a.args[2], v))
      return "touch needs begin, move or end and two coordinates";
  } else if (a.verb == "button") {
    if (a.args.size() != 1) return "button needs one target";
  } else if (a.verb == "type") {
    if (a.args.empty()) return "type needs a target and a text";
  } else if (a.verb == "slider") {
    double v;
    if (a.args.size() != 2 || !parseDouble(a.args[1], v)) return "slider needs a target and a number";
  } else if (a.verb == "toggle") {
    if (a.args.size() != 2 || (a.args[1] != "on" && a.args[1] != "off")) return "toggle needs a target and on or off";
  } else if (a.verb == "pause" || a.verb == "resume") {
    if (!a.args.empty()) return a.verb + " takes no arguments";
  } else if (a.verb == "net") {
    double v;
    const bool onOff = a.args.size() == 2 && (a.args[0] == "on" || a.args[0] == "off");
    const bool delay = a.args.size() == 3 && a.args[0] == "delay" && parseDouble(a.args[2], v) && v >= 0;
    // The shape is tested first, so args[1] exists when it is parsed. v is reused: for "net delay
    // 1 250" it holds 250 while the delay is checked, then 1 for the phone, which must be a whole
    // number of at least 0.
    if ((!onOff && !delay) || !parseDouble(a.args[1], v) || v < 0 || v != std::floor(v))
      return "net needs off PHONE, on PHONE or delay PHONE MS";
  } else {
    return "unknown action \"" + a.verb + "\"";
  }
  return {};
}

}  // namespace

std::vector<Section> parseScript(const std::string& text, const std::string& name) {
  // The first section keeps scene -1 and takes the actions that stand before any "at scene" line;
  // it is there even when it stays empty.
  std::vector<Section> sections(1);
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines count too, so that messages give the line as an editor shows it.
    ++lineNo;
    auto fail = [&](const std::string& why) {
      throw ScriptError(printable(name + ":" + std::to_string(lineNo) + ": " + why));
    };
    std::string line = raw.substr(0, commentStart(raw));
    auto w = words(line);
    if (w.empty()) continue;
    if (w[0] == "at") {
      double scene = 0;
      if (w.size() != 3 || w[1] != "scene" || !parseDouble(w[2], scene) || scene < 0 || scene != std::floor(scene))
        fail("expected \"at scene N\"");
      sections.push_back(Section{static_cast<int>(scene), {}});
      continue;
    }
    Action a;
    a.line = lineNo;
    if (!parseDouble(w[0], a.time) || a.time < 0) fail("\"" + w[0] + "\" is not a time in seconds");
    if (w.size() < 2) fail("an action must follow the time");
    a.verb = w[1];
    a.args.assign(w.begin() + 2, w.end());
    if (a.verb == "type" && w.size() >= 3) {
      // The text is everything after the target and one blank, blanks kept.
      size_t at = line.find(w[0]) + w[0].size();
      // Each search starts behind the word found before it, so a target that repeats the verb is
      // still found in its own place. In "3 type type  hi" the target is the second "type", and of
      // the two blanks after it one is dropped, leaving " hi" as the text.
      at = line.find(w[1], at) + w[1].size();
      at = line.find(w[2], at) + w[2].size();
      a.text = at < line.size() ? line.substr(at + 1) : std::string();
      // The text's words leave args, so only the target remains there; a target with nothing after
      // it gives an empty text.
      a.args.resize(1);
    }
    if (auto why = checkAction(a); !why.empty()) fail(why);
    sections.back().actions.push_back(std::move(a));
  }
  // The stable sort keeps actions with equal times in the order they were written.
  for (auto& s : sections)
    std::stable_sort(s.actions.begin(), s.actions.end(), [](const Action& x, const Action& y) { return x.time < y.time; });
  return sections;
}

std::vector<Section> loadScript(const std::string& path) {
  std::error_code ec;
  // On some systems a directory opens as a stream and only fails on reading, which would pass for
  // an empty script. The error_code overload does not throw, so a missing file falls through to
  // the next check.
  if (std::filesystem::is_directory(path, ec)) throw ScriptError(printable(path) + ": is a directory, not a script file");
  std::ifstream in(path);
  if (!in) throw ScriptError(printable(path) + ": cannot read the script file");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return parseScript(buffer.str(), path);
}

}  // namespace duelrun::script
