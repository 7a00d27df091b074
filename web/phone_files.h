// The phone's files (its device id and preferences) kept in the browser's storage: read
// into the data directory before the App starts, written back whenever one changed.
#pragma once

#include <map>
#include <string>

namespace duelrun::webapp {

class PhoneFiles {
 public:
  // Fills `dir` from the page's storage.
  explicit PhoneFiles(std::string dir);
  // Writes each file that changed since it was last stored to the page's storage.
  void store();

 private:
  std::string dir_;
  std::map<std::string, std::string> stored_;  // file name: the contents in storage
};

}  // namespace duelrun::webapp
