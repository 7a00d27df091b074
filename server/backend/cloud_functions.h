// The game's cloud functions: named server-side operations on the calling player's record.
// Each runs inside one storage transaction opened by the core, for the ticket's player only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/backend/backend_error.h"
#include "protocol/backend/backend_types.h"
#include "server/backend/backend_settings.h"
#include "server/backend/storage.h"

namespace duelrun::backend {

struct FunctionContext {
  StorageTransaction& tx;
  std::string_view player_id;  // taken from the verified ticket, never from the arguments
  std::int64_t now_ms;
  const BackendSettings& settings;
};

enum class FunctionAccess { Read, Write };

// Why a "Match_Result" report did not count, each with a short code (for metrics and logs) and
// the "Reason" text the answer carries.
enum class RaceRefusal {
  NotAPlayer, NoRecord, NotTwoRacers, Stranger, NamedNeither, AlreadyPaid,
  NoRace, Unconfirmed, ImpossibleRunner, NotPastLine, TooSoon,
};
std::string_view race_refusal_code(RaceRefusal why);
// The refusal whose "Reason" text this is.
std::optional<RaceRefusal> race_refusal_of(std::string_view reason);

// Whether the named function exists and what kind of transaction it needs.
std::optional<FunctionAccess> cloud_function_access(std::string_view name);

// Runs the named function. A refusal is an error and its transaction must be rolled back.
Result<nlohmann::json> run_cloud_function(FunctionContext& context, std::string_view name, const FunctionArgs& args);

}  // namespace duelrun::backend
