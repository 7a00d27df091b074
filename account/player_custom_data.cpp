/*
 * Turns a back-end reply into a player record by looking up each field on its own, so one bad
 * field does not spoil the others; a reply that is not an object gives a record of defaults.
 */
#include "account/player_custom_data.h"

#include <limits>

namespace duelrun {
namespace {

void readInt(const nlohmann::json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return;
  const double v = it->get<double>();
  // A value outside 32 bits is not one the record can hold; keep the default.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return;
  // The cast drops a fraction, so 12.9 is stored as 12.
  out = static_cast<int>(v);
}

}  // namespace

PlayerCustomData PlayerCustomData::FromJson(const nlohmann::json& result) {
  PlayerCustomData d;
  if (!result.is_object()) return d;
  if (auto it = result.find("Name"); it != result.end() && it->is_string()) d.Name = it->get<std::string>();
  readInt(result, "Coins", d.Coins);
  readInt(result, "Charactersinfo", d.Charactersinfo);
  readInt(result, "Score", d.Score);
  readInt(result, "Wins", d.Wins);
  readInt(result, "Loses", d.Loses);
  readInt(result, "PlayerRank", d.PlayerRank);
  if (auto it = result.find("Completed"); it != result.end() && it->is_boolean()) d.Completed = it->get<bool>();
  return d;
}

}  // namespace duelrun
