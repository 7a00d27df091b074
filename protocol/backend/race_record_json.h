// A race record as JSON: the one form the room service sends the back-end on its internal route
// and the back-end stores whole. Records stored by earlier builds read back as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/backend/race_record.h"

namespace duelrun::backend {

std::string race_record_to_json(const RaceRecord& record);
// Nothing when the text is not a record of this form.
std::optional<RaceRecord> race_record_from_json(std::string_view text);

}  // namespace duelrun::backend
