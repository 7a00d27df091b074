// The phone's persistent key-value store: one flat namespace where each key holds an
// integer, a float or a string. Absent keys (or keys of another type) read as 0, 0.0
// and "". The App saves it at the end of every frame in which a key changed.
//
// Durability: the file is replaced atomically (write a temporary file, flush it to
// disk, rename it over the old one, flush the directory), so a process killed at any
// moment leaves either the old or the new contents. A damaged file is reported once in
// the log and copied aside (".corrupt" suffix) for inspection; the store keeps every
// entry that can still be read (an unreadable entry is dropped alone, a file cut short
// keeps the entries before the cut) and the first save replaces the damaged file. A file
// that is no preferences file at all (not an object, another version, garbage) starts
// the store empty.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace duelrun::engine {

class Log;

class Preferences {
 public:
  // An empty path keeps the store in memory only.
  Preferences(std::filesystem::path file, Log& log);

  int getInt(std::string_view key) const;
  float getFloat(std::string_view key) const;
  std::string getString(std::string_view key) const;
  bool hasKey(std::string_view key) const;
  void setInt(std::string_view key, int value);
  void setFloat(std::string_view key, float value);
  void setString(std::string_view key, std::string value);

  bool dirty() const { return dirty_; }
  // Writes the file when a key changed since the last save; false on an I/O error
  // (logged; the values stay in memory and the next save tries again).
  bool save();
  const std::filesystem::path& file() const { return file_; }

 private:
  using Value = std::variant<int, float, std::string>;
  void load();
  void set(std::string_view key, Value value);

  std::filesystem::path file_;
  Log& log_;
  std::map<std::string, Value, std::less<>> values_;
  bool dirty_ = false;
};

}  // namespace duelrun::engine
