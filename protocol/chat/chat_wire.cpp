// Field lists of every chat message: the order here is the wire format.
// New fields go into new message kinds, so that old peers keep reading the old ones.
#include "protocol/chat/chat_wire.h"

#include "protocol/room/field_codec.h"
#include "protocol/room/room_enum_max.h"

// Gives each chat message struct a visit_fields that hands its members, in wire order, to whatever
// visitor it gets. The room codec passes an Encoder to append the fields or a Decoder to fill them
// in, so one list serves both directions and the two cannot drift apart. The macro must be used
// inside the struct's own namespace, because the codec finds visit_fields by argument-dependent
// lookup. The encode and decode functions at the end only choose the variant and the label for
// error texts.
#define DUELRUN_FIELDS(Type, ...)          \
  template <class V>                       \
  void visit_fields(V& v, const Type& m) { \
    (void)m;                               \
    v(__VA_ARGS__);                        \
  }

namespace duelrun::chat {
namespace to_server {
// The kind is the struct's position in ChatClientMessage, so a default Connect travels as [0,
// app_id, app_version, ticket, 10000]. Swapping two strings here still compiles and still decodes,
// but an older peer would read each into the other's member.
DUELRUN_FIELDS(Connect, m.app_id, m.app_version, m.ticket, m.disconnect_timeout_ms)
DUELRUN_FIELDS(SetDisconnectTimeout, m.ms)
DUELRUN_FIELDS(Ping, m.client_time_ms)
DUELRUN_FIELDS(SendPrivate, m.recipient, m.message)
DUELRUN_FIELDS(Disconnect)
}  // namespace to_server
namespace to_client {
DUELRUN_FIELDS(Connected, m.user_id)
DUELRUN_FIELDS(ConnectRefused, m.cause, m.message)
DUELRUN_FIELDS(Pong, m.client_time_ms)
DUELRUN_FIELDS(PrivateMessage, m.sender, m.recipient, m.message, m.channel)
DUELRUN_FIELDS(SendFailed, m.error, m.recipient, m.message)
DUELRUN_FIELDS(Disconnected, m.cause)
}  // namespace to_client
}  // namespace duelrun::chat

namespace duelrun::room::wire {
// Lets SendFailed carry codes 0 to 4; the decoder refuses 5 as out of range. An enumerator added
// after MessageTooLarge must become the new value here, and the specialisation has to stay above
// the decode functions that instantiate it.
template <> struct EnumMax<chat::ChatError> { static constexpr auto value = chat::ChatError::MessageTooLarge; };
}  // namespace duelrun::room::wire

namespace duelrun::chat {

std::string encode(const ChatClientMessage& message) { return room::wire::encode_variant(message); }
std::string encode(const ChatServerMessage& message) { return room::wire::encode_variant(message); }

// The label opens every error text: a SendPrivate that arrives as just [3] gives "chat request
// kind 3 field 1: missing".
room::Decoded<ChatClientMessage> decode_chat_client_message(std::string_view bytes) {
  return room::wire::decode_variant<ChatClientMessage>(bytes, "chat request");
}

room::Decoded<ChatServerMessage> decode_chat_server_message(std::string_view bytes) {
  return room::wire::decode_variant<ChatServerMessage>(bytes, "chat message");
}

std::string_view chat_error_name(ChatError error) {
  switch (error) {
    case ChatError::Ok: return "Ok";
    case ChatError::NotConnected: return "NotConnected";
    case ChatError::BadRecipient: return "BadRecipient";
    case ChatError::RecipientOffline: return "RecipientOffline";
    case ChatError::MessageTooLarge: return "MessageTooLarge";
  }
  return "Unknown";
}

}  // namespace duelrun::chat
