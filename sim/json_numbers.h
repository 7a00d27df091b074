// Floats for JSON output: the shortest decimal that reads back as the same float.
#pragma once

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/math.h"

namespace duelrun::sim {

inline double shortest(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::stod(std::string(buf, end)) : static_cast<double>(v);
}

inline nlohmann::json vec(engine::Vec3 v) { return nlohmann::json::array({shortest(v.x), shortest(v.y), shortest(v.z)}); }

}  // namespace duelrun::sim
