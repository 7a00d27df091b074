/*
 * Loads the service key, compares it and formats it for a header. Loading checks the permissions
 * first, then strips line ends, and only then measures the length. The prefix that
 * service_authorization writes is the one answer_internal_request strips before it compares.
 */
#include "server/daemon/service_key.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace duelrun::server {

std::string load_service_key(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("cannot read the service key file " + file.string());
  // Any permission bit for group or others refuses the file: 0600 and 0400 pass, 0640 and 0601 do
  // not.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw std::runtime_error("the service key file " + file.string() + " may be read by others (chmod 600 it)");
  }
  std::ifstream in(file, std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Catches a failed open, which sets the fail bit without end of file.
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read the service key file " + file.string());
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  if (key.size() < kMinServiceKeyBytes) {
    throw std::runtime_error("the service key in " + file.string() + " is shorter than " +
                             std::to_string(kMinServiceKeyBytes) + " bytes");
  }
  return key;
}

bool service_key_matches(std::string_view presented, std::string_view key) {
  // Otherwise an empty presented key would equal an empty configured one.
  if (key.empty()) return false;
  // Every byte of the longer of the two is read, whatever differs where.
  const std::size_t length = std::max(presented.size(), key.size());
  // Starting from 1 on unequal lengths keeps the zero padding below from matching real zero bytes.
  unsigned difference = presented.size() == key.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < presented.size() ? presented[i] : 0);
    const auto b = static_cast<unsigned char>(i < key.size() ? key[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

std::string service_authorization(std::string_view key) {
  std::string value = "Service ";
  value.append(key);
  return value;
}

}  // namespace duelrun::server
