/*
 * Mirrors a fixed list of files between page storage and a directory. The constructor copies
 * stored items to disk and remembers their text, and store() compares the disk with that memory so
 * unchanged files cost no page write.
 */
#include "web/phone_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
char* page_read_item(const char* key);
void page_write_item(const char* key, const char* value);
}

namespace duelrun::webapp {

namespace {

// The files the engine keeps in a phone's data directory.
constexpr const char* kFiles[] = {"device_id", "preferences.json"};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

PhoneFiles::PhoneFiles(std::string dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  for (const char* name : kFiles) {
    char* item = page_read_item(name);
    // An item the page lacks creates no file and no entry in stored_, so store() writes that file
    // once it exists.
    if (!item) continue;
    std::string text = item;
    std::free(item);
    // The temporary stream closes when this statement ends, so the file is complete before text is
    // moved away.
    std::ofstream(std::filesystem::path(dir_) / name, std::ios::binary) << text;
    stored_[name] = std::move(text);
  }
}

void PhoneFiles::store() {
  for (const char* name : kFiles) {
    const std::filesystem::path path = std::filesystem::path(dir_) / name;
    if (!std::filesystem::exists(path)) continue;
    std::string text = readFile(path);
    auto it = stored_.find(name);
    if (it != stored_.end() && it->second == text) continue;
    page_write_item(name, text.c_str());
    stored_[name] = std::move(text);
  }
}

}  // namespace duelrun::webapp
