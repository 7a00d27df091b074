/*
 * Turns a race record into one JSON object and back. Both directions spell out the same keys, so a
 * key changed in one function must change in the other. A racer's health and score are optional:
 * the writer leaves an unset one out, and the reader takes a missing key as unset.
 */
#include "server/daemon/race_record_json.h"

#include <nlohmann/json.hpp>

namespace duelrun::server {

using nlohmann::json;

std::string race_record_to_json(const backend::RaceRecord& record) {
  json racers = json::array();
  for (const auto& r : record.racers) {
    json racer{{"player_id", r.player_id}};
    if (r.health) racer["health"] = *r.health;
    if (r.score) racer["score"] = *r.score;
    racers.push_back(std::move(racer));
  }
  json calls = json::array();
  for (const auto& c : record.finish_calls) {
    calls.push_back({{"sender_id", c.sender_id}, {"winner_id", c.winner_id}, {"relayed_ms", c.relayed_ms}});
  }
  // The strings must be valid UTF-8, since dump throws on other bytes.
  return json{{"instance_id", record.instance_id}, {"room_name", record.room_name}, {"created_ms", record.created_ms},
              {"racers", std::move(racers)}, {"finish_calls", std::move(calls)}}
      .dump();
}

std::optional<backend::RaceRecord> race_record_from_json(std::string_view text) {
  // With exceptions turned off, unreadable text gives a discarded value, which is not an object
  // and so fails the next check.
  const json body = json::parse(text.begin(), text.end(), nullptr, false);
  if (!body.is_object()) return std::nullopt;
  // at throws on a missing key and get on a wrong type; both end in the catch below, and the
  // partly filled record is dropped.
  try {
    backend::RaceRecord record;
    record.instance_id = body.at("instance_id").get<std::string>();
    record.room_name = body.at("room_name").get<std::string>();
    record.created_ms = body.at("created_ms").get<std::int64_t>();
    for (const auto& r : body.at("racers")) {
      backend::RaceRecord::Racer racer;
      racer.player_id = r.at("player_id").get<std::string>();
      // A null counts as present, so get throws and the whole record is refused.
      if (r.contains("health")) racer.health = r.at("health").get<std::int64_t>();
      if (r.contains("score")) racer.score = r.at("score").get<std::int64_t>();
      record.racers.push_back(std::move(racer));
    }
    for (const auto& c : body.at("finish_calls")) {
      record.finish_calls.push_back({c.at("sender_id").get<std::string>(), c.at("winner_id").get<std::string>(),
                                     c.at("relayed_ms").get<std::int64_t>()});
    }
    return record;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace duelrun::server
