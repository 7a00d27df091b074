// Race records as the stores keep them: the whole record as one JSON text.
#include "server/backend/race_record_json.h"

#include <nlohmann/json.hpp>

#include "server/backend/storage.h"

namespace duelrun::backend {

// Turns a race record into one JSON object and back, so both functions must agree on the keys and
// their types. The writer stores an absent health or score as null and keeps the key. The reader
// needs that key to be there and takes null as no value.
std::string race_record_json(const RaceRecord& record) {
  nlohmann::json racers = nlohmann::json::array();
  for (const auto& r : record.racers) {
    racers.push_back({{"id", r.player_id},
                      {"health", r.health ? nlohmann::json(*r.health) : nlohmann::json()},
                      {"score", r.score ? nlohmann::json(*r.score) : nlohmann::json()}});
  }
  nlohmann::json calls = nlohmann::json::array();
  for (const auto& c : record.finish_calls) {
    calls.push_back({{"sender", c.sender_id}, {"winner", c.winner_id}, {"at", c.relayed_ms}});
  }
  return nlohmann::json{{"instance", record.instance_id}, {"room", record.room_name}, {"created", record.created_ms},
                        {"racers", racers}, {"finish", calls}}
      .dump();
}

// Malformed text, a missing key and a wrong type all surface as nlohmann exceptions from parse, at
// or get; the catch at the end turns them into StorageError.
RaceRecord race_record_from_json(const std::string& text) {
  try {
    const auto j = nlohmann::json::parse(text);
    RaceRecord record;
    record.instance_id = j.at("instance").get<std::string>();
    record.room_name = j.at("room").get<std::string>();
    record.created_ms = j.at("created").get<std::int64_t>();
    for (const auto& r : j.at("racers")) {
      RaceRecord::Racer racer{r.at("id").get<std::string>(), {}, {}};
      // A stored 0 comes back as 0, null as an empty optional.
      if (r.at("health").is_number_integer()) racer.health = r.at("health").get<std::int64_t>();
      if (r.at("score").is_number_integer()) racer.score = r.at("score").get<std::int64_t>();
      record.racers.push_back(std::move(racer));
    }
    for (const auto& c : j.at("finish")) {
      record.finish_calls.push_back(
          {c.at("sender").get<std::string>(), c.at("winner").get<std::string>(), c.at("at").get<std::int64_t>()});
    }
    // This is no nlohmann exception, so it passes the catch below with its own message.
    if (record.finish_calls.empty()) throw StorageError("a stored race record has no finish");
    return record;
  } catch (const nlohmann::json::exception& e) {
    throw StorageError(std::string("a stored race record is unreadable: ") + e.what());
  }
}

}  // namespace duelrun::backend
