// The wall clock behind the daemon's backend.
// system_clock, not steady_clock: expiry times are stored and must survive restarts.
#include "protocol/clock.h"

namespace duelrun {

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace duelrun
