/*
 * Filters lines by level and hands them to the sink, or to stderr without one.
 */
#include "platform/engine/log.h"

#include <iostream>

namespace duelrun::engine {

void Log::write(LogLevel level, std::string_view text) {
  // Counted ahead of the filter and the sink, so neither affects errorCount.
  if (level == LogLevel::Error) ++errors_;
  if (level < minimum_) return;
  if (sink_) {
    sink_(level, text);
    return;
  }
  static constexpr const char* kNames[] = {"debug", "info", "warning", "error"};
  std::cerr << '[' << label_ << "] " << kNames[static_cast<int>(level)] << ": " << text << '\n';
}

}  // namespace duelrun::engine
