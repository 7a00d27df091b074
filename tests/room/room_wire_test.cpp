// The room wire format: every message kind survives a round trip, and malformed bytes of every
// sort come back as a readable error rather than a crash or a half-built message.
#include <gtest/gtest.h>

#include "protocol/room/room_wire.h"
#include "protocol/room/value_codec.h"

namespace duelrun::room {
namespace {


// Packs one tree that holds a value of each sort used here, nested arrays and a map included, and
// expects an equal tree back. The integer 1 << 40 does not fit in 32 bits, so a codec that
// narrowed integers would show, and the byte string holds a zero byte, which must not end it
// early.
TEST(RoomWire, ValuesKeepTheirTypesThroughMsgpack) {
  const Value tree(Array{Value(), Value(true), Value(-5), Value(std::int64_t{1} << 40), Value(1.5f), Value(2.25),
                         Value("Ann"), Value(Bytes{0, 255}), Value(Map{{"k", Value(Array{Value(1)})}})});
  auto back = from_msgpack(to_msgpack(tree));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), tree);
  // Index 4 is the 1.5f. 1.5 is the same number as a float and as a double, so its value alone
  // cannot tell whether it was widened on the way; the type is asked for by name.
  EXPECT_TRUE(back.value().get_if<Array>()->at(4).is<float>()) << "a 32-bit float stays one";
}

// Sends one sample of each alternative of both message variants through encode and decode. The
// decoded message is encoded again and the two byte strings compared, so a field the decoder lost
// or swapped shows up as different bytes.
TEST(RoomWire, EveryMessageKindRoundTrips) {
  NetworkedObject object{2001, 2, "Players/P3", {2.66f, 0.2f, -6}, {0, 0.5f, 0, 1}, 3, {Value(3)}};
  RoomOptions options;
  options.max_players = 2;
  options.expected_users = {"a", "b"};
  options.custom_properties = {{"k", Value(1)}};
  RoomSnapshot room{"r", true, false, 2, true, 1000, {"a"}, {{"Ann", Value(3)}}, {{1, "u", "Ann", false}}, 1};
  // The samples stand in the order of the variant, so a position here is also the kind number on
  // the wire: Connect is 0 and AcceptRedirects 20. They include awkward contents on purpose, such
  // as an absent optional in SetRoomState and a null property value.
  const std::vector<ClientMessage> requests = {
      to_server::Connect{{"id", "1.05", "eu"}, "ticket", 5000}, to_server::SetDisconnectTimeout{3000},
      to_server::Ping{9}, to_server::JoinLobby{}, to_server::LeaveLobby{}, to_server::CreateRoom{"r", options},
      to_server::JoinRoom{"r"}, to_server::RejoinRoom{"r"}, to_server::JoinRandomRoom{},
      to_server::LeaveRoom{true}, to_server::SetRoomState{false, std::nullopt},
      to_server::SetRoomProperties{{{"Ann", Value()}}}, to_server::SetNickname{"Ann"},
      to_server::RemoteCall{1, "GH", {Value(2)}, RpcTarget::AllBufferedViaServer},
      to_server::RaiseEvent{1, Value(Array{Value("3")}), EventReceivers::MasterClient}, to_server::Instantiate{object},
      to_server::Destroy{2001}, to_server::Stream{2001, 7, {Value(1.0f)}}, to_server::FindFriends{{"a", "b"}},
      to_server::Disconnect{}, to_server::AcceptRedirects{}};
  // A kind added to the variant without a sample in this list fails here, before the loop could
  // pass without it.
  ASSERT_EQ(requests.size(), std::variant_size_v<ClientMessage>);
  for (const auto& m : requests) {
    auto back = decode_client_message(encode(m));
    ASSERT_TRUE(back) << back.error();
    // Some kinds carry the same fields, such as JoinRoom and RejoinRoom with one name each, so the
    // kind is compared by itself as well.
    EXPECT_EQ(back.value().index(), m.index());
    EXPECT_EQ(encode(back.value()), encode(m));
  }
  const std::vector<ServerMessage> answers = {
      to_client::Connected{"u", 5}, to_client::ConnectRefused{DisconnectCause::AuthenticationTicketExpired, "x"},
      to_client::Pong{1, 2}, to_client::LobbyJoined{}, to_client::LobbyLeft{},
      to_client::OperationFailed{Operation::JoinRoom, ErrorCode::RoomFull, "full"},
      to_client::RoomJoined{true, false, 1, room}, to_client::RoomLeft{}, to_client::PlayerJoined{{2, "", "Bob", false}},
      to_client::PlayerLeft{2, true}, to_client::PlayerChanged{{2, "", "Bo", false}}, to_client::MasterChanged{2},
      to_client::RoomStateChanged{false, true}, to_client::PropertiesChanged{{{"Ann", Value(4)}}, 1},
      to_client::RemoteCall{1, 1, "FG", {Value("u")}, 77}, to_client::Event{2, 0, Value(Array{}), 78},
      to_client::ObjectCreated{object, 79}, to_client::ObjectDestroyed{2001}, to_client::Stream{2, 2001, 8, {}, 80},
      to_client::FriendList{{{"a", true, "r"}}}, to_client::Disconnected{DisconnectCause::ServerTimeout},
      to_client::Redirect{"10.0.0.2:17843", Operation::JoinRandomRoom, "room-b-1"}};
  ASSERT_EQ(answers.size(), std::variant_size_v<ServerMessage>);
  for (const auto& m : answers) {
    auto back = decode_server_message(encode(m));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(encode(back.value()), encode(m));
  }
  // The object travels in full here and is compared by its own equality rather than by its bytes,
  // which covers position, rotation and the instantiation data after decoding.
  auto created = decode_server_message(encode(ServerMessage(to_client::ObjectCreated{object, 79})));
  EXPECT_EQ(std::get<to_client::ObjectCreated>(created.value()).object, object);
}

