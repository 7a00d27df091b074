// Where a window's phone keeps its data: under --data or the user's data directory,
// one directory per profile, so two windows on one machine are two phones.
#pragma once

#include <filesystem>
#include <string>

namespace duelrun::desktop {

// The base directory: `given` when set, else $XDG_DATA_HOME/duelrun, else
// ~/.local/share/duelrun. Throws std::runtime_error when there is no home either.
std::filesystem::path dataBase(const std::string& given);
// The phone's own directory under the base, created if missing.
std::filesystem::path phoneDirectory(const std::filesystem::path& base, const std::string& profile);
// Where a window that hosts the services keeps their data, shared by every profile.
inline std::filesystem::path serviceDirectory(const std::filesystem::path& base) { return base / "service"; }

}  // namespace duelrun::desktop
