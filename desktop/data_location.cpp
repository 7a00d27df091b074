// Where a window's phone keeps its data: under --data or the user's data directory,
// one directory per profile, so two windows on one machine are two phones.
#include "desktop/data_location.h"

#include <cstdlib>
#include <stdexcept>

namespace duelrun::desktop {

std::filesystem::path dataBase(const std::string& given) {
  if (!given.empty()) return given;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "duelrun";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "duelrun";
  throw std::runtime_error("no data directory: set HOME or pass --data DIR");
}

std::filesystem::path phoneDirectory(const std::filesystem::path& base, const std::string& profile) {
  const std::filesystem::path dir = base / "phones" / (profile.empty() ? "default" : profile);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    throw std::runtime_error("option --data: cannot use " + dir.string() + " as a data directory");
  return dir;
}

}  // namespace duelrun::desktop
