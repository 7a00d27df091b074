// The arithmetic of the leaderboards' count tree; the stores run the statements.
#include "server/backend/rank_counts.h"

namespace duelrun::backend::rank_counts {

Node node_of(const Key& key, int level) {
  if (level < kFirstTieLevel) return {level, key.value >> (kRadixBits * level), 0};
  return {level, key.value, key.seq >> (kRadixBits * (level - kTopValueLevel))};
}

void add_move(Changes& changes, const std::optional<Key>& from, const std::optional<Key>& to) {
  auto add = [&](const Key& key, std::int64_t delta) {
    for (int level = 0; level <= kTopLevel; ++level) {
      const auto [it, inserted] = changes.try_emplace(node_of(key, level), 0);
      it->second += delta;
      if (it->second == 0) changes.erase(it);
    }
  };
  if (from) add(*from, -1);
  if (to) add(*to, +1);
}

// Each level adds the siblings of the key's node under the same parent that rank above it: the
// higher values, or the older accounts of the same value. The top levels have no parent.
std::vector<Span> spans_before(const Key& key) {
  std::vector<Span> spans;
  for (int level = 0; level <= kTopValueLevel; ++level) {
    const std::int64_t hi = node_of(key, level).hi;
    const std::int64_t last = level == kTopValueLevel ? kMax : (hi | kDigitMask);
    if (hi < last) spans.push_back({level, hi + 1, last, 0, 0});
  }
  for (int level = kFirstTieLevel; level <= kTopLevel; ++level) {
    const std::int64_t lo = node_of(key, level).lo;
    const std::int64_t first = level == kTopLevel ? kMin : (lo & ~kDigitMask);
    if (first < lo) spans.push_back({level, key.value, key.value, first, lo - 1});
  }
  return spans;
}

SeqRange bucket_before(const Key& key) { return {key.seq & ~kDigitMask, key.seq - 1}; }

SeqRange children_of(std::int64_t node) {
  const auto first = static_cast<std::int64_t>(static_cast<std::uint64_t>(node) << kRadixBits);
  return {first, first | kDigitMask};
}

}  // namespace duelrun::backend::rank_counts
