// A race record stored whole as JSON text; only what it is looked up by has columns of its own.
#pragma once

#include <string>

#include "protocol/backend/race_record.h"

namespace duelrun::backend {

std::string race_record_json(const RaceRecord& record);
// Throws StorageError when the text is not a record this build wrote.
RaceRecord race_record_from_json(const std::string& text);

}  // namespace duelrun::backend
