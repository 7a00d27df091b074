/*
 * Keeps typed key-value pairs in memory and mirrors them to a small JSON file. The constructor
 * loads the file once: its text runs through a parser that keeps what was closed before an error,
 * each entry is checked for type and range, and the survivors fill values_. Getters and setters
 * then work on values_ alone, and a real change raises dirty_. Saving writes the whole map to a
 * temporary file and renames it over the old one, clearing dirty_ only on success. With an empty
 * path neither loading nor saving touches the disk.
 */
#include "platform/engine/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/engine/log.h"

namespace duelrun::engine {

namespace {

// File format: {"version":1,"entries":{"key":{"int":5} | {"float":0.5} | {"string":"ON"}}},
// the version first so that a file cut short still tells it.
constexpr int kVersion = 1;

// write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes
// with 6 taken, p moves on by 6 and left becomes 4. A call interrupted by a signal is repeated;
// any other error gives up with part of the data written.
bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Builds a JSON document as far as it parses. A container joins its parent only once it is
// closed, so of a document cut short the top level and its open object of entries are
// recovered whole up to the cut, while an entry the cut went through is left out (its value
// may have been cut too: "-7.25" cut after "-7").
class PartialDocument : public nlohmann::json_sax<nlohmann::json> {
 public:
  nlohmann::json root;
  // Set once the top-level value is closed. An error after that comes from trailing text and
  // leaves root as it is.
  bool complete = false;
  std::string error;  // empty when the whole text parsed

  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t&) override { return add(v); }
  bool string(string_t& v) override { return add(v); }
  bool binary(binary_t& v) override { return add(nlohmann::json::binary(v)); }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Returning false ends the parse. Cut inside {"version":1,"entries":{"a":{"int":5},"b":{"int":7,
  // the stack holds the top level, the entries and b's object; the entries, with a inside, are
  // joined to the top level and b is lost with the deeper levels.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
    error = "cut off or damaged at byte " + std::to_string(position);
    if (!complete && !open_.empty()) {
      if (open_.size() > 1) join(open_[0].value, open_[1].key, std::move(open_[1].value));
      root = std::move(open_[0].value);
    }
    return false;
  }

 private:
  struct Open {
    nlohmann::json value;
    std::string key;  // its name in the enclosing object
  };

  static void join(nlohmann::json& parent, const std::string& key, nlohmann::json value) {
    if (parent.is_object())
      parent[key] = std::move(value);
    else
      parent.push_back(std::move(value));
  }
  bool add(nlohmann::json value) {
    if (open_.empty()) {
      root = std::move(value);
      complete = true;
    } else {
      join(open_.back().value, key_, std::move(value));
    }
    return true;
  }
  // Saves the container's own name, because the keys read inside it overwrite key_.
  bool open(nlohmann::json container) {
    open_.push_back({std::move(container), key_});
    return true;
  }
  // Restores the saved name before adding, so the finished container lands in its parent under its
  // own key. Closing the outermost one empties the stack, and add then makes it the root.
  bool close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    key_ = std::move(done.key);
    return add(std::move(done.value));
  }

  std::vector<Open> open_;
  std::string key_;
};

// One stored entry, or nothing when it is not one of the three shapes a save writes.
std::optional<std::variant<int, float, std::string>> readEntry(const nlohmann::json& entry) {
  if (!entry.is_object() || entry.size() != 1) return std::nullopt;
  const auto only = entry.begin();
  const std::string& tag = only.key();
  const nlohmann::json& v = only.value();
  // is_number_integer also holds for unsigned values, which are compared as unsigned so that a
  // huge one cannot wrap to a negative number and pass. 3000000000 is above 2147483647 and is
  // refused rather than truncated.
  if (tag == "int" && v.is_number_integer()) {
    const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::numeric_limits<int>::max()
                                             : v.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                                   v.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (fits) return v.get<int>();
  } else if (tag == "float" && v.is_number()) {
    // A number too large for a float, such as 1e39, becomes infinite here and is refused.
    const float f = v.get<float>();
    if (std::isfinite(f)) return f;
  } else if (tag == "string" && v.is_string()) {
    return v.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

// Loading runs in the body, once values_ and dirty_ are initialised, so what it sets in them
// stands.
Preferences::Preferences(std::filesystem::path file, Log& log) : file_(std::move(file)), log_(log) { load(); }

void Preferences::load() {
  if (file_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string damage;
  std::vector<std::string> dropped;
  if (!in.good() && !in.eof()) {
    damage = "unreadable";
  } else {
    PartialDocument doc;
    nlohmann::json::sax_parse(buffer.str(), &doc);
    damage = doc.error;
    // A document cut short keeps the entries that were closed before the cut, but it must not
    // be of another version.
    const nlohmann::json* entries = nullptr;
    // The version may be absent only in a document that was cut short; a complete one must carry
    // it. A file cut before its entries passes these checks with entries still null and keeps the
    // parser's message as damage.
    if (!doc.root.is_object())
      damage = doc.error.empty() ? "not a preferences file" : doc.error;
    else if (doc.root.contains("version") ? doc.root["version"] != kVersion : doc.complete)
      damage = "not a preferences file of version 1";
    else if (doc.root.contains("entries") && doc.root["entries"].is_object())
      entries = &doc.root["entries"];
    else if (doc.complete)
      damage = "not a preferences file";
    if (entries) {
      for (auto& [key, entry] : entries->items()) {
        if (std::optional<Value> value = readEntry(entry))
          values_[key] = std::move(*value);
        else
          dropped.push_back(key);
      }
    }
  }
  // A clean read leaves dirty_ false, so loading alone calls for no save.
  if (damage.empty() && dropped.empty()) return;

  // The damaged file stays for inspection; the first save replaces it with what was kept.
  std::filesystem::path aside = file_;
  aside += ".corrupt";
  std::filesystem::copy_file(file_, aside, std::filesystem::copy_options::overwrite_existing, ec);
  std::string asideNote = ec ? "could not keep the file aside (" : "kept aside as ";
  asideNote += ec ? ec.message() + ")" : aside.string();
  // No key was set, yet a save is now due to replace the damaged file.
  dirty_ = true;
  // Also reached when a file was cut before its first entry closed: nothing was kept and there is
  // no dropped key to name.
  if (values_.empty() && dropped.empty()) {
    log_.error("stored preferences in ", file_.string(), " are unreadable (", damage, "); ", asideNote, ", starting empty");
    return;
  }
  std::string what = damage;
  if (!dropped.empty()) {
    what += damage.empty() ? "dropped the unreadable entr" : "; dropped the unreadable entr";
    what += dropped.size() == 1 ? "y" : "ies";
    for (size_t i = 0; i < dropped.size(); ++i) {
      what += i ? ", \"" : " \"";
      what += dropped[i];
      what += '"';
    }
  }
  log_.error("stored preferences in ", file_.string(), " are damaged (", what, "); ", asideNote, ", keeping the ",
             values_.size(), " readable entries");
}

bool Preferences::save() {
  if (file_.empty()) {
    dirty_ = false;
    return true;
  }
  // The ordered type keeps insertion order, which puts the version ahead of the entries; the plain
  // json type would sort "entries" first.
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  for (auto& [key, value] : values_) {
    if (auto* i = std::get_if<int>(&value))
      entries[key] = {{"int", *i}};
    else if (auto* f = std::get_if<float>(&value))
      entries[key] = {{"float", *f}};
    else
      entries[key] = {{"string", std::get<std::string>(value)}};
  }
  const std::string data = nlohmann::ordered_json{{"version", kVersion}, {"entries", entries}}.dump(1) + "\n";

  // The temporary file sits next to the target because rename replaces atomically only within one
  // filesystem.
  std::filesystem::path temp = file_;
  temp += ".tmp";
  std::error_code ec;
  // The result is not checked here: if the directory is still missing, the open below fails and is
  // reported.
  std::filesystem::create_directories(file_.parent_path(), ec);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The data must be on disk before the rename; otherwise a power loss could leave the new name
  // pointing at incomplete contents.
  bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  // The descriptor is closed even after a failed write, and a failing close also counts as a
  // failed save.
  if (fd >= 0) ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file_.c_str()) == 0;
  if (ok) {
    // Flushing the directory makes the rename itself durable. It is best effort: a failure here
    // does not fail the save.
    int dir = ::open(file_.parent_path().empty() ? "." : file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  if (!ok) {
    log_.error("could not save stored preferences to ", file_.string(), ": ", std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

void Preferences::set(std::string_view key, Value value) {
  auto it = values_.find(key);
  // Variants are equal only if both type and value match, so setting float 1.0 over int 1 is a
  // change, while repeating the same value causes no save.
  if (it != values_.end() && it->second == value) return;
  values_[std::string(key)] = std::move(value);
  dirty_ = true;
}

int Preferences::getInt(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
  // No conversion between types: a key holding the float 3.0 reads as 0 here.
  auto* v = std::get_if<int>(&it->second);
  return v ? *v : 0;
}
float Preferences::getFloat(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return 0.0f;
  auto* v = std::get_if<float>(&it->second);
  return v ? *v : 0.0f;
}
std::string Preferences::getString(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return {};
  auto* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string();
}
// True for a key of any type, and for one explicitly set to 0 or "", which the getters cannot tell
// from an absent key.
bool Preferences::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }
void Preferences::setInt(std::string_view key, int value) { set(key, value); }
void Preferences::setFloat(std::string_view key, float value) { set(key, value); }
void Preferences::setString(std::string_view key, std::string value) { set(key, std::move(value)); }

}  // namespace duelrun::engine
