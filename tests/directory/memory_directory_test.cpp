// The in-memory store against the directory's contract, on a hand-driven clock.
#include <memory>

#include "protocol/clock.h"
#include "server/directory/memory_directory.h"
#include "tests/directory/directory_contract.h"

namespace duelrun::directory {
namespace {

// Builds a fresh store and clock for each test, with time moving only when advance() is called and
// settle() left as its empty default.
DirectoryUnderTest memory_store() {
  auto clock = std::make_shared<ManualClock>();
  DirectoryUnderTest store;
  store.ttl = std::chrono::milliseconds(3000);
  store.directory = std::make_unique<MemoryDirectory>(*clock, store.ttl);
  store.advance = [clock](std::chrono::milliseconds by) { clock->advance(by); };
  // The directory is given no share in the clock's ownership, so this one has to outlast it.
  store.keep = clock;
  return store;
}

INSTANTIATE_TEST_SUITE_P(Memory, DirectoryContract, ::testing::Values(DirectoryStore{"memory", memory_store}),
                         store_name);

}  // namespace
}  // namespace duelrun::directory
