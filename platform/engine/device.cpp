/*
 * Gives the phone an id of 32 hexadecimal digits: derived from the seed without a data directory,
 * otherwise read from a file there, or drawn at random and written back when that file holds no
 * valid id.
 */
#include "platform/engine/device.h"

#include <fstream>
#include <random>

namespace duelrun::engine {

namespace {

std::string hexId(uint64_t hi, uint64_t lo) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each word gives 16 digits with leading zeros kept, so the result has the length validId asks
  // for.
  for (uint64_t v : {hi, lo})
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
  return out;
}

bool validId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Device::Device(const std::filesystem::path& dataDir, uint64_t seed) {
  if (dataDir.empty()) {
    std::mt19937_64 gen(seed ^ 0x9e3779b97f4a7c15ull);
    uniqueId_ = hexId(gen(), gen());
    return;
  }
  const auto file = dataDir / "device_id";
  std::ifstream in(file);
  std::string id;
  if (in && std::getline(in, id) && validId(id)) {
    uniqueId_ = id;
    return;
  }
  std::random_device rd;
  auto word = [&] { return (static_cast<uint64_t>(rd()) << 32) | rd(); };
  uniqueId_ = hexId(word(), word());
  // Failures to write are not reported: the id still holds for this object, but a later Device
  // draws another.
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  std::ofstream out(file, std::ios::trunc);
  out << uniqueId_ << '\n';
}

}  // namespace duelrun::engine
