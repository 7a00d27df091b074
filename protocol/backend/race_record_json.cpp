// Keys: {"instance", "room", "created", "racers": [{"id", "health", "score"}],
// "finish": [{"sender", "winner", "at"}]}; a racer's health and score are null when unknown.
#include "protocol/backend/race_record_json.h"

#include <nlohmann/json.hpp>

namespace duelrun::backend {

using nlohmann::json;

namespace {

json optional_number(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(); }

std::optional<std::int64_t> read_optional_number(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<std::int64_t>();  // throws on anything but a whole number
}

}  // namespace

std::string race_record_to_json(const RaceRecord& record) {
  json racers = json::array();
  for (const auto& r : record.racers) {
    racers.push_back({{"id", r.player_id}, {"health", optional_number(r.health)}, {"score", optional_number(r.score)}});
  }
  json calls = json::array();
  for (const auto& c : record.finish_calls) {
    calls.push_back({{"sender", c.sender_id}, {"winner", c.winner_id}, {"at", c.relayed_ms}});
  }
  return json{{"instance", record.instance_id}, {"room", record.room_name}, {"created", record.created_ms},
              {"racers", std::move(racers)}, {"finish", std::move(calls)}}
      .dump();
}

std::optional<RaceRecord> race_record_from_json(std::string_view text) {
  const json body = json::parse(text.begin(), text.end(), nullptr, false);
  if (!body.is_object()) return std::nullopt;
  try {
    RaceRecord record;
    record.instance_id = body.at("instance").get<std::string>();
    record.room_name = body.at("room").get<std::string>();
    record.created_ms = body.at("created").get<std::int64_t>();
    for (const auto& r : body.at("racers")) {
      RaceRecord::Racer racer;
      racer.player_id = r.at("id").get<std::string>();
      racer.health = read_optional_number(r, "health");
      racer.score = read_optional_number(r, "score");
      record.racers.push_back(std::move(racer));
    }
    for (const auto& c : body.at("finish")) {
      record.finish_calls.push_back(
          {c.at("sender").get<std::string>(), c.at("winner").get<std::string>(), c.at("at").get<std::int64_t>()});
    }
    return record;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace duelrun::backend
