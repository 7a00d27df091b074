// Floats for JSON output: the shortest decimal that reads back as the same float.
#pragma once

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/math.h"
#include "platform/compat/std_compat.h"

namespace duelrun::sim {

inline double shortest(float v) {
  char buf[32];
  auto [end, ec] = compat::to_chars(buf, buf + sizeof buf, v);
  double out = v;
  if (ec == std::errc()) compat::from_chars(buf, end, out);
  return out;
}

inline nlohmann::json vec(engine::Vec3 v) { return nlohmann::json::array({shortest(v.x), shortest(v.y), shortest(v.z)}); }

}  // namespace duelrun::sim
