// PlayerCustomData: the record that "_User_data_Quillon_funx" returns, read by field name.
// A missing field, or one of the wrong type, keeps its default, as the game has always read it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace duelrun {

struct PlayerCustomData {
  std::string Name;
  int Coins = 0;
  int Charactersinfo = 0;
  int Score = 0;
  int Wins = 0;
  int Loses = 0;
  int PlayerRank = 0;
  bool Completed = false;

  static PlayerCustomData FromJson(const nlohmann::json& result);
};

}  // namespace duelrun
