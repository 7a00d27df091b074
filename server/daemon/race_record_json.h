// A race record as JSON, for the room daemons that hand records to a back-end in another process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/backend/race_record.h"

namespace duelrun::server {

std::string race_record_to_json(const backend::RaceRecord& record);
// Nothing when the text is not a record of this shape.
std::optional<backend::RaceRecord> race_record_from_json(std::string_view text);

}  // namespace duelrun::server
