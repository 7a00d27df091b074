// Names of the room service's codes, for logs and test messages.
// Kept beside the enums' order: a new code needs its name here.
#include "protocol/room/room_types.h"

namespace duelrun::room {

// The views point at string literals, so they stay valid for the whole run and callers may keep
// them. With no default case, a compiler that warns about unhandled enumerators can point out a
// code that has no name yet.
std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::Ok: return "Ok";
    case ErrorCode::NotConnected: return "NotConnected";
    case ErrorCode::NotInLobbyOrMaster: return "NotInLobbyOrMaster";
    case ErrorCode::NotInRoom: return "NotInRoom";
    case ErrorCode::NotMasterClient: return "NotMasterClient";
    case ErrorCode::RoomDoesNotExist: return "RoomDoesNotExist";
    case ErrorCode::RoomClosed: return "RoomClosed";
    case ErrorCode::RoomFull: return "RoomFull";
    case ErrorCode::ReservedForOthers: return "ReservedForOthers";
    case ErrorCode::RoomAlreadyExists: return "RoomAlreadyExists";
    case ErrorCode::NoRandomMatchFound: return "NoRandomMatchFound";
    case ErrorCode::AlreadyActiveInRoom: return "AlreadyActiveInRoom";
    case ErrorCode::InactiveInRoom: return "InactiveInRoom";
    case ErrorCode::NotInactiveInRoom: return "NotInactiveInRoom";
    case ErrorCode::InvalidArgument: return "InvalidArgument";
    case ErrorCode::NotOwner: return "NotOwner";
    case ErrorCode::UnknownView: return "UnknownView";
    case ErrorCode::MalformedMessage: return "MalformedMessage";
  }
  // Reached only by a number outside the enum, such as 18 cast to ErrorCode, since the named codes
  // end at 17.
  return "Unknown";
}

// Chat's ConnectRefused and Disconnected carry this same enum, so these names serve both services.
// "None" is the real cause 0 and differs from the "Unknown" returned for a number above 8.
std::string_view disconnect_cause_name(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
    case DisconnectCause::ClientTimeout: return "ClientTimeout";
    case DisconnectCause::ServerTimeout: return "ServerTimeout";
    case DisconnectCause::DisconnectByServer: return "DisconnectByServer";
    case DisconnectCause::InvalidAuthentication: return "InvalidAuthentication";
    case DisconnectCause::AuthenticationTicketExpired: return "AuthenticationTicketExpired";
    case DisconnectCause::InvalidAppSettings: return "InvalidAppSettings";
    case DisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
  }
  // A cause read by the field decoder does not get here, because EnumMax limits it to
  // ExceptionOnConnect; a value cast elsewhere still can.
  return "Unknown";
}

// The names match the enumerators exactly, so a log line can be searched for in the code.
std::string_view operation_name(Operation operation) {
  switch (operation) {
    case Operation::JoinLobby: return "JoinLobby";
    case Operation::CreateRoom: return "CreateRoom";
    case Operation::JoinRoom: return "JoinRoom";
    case Operation::JoinRandomRoom: return "JoinRandomRoom";
    case Operation::RejoinRoom: return "RejoinRoom";
    case Operation::LeaveRoom: return "LeaveRoom";
    case Operation::SetRoomState: return "SetRoomState";
    case Operation::SetRoomProperties: return "SetRoomProperties";
    case Operation::SetNickname: return "SetNickname";
    case Operation::RemoteCall: return "RemoteCall";
    case Operation::RaiseEvent: return "RaiseEvent";
    case Operation::Instantiate: return "Instantiate";
    case Operation::Destroy: return "Destroy";
    case Operation::Stream: return "Stream";
    case Operation::FindFriends: return "FindFriends";
    // Operation::Unknown is a real wire value, 15, and shares its text with the fallback below.
    // The name alone cannot tell an unreadable message from a number outside the enum; compare the
    // enum value where that matters.
    case Operation::Unknown: return "Unknown";
  }
  return "Unknown";
}

}  // namespace duelrun::room
