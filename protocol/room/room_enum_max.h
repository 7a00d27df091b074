// The largest valid value of each room enum on the wire, for the field decoder's range checks.
// Included by every wire format that carries these enums (room and chat).
#pragma once

#include "protocol/room/field_codec.h"
#include "protocol/room/room_types.h"

namespace duelrun::room::wire {
template <> struct EnumMax<RpcTarget> { static constexpr auto value = RpcTarget::AllBufferedViaServer; };
template <> struct EnumMax<EventReceivers> { static constexpr auto value = EventReceivers::MasterClient; };
template <> struct EnumMax<ErrorCode> { static constexpr auto value = ErrorCode::MalformedMessage; };
template <> struct EnumMax<DisconnectCause> { static constexpr auto value = DisconnectCause::ExceptionOnConnect; };
template <> struct EnumMax<Operation> { static constexpr auto value = Operation::Unknown; };
}  // namespace duelrun::room::wire