// Peers of an older build know only the earlier kinds: new kinds are appended, so theirs keep their numbers.
TEST(RoomWire, KindsKeepTheirNumbersAsNewOnesAreAppended) {
  // A message is an array whose first element is its kind number. The lambda reads it without
  // checks, so it must be given bytes that decode to a non-empty array starting with an integer,
  // as encode's output does.
  const auto kind_of = [](const std::string& bytes) {
    auto value = from_msgpack(bytes);
    return *value.value().get_if<Array>()->front().get_if<std::int64_t>();
  };
  EXPECT_EQ(kind_of(encode(ClientMessage(to_server::Connect{}))), 0);
  EXPECT_EQ(kind_of(encode(ClientMessage(to_server::JoinRandomRoom{}))), 8);
  EXPECT_EQ(kind_of(encode(ClientMessage(to_server::Disconnect{}))), 19);
  // AcceptRedirects and Redirect come last in their variants, right after Disconnect at 19 and
  // Disconnected at 20. Putting a new kind anywhere but at the end would shift the numbers checked
  // here.
  EXPECT_EQ(kind_of(encode(ClientMessage(to_server::AcceptRedirects{}))), 20);
  EXPECT_EQ(kind_of(encode(ServerMessage(to_client::OperationFailed{}))), 5);
  EXPECT_EQ(kind_of(encode(ServerMessage(to_client::Disconnected{}))), 20);
  EXPECT_EQ(kind_of(encode(ServerMessage(to_client::Redirect{}))), 21);
}

TEST(RoomWire, MalformedInputIsRefusedWithAReason) {
  auto packed = [](const Value& v) { return to_msgpack(v); };
  Value deep;
  // Each pass wraps the previous value in a one-element array, so after the loop the null lies 40
  // arrays down.
  for (int i = 0; i < 40; ++i) deep = Value(Array{deep});
  // The numbers in the packed cases are kinds: 7 is RejoinRoom, which takes exactly one string, so
  // none, two or an integer are all refused. 1 is SetDisconnectTimeout, given a value beyond 32
  // bits, and 13 is RemoteCall with 9 as its target. The raw byte strings state their length
  // because one of them holds a zero byte, at which a plain C string would end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"truncated", std::string("\x93\x01", 2)},
      {"trailing bytes", packed(Value(Array{Value(2)})) + "x"},
      {"not an array", packed(Value("hello"))},
      {"empty array", packed(Value(Array{}))},
      {"unknown kind", packed(Value(Array{Value(99)}))},
      {"negative kind", packed(Value(Array{Value(-1)}))},
      {"missing field", packed(Value(Array{Value(7)}))},
      {"extra field", packed(Value(Array{Value(7), Value("r"), Value(1)}))},
      {"wrong type", packed(Value(Array{Value(7), Value(5)}))},
      {"enum out of range", packed(Value(Array{Value(13), Value(1), Value("m"), Value(Array{}), Value(9)}))},
      {"integer out of range", packed(Value(Array{Value(1), Value(std::int64_t{1} << 40)}))},
      {"nested too deep", packed(Value(Array{Value(11), deep}))},
      {"map with an integer key", std::string("\x92\x0b\x81\x01\x01", 5)},
      {"extension type", std::string("\x92\x02\xd4\x01\x00", 5)},
      {"huge array header", std::string("\xdd\xff\xff\xff\xff", 5)},
  };
  for (const auto& [name, bytes] : cases) {
    auto decoded = decode_client_message(bytes);
    EXPECT_FALSE(decoded) << name;
    EXPECT_FALSE(decoded.error().empty()) << name;
  }
}

}  // namespace
}  // namespace duelrun::room
