/*
 * Adds up sizes by walking a value or message. The overloads for Value, Array and Map call each
 * other, so nested data is counted to its full depth, and the message overloads add their own
 * strings on top. The time taken grows with the number of elements.
 */
#include "server/room/footprint.h"

#include <type_traits>

namespace duelrun::room {
namespace {

constexpr std::size_t kPerValue = sizeof(Value);
constexpr std::size_t kPerMessage = 32;

// Counts the string objects as well as their characters: "ab" and "cde" give two
// sizeof(std::string) plus 5.
std::size_t strings(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n += sizeof(std::string) + t.size();
  return n;
}

}  // namespace

// An empty array gives 0. The array's own fixed cost is added by the Value overload when it sits
// inside a value.
std::size_t footprint(const Array& values) {
  std::size_t n = 0;
  for (const auto& v : values) n += footprint(v);
  return n;
}

std::size_t footprint(const Map& values) {
  std::size_t n = 0;
  for (const auto& [key, v] : values) n += sizeof(std::string) + key.size() + footprint(v);
  return n;
}

// An array value holding two values without payload costs three kPerValue: one for itself and one
// for each element.
std::size_t footprint(const Value& value) {
  return kPerValue + std::visit(
                         [](const auto& v) -> std::size_t {
                           using T = std::decay_t<decltype(v)>;
                           if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) return v.size();
                           else if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Map>) return footprint(v);
                           else return 0;
                         },
                         value.storage());
}

// sizeof already covers the members themselves, so only the characters of the path and the
// contents of the data come on top.
std::size_t footprint(const NetworkedObject& object) {
  return sizeof(NetworkedObject) + object.path.size() + footprint(object.data);
}

std::size_t footprint(const to_client::RemoteCall& call) {
  return sizeof(call) + call.method.size() + footprint(call.args);
}

// The message type picks its branch at compile time. kPerMessage stands for everything of fixed
// size, so the branches add only strings, lists and values.
std::size_t footprint(const ClientMessage& message) {
  return kPerMessage + std::visit(
                           [](const auto& m) -> std::size_t {
                             using T = std::decay_t<decltype(m)>;
                             if constexpr (std::is_same_v<T, to_server::Connect>) {
                               return m.ticket.size() + m.app.app_id.size() + m.app.app_version.size() + m.app.region.size();
                             } else if constexpr (std::is_same_v<T, to_server::CreateRoom>) {
                               return m.name.size() + strings(m.options.expected_users) + footprint(m.options.custom_properties);
                             } else if constexpr (std::is_same_v<T, to_server::JoinRoom> ||
                                                  std::is_same_v<T, to_server::RejoinRoom>) {
                               return m.name.size();
                             } else if constexpr (std::is_same_v<T, to_server::SetRoomProperties>) {
                               return footprint(m.changes);
                             } else if constexpr (std::is_same_v<T, to_server::SetNickname>) {
                               return m.nickname.size();
                             } else if constexpr (std::is_same_v<T, to_server::RemoteCall>) {
                               return m.method.size() + footprint(m.args);
                             } else if constexpr (std::is_same_v<T, to_server::RaiseEvent>) {
                               return footprint(m.content);
                             } else if constexpr (std::is_same_v<T, to_server::Instantiate>) {
                               return footprint(m.object);
                             } else if constexpr (std::is_same_v<T, to_server::Stream>) {
                               return footprint(m.values);
                             } else if constexpr (std::is_same_v<T, to_server::FindFriends>) {
                               return strings(m.user_ids);
                             } else {
                               // Reached by message types not named above, which cost kPerMessage
                               // alone. A new type that carries strings or values needs its own
                               // branch, as the code still compiles without one.
                               return 0;
                             }
                           },
                           message);
}

}  // namespace duelrun::room
