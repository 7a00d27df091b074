// The one random generator of an App, seeded by the phone's seed.
#pragma once

#include <cstdint>
#include <random>

namespace duelrun::engine {

class Random {
 public:
  explicit Random(uint64_t seed) : gen_(seed) {}
  // Uniform float in [lo, hi] (both ends possible).
  float range(float lo, float hi) {
    std::uniform_real_distribution<double> d(0.0, 1.0);
    return static_cast<float>(lo + (hi - lo) * d(gen_));
  }
  // Uniform integer in [lo, hi) (hi excluded); lo when the range is empty.
  int range(int lo, int hi) {
    if (hi <= lo) return lo;
    std::uniform_int_distribution<int> d(lo, hi - 1);
    return d(gen_);
  }
  float value() { return range(0.0f, 1.0f); }
  void reseed(uint64_t seed) { gen_.seed(seed); }

 private:
  std::mt19937_64 gen_;
};

}  // namespace duelrun::engine
