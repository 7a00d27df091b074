// What makes a display name acceptable, apart from being free: the service's one rule set.
// The name editor shows the message text to the player, so it is written for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace duelrun::backend {

inline constexpr std::size_t kDisplayNameMinLength = 5;
inline constexpr std::size_t kDisplayNameMaxLength = 12;
// The placeholder the game shows before a name is known; it must never become a real name.
inline constexpr std::string_view kPlaceholderDisplayName = "XXX";

// Why `name` is refused, or nothing when it is acceptable. Lengths count characters (UTF-8 code
// points), not bytes.
std::optional<std::string> display_name_problem(std::string_view name);

}  // namespace duelrun::backend
