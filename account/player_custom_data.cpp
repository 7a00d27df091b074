/*
 * Turns a back-end answer into a player record, field by field, so that one bad value costs only
 * that field and the rest are still read.
 */
#include "account/player_custom_data.h"

#include <limits>

#include "protocol/backend/answer_keys.h"

namespace duelrun {
namespace {

namespace answers = backend::answers;

// Leaves `out` untouched when the key is missing, not a number or out of range. Fractions are cut
// off: 12.9 becomes 12.
void readInt(const nlohmann::json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return;
  const double v = it->get<double>();
  // A value outside 32 bits is not one the record can hold; keep the default.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return;
  out = static_cast<int>(v);
}

}  // namespace

PlayerCustomData PlayerCustomData::FromJson(const nlohmann::json& result) {
  PlayerCustomData d;
  // An answer that is not an object yields a record of defaults, not an error.
  if (!result.is_object()) return d;
  if (auto it = result.find(answers::kName); it != result.end() && it->is_string()) d.Name = it->get<std::string>();
  readInt(result, answers::kCoins, d.Coins);
  readInt(result, answers::kCharactersInfo, d.Charactersinfo);
  readInt(result, answers::kScore, d.Score);
  readInt(result, answers::kWins, d.Wins);
  readInt(result, answers::kLosses, d.Loses);
  readInt(result, answers::kPlayerRank, d.PlayerRank);
  if (auto it = result.find(answers::kCompleted); it != result.end() && it->is_boolean()) d.Completed = it->get<bool>();
  return d;
}

}  // namespace duelrun
