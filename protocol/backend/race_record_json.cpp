// Keys: {"instance", "room", "created", "raced", "racers": [{"id", "health", "score", "spawned",
// "streamed", "furthest", "past_line", "lead", "too_fast"}], "finish": [{"sender", "winner", "at",
// "confirmed"}]}; a racer's health and score are null when unknown. Records stored before the room
// service gave verdicts lack them and read as a room that saw no race.
#include "protocol/backend/race_record_json.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace duelrun::backend {

using nlohmann::json;

namespace {

// Converts a RaceRecord to compact JSON text and back. The writer emits every key, with null for
// an unknown health or score. The reader parses the text, then fills the record through small
// helpers inside one try block, so a missing required key, a wrong type or an unknown confirmation
// word discards the whole record instead of yielding a partial one.
json optional_number(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(); }

// A missing key and an explicit null both read as unknown, which stays distinct from a stored 0.
std::optional<std::int64_t> read_optional_number(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<std::int64_t>();  // throws on anything but a whole number
}

// Indexed by the numeric value of Confirmation, so the order must follow the enum: Silent is 2 and
// gives "silent". These words are stored, so renaming one makes older records unreadable, and a
// new enumerator needs an entry here and a higher loop bound in read_confirmation.
constexpr const char* kConfirmations[] = {"no", "conceded", "silent", "gone"};

const char* confirmation_name(RaceRecord::Confirmation c) { return kConfirmations[static_cast<int>(c)]; }

RaceRecord::Confirmation read_confirmation(const json& call) {
  const auto it = call.find("confirmed");
  if (it == call.end()) return RaceRecord::Confirmation::None;
  const auto name = it->get<std::string>();
  for (int i = 0; i < 4; ++i) {
    if (name == kConfirmations[i]) return static_cast<RaceRecord::Confirmation>(i);
  }
  // Rejects the whole record, since race_record_from_json catches this; an unknown word is not
  // quietly read as None.
  throw std::invalid_argument("unknown confirmation");
}

// Only a missing key takes the fallback; a null or a value of the wrong type still throws. T comes
// from the fallback unless it is named, hence 0.0 for the doubles and the explicit uint32_t for
// the stream count.
template <class T>
T value_or(const json& object, const char* key, T fallback) {
  const auto it = object.find(key);
  return it == object.end() ? fallback : it->get<T>();
}

}  // namespace

std::string race_record_to_json(const RaceRecord& record) {
  // Starts as an array so that a record without racers writes [] and not null.
  json racers = json::array();
  for (const auto& r : record.racers) {
    racers.push_back({{"id", r.player_id}, {"health", optional_number(r.health)}, {"score", optional_number(r.score)},
                      {"spawned", r.spawned}, {"streamed", r.stream_records}, {"furthest", r.furthest_z},
                      {"past_line", r.past_line}, {"lead", r.lead}, {"too_fast", r.too_fast}});
  }
  json calls = json::array();
  for (const auto& c : record.finish_calls) {
    calls.push_back({{"sender", c.sender_id}, {"winner", c.winner_id}, {"at", c.relayed_ms},
                     {"confirmed", confirmation_name(c.confirmation)}});
  }
  return json{{"instance", record.instance_id}, {"room", record.room_name}, {"created", record.created_ms},
              {"raced", record.raced}, {"racers", std::move(racers)}, {"finish", std::move(calls)}}
      .dump();
}

std::optional<RaceRecord> race_record_from_json(std::string_view text) {
  // With exceptions turned off, malformed text parses to a discarded value, which is not an object
  // and so fails the next check.
  const json body = json::parse(text.begin(), text.end(), nullptr, false);
  if (!body.is_object()) return std::nullopt;
  try {
    RaceRecord record;
    record.instance_id = body.at("instance").get<std::string>();
    record.room_name = body.at("room").get<std::string>();
    record.created_ms = body.at("created").get<std::int64_t>();
    record.raced = value_or(body, "raced", false);
    for (const auto& r : body.at("racers")) {
      RaceRecord::Racer racer;
      racer.player_id = r.at("id").get<std::string>();
      racer.health = read_optional_number(r, "health");
      racer.score = read_optional_number(r, "score");
      racer.spawned = value_or(r, "spawned", false);
      racer.stream_records = value_or<std::uint32_t>(r, "streamed", 0);
      racer.furthest_z = value_or(r, "furthest", 0.0);
      racer.past_line = value_or(r, "past_line", false);
      racer.lead = value_or(r, "lead", 0.0);
      racer.too_fast = value_or(r, "too_fast", false);
      record.racers.push_back(std::move(racer));
    }
    for (const auto& c : body.at("finish")) {
      record.finish_calls.push_back({c.at("sender").get<std::string>(), c.at("winner").get<std::string>(),
                                     c.at("at").get<std::int64_t>(), read_confirmation(c)});
    }
    return record;
  } catch (const std::exception&) {  // the library's type errors, and an unknown confirmation
    return std::nullopt;
  }
}

}  // namespace duelrun::backend
