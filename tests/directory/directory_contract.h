// What every directory store must do, as a value-parameterized suite: a store's own test file
// instantiates DirectoryContract with a factory of its stores (see memory_directory_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "server/directory/directory.h"

namespace duelrun::directory {

struct DirectoryUnderTest {
  std::unique_ptr<Directory> directory;
  std::chrono::milliseconds ttl{3000};
  // Lets time pass for the store: moves a manual clock, or sleeps.
  std::function<void(std::chrono::milliseconds)> advance;
  // Waits until every write made so far is visible to every handle (queued writes reach the store).
  std::function<void()> settle = [] {};
  // Keeps whatever the store needs (its clock, a server) alive as long as the directory.
  std::shared_ptr<void> keep;
};

struct DirectoryStore {
  std::string name;  // names the instantiated cases
  std::function<DirectoryUnderTest()> make;
};

inline void PrintTo(const DirectoryStore& store, std::ostream* out) { *out << store.name; }

class DirectoryContract : public ::testing::TestWithParam<DirectoryStore> {
 protected:
  void SetUp() override { store_ = GetParam().make(); }
  void TearDown() override { store_.directory.reset(); }

  Directory& directory() { return *store_.directory; }
  std::unique_ptr<ShardDirectory> shard(const std::string& id, Service service = Service::Room,
                                        std::uint32_t load = 0) {
    return directory().register_shard(ShardInfo{id, service, "127.0.0.1:" + id, load});
  }
  void advance(std::chrono::milliseconds by) { store_.advance(by); }
  void settle() { store_.settle(); }
  std::chrono::milliseconds ttl() const { return store_.ttl; }

 private:
  DirectoryUnderTest store_;
};

inline std::string store_name(const ::testing::TestParamInfo<DirectoryStore>& info) { return info.param.name; }

}  // namespace duelrun::directory
