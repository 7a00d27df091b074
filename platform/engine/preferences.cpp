#include "platform/engine/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine/log.h"

namespace duelrun::engine {

namespace {

// File format: {"version":1,"entries":{"key":{"int":5} | {"float":0.5} | {"string":"ON"}}}
constexpr int kVersion = 1;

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

}  // namespace

Preferences::Preferences(std::filesystem::path file, Log& log) : file_(std::move(file)), log_(log) { load(); }

void Preferences::load() {
  if (file_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  try {
    if (!in.good() && !in.eof()) throw std::runtime_error("unreadable");
    auto doc = nlohmann::json::parse(buffer.str());
    if (!doc.is_object() || doc.value("version", 0) != kVersion || !doc.contains("entries") ||
        !doc["entries"].is_object())
      throw std::runtime_error("not a preferences file of version 1");
    std::map<std::string, Value, std::less<>> loaded;
    for (auto& [key, entry] : doc["entries"].items()) {
      if (!entry.is_object() || entry.size() != 1) throw std::runtime_error("bad entry \"" + key + "\"");
      if (entry.contains("int") && entry["int"].is_number_integer())
        loaded[key] = entry["int"].get<int>();
      else if (entry.contains("float") && entry["float"].is_number())
        loaded[key] = entry["float"].get<float>();
      else if (entry.contains("string") && entry["string"].is_string())
        loaded[key] = entry["string"].get<std::string>();
      else
        throw std::runtime_error("bad entry \"" + key + "\"");
    }
    values_ = std::move(loaded);
  } catch (const std::exception& e) {
    std::filesystem::path aside = file_;
    aside += ".corrupt";
    std::filesystem::rename(file_, aside, ec);
    log_.error("stored preferences in ", file_.string(), " are unreadable (", e.what(), "); kept aside as ",
               aside.string(), ", starting empty");
    values_.clear();
  }
}

bool Preferences::save() {
  if (file_.empty()) {
    dirty_ = false;
    return true;
  }
  nlohmann::json entries = nlohmann::json::object();
  for (auto& [key, value] : values_) {
    if (auto* i = std::get_if<int>(&value))
      entries[key] = {{"int", *i}};
    else if (auto* f = std::get_if<float>(&value))
      entries[key] = {{"float", *f}};
    else
      entries[key] = {{"string", std::get<std::string>(value)}};
  }
  const std::string data = nlohmann::json{{"version", kVersion}, {"entries", entries}}.dump(1) + "\n";

  std::filesystem::path temp = file_;
  temp += ".tmp";
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  if (fd >= 0) ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file_.c_str()) == 0;
  if (ok) {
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
  if (it != values_.end() && it->second == value) return;
  values_[std::string(key)] = std::move(value);
  dirty_ = true;
}

int Preferences::getInt(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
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
bool Preferences::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }
void Preferences::setInt(std::string_view key, int value) { set(key, value); }
void Preferences::setFloat(std::string_view key, float value) { set(key, value); }
void Preferences::setString(std::string_view key, std::string value) { set(key, std::move(value)); }

}  // namespace duelrun::engine
