// The version this build's phones report as `_Client_Version`, and the version an embedded
// back-end publishes by default (a daemon's is a setting: the update prompt needs them to differ).
#pragma once

#include <string_view>

namespace duelrun {

inline constexpr std::string_view kClientVersion = "1.05";

}  // namespace duelrun
