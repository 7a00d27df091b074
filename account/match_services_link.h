// What the account manager needs of the room and chat clients: disconnecting both for a
// clean restart, knowing when the room client is disconnected, and its disconnect time-out
// around app pauses. The match networking provides it through App::services(); until it
// does, the phone never connected, so the room counts as disconnected and there is nothing
// to disconnect.
#pragma once

namespace duelrun {

class MatchServicesLink {
 public:
  virtual ~MatchServicesLink() = default;
  virtual void disconnectRoom() = 0;
  virtual bool roomDisconnected() const = 0;
  virtual void setRoomDisconnectTimeout(int milliseconds) = 0;
  // The chat client of the match manager object, with the cause "by client logic".
  virtual void disconnectChat() = 0;
};

}  // namespace duelrun
