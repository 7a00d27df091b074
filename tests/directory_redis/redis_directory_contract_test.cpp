// The Redis store against the directory's contract: a redis-server per test, real time.
#include <memory>
#include <thread>

#include "redis_server_process.h"
#include "server/directory_redis/redis_directory.h"
#include "tests/directory/directory_contract.h"

namespace duelrun::directory {
namespace {

DirectoryUnderTest redis_store() {
  auto server = std::make_shared<redis::testing::RedisServerProcess>();
  RedisDirectoryOptions options;
  options.address = *redis::parse_redis_url(server->url()).address;
  options.ttl = std::chrono::milliseconds(600);
  options.shard_timeout = std::chrono::milliseconds(500);  // a loaded test machine, not a shard's loop
  auto directory = std::make_unique<RedisDirectory>(options);
  DirectoryUnderTest store;
  store.ttl = options.ttl;
  store.settle = [raw = directory.get()] { EXPECT_TRUE(raw->settle()); };
  store.advance = [](std::chrono::milliseconds by) { std::this_thread::sleep_for(by); };
  store.directory = std::move(directory);
  store.keep = server;
  return store;
}

INSTANTIATE_TEST_SUITE_P(Redis, DirectoryContract, ::testing::Values(DirectoryStore{"redis", redis_store}), store_name);

}  // namespace
}  // namespace duelrun::directory
