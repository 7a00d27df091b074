// The leaderboards' counts, as both stores keep them: per statistic, a tree of radix 256 over
// the ranked rows, so that a position sums a few count rows instead of counting the rows above.
//
// Count row (level, hi, lo) holds how many rows of the statistic lie under that node:
//  - levels 0..7 split by value: the rows whose value >> (8 * level) is hi (lo is 0);
//  - levels 8..10 split one value's rows by account age: the rows of value hi whose
//    account_seq >> (8 * (level - 7)) is lo.
// Rows rank by value, highest first, then by account_seq, lowest (oldest) first.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace duelrun::backend::rank_counts {

inline constexpr int kRadixBits = 8;
inline constexpr std::int64_t kDigitMask = (std::int64_t{1} << kRadixBits) - 1;
inline constexpr int kTopValueLevel = 7;
inline constexpr int kFirstTieLevel = 8;
inline constexpr int kTopLevel = 10;
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A ranked row: its value and its account's seq.
struct Key {
  std::int64_t value;
  std::int64_t seq;
};

struct Node {
  int level;
  std::int64_t hi;
  std::int64_t lo;
  auto operator<=>(const Node&) const = default;
};

Node node_of(const Key& key, int level);

// Count changes by node, in the order every store applies them (so that concurrent writers take
// the rows' locks in one order); changes that cancel out are dropped.
using Changes = std::map<Node, std::int64_t>;

// Adds what a row moving from `from` to `to` changes; either may be empty (a new row, a gone row).
void add_move(Changes& changes, const std::optional<Key>& from, const std::optional<Key>& to);

// Count rows of one level with hi in [hi_from, hi_to] and lo in [lo_from, lo_to].
struct Span {
  int level;
  std::int64_t hi_from;
  std::int64_t hi_to;
  std::int64_t lo_from;
  std::int64_t lo_to;
};

// The rows ranked above `key` are the rows the spans count, plus the rows of key.value whose
// seq lies in bucket_before(key): no more than 255, to be counted in the statistics themselves.
std::vector<Span> spans_before(const Key& key);
struct SeqRange {
  std::int64_t from;
  std::int64_t to;  // below `from` when empty
};
SeqRange bucket_before(const Key& key);

// The children of node `node` one level down: hi (or lo) in [first, last].
SeqRange children_of(std::int64_t node);

}  // namespace duelrun::backend::rank_counts
