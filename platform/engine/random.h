// The one random generator of an App, seeded by the phone's seed.
//
// Every draw is our own arithmetic on the 64-bit Mersenne Twister (std::mt19937_64, whose
// output the language fixes for every seed), never a standard distribution (whose output
// each library chooses), so a seed plays the same run with every compiler and library:
//
// - An integer in [lo, hi): with n = hi - lo (at most 2^32 - 1), the top 32 bits x of a
//   word give the 64-bit product m = x * n, and the draw is lo + (m >> 32). The x whose low
//   half of m is below 2^32 mod n are the surplus that would make some results more likely
//   than others; such an x is dropped and the next word taken (Lemire's multiply-and-reject).
//   Every result is then exactly as likely; a draw takes one word, and another only with a
//   chance below n / 2^32.
// - A double in [0, 1): the top 53 bits of one word over 2^53, each of the 2^53 values
//   equally likely.
// - A float in [lo, hi]: lo + (hi - lo) * u with u such a double, computed in double and
//   rounded to float; the rounding can give hi itself, so both ends are possible.
#pragma once

#include <cstdint>
#include <random>

namespace duelrun::engine {

// The arithmetic of the draws on words from any source (`next()` gives the next word).
namespace draw {

inline double unit(uint64_t word) { return static_cast<double>(word >> 11) * 0x1p-53; }

template <class Words>
int range(Words& next, int lo, int hi) {
  if (hi <= lo) return lo;
  const auto n = static_cast<uint32_t>(static_cast<int64_t>(hi) - static_cast<int64_t>(lo));
  uint64_t m = (next() >> 32) * n;
  if (static_cast<uint32_t>(m) < n) {
    const uint32_t surplus = static_cast<uint32_t>(-n) % n;  // 2^32 mod n
    while (static_cast<uint32_t>(m) < surplus) m = (next() >> 32) * n;
  }
  return static_cast<int>(static_cast<int64_t>(lo) + static_cast<int64_t>(m >> 32));
}

inline float range(uint64_t word, float lo, float hi) {
  const double l = lo;
  return static_cast<float>(l + (static_cast<double>(hi) - l) * unit(word));
}

}  // namespace draw

class Random {
 public:
  explicit Random(uint64_t seed) : gen_(seed) {}
  // Uniform float in [lo, hi] (both ends possible).
  float range(float lo, float hi) { return draw::range(gen_(), lo, hi); }
  // Uniform integer in [lo, hi) (hi excluded); lo when the range is empty.
  int range(int lo, int hi) { return draw::range(gen_, lo, hi); }
  float value() { return range(0.0f, 1.0f); }
  // Uniform double in [0, 1).
  double unit() { return draw::unit(gen_()); }
  void reseed(uint64_t seed) { gen_.seed(seed); }

 private:
  std::mt19937_64 gen_;
};

}  // namespace duelrun::engine
