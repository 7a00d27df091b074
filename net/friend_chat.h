// _Chat_: the chat component on the match manager's first child. It keeps the phone on the
// chat service, carries the two private messages of a friend challenge ("0001" challenge,
// "0002" refusal) and keeps the hub's play-with-friend button usable only while it can chat.
//
// The sender of a message is the service's word, never the message's: a "0001" names its
// room, but the challenger is whoever the service says sent it, and one's own account is
// never a challenger. Anything that is not an array of strings of the expected length is
// dropped.
#pragma once

#include <string>

#include "net/match_screens.h"
#include "platform/chat/chat_client.h"
#include "platform/engine/app.h"

namespace duelrun {

class NetworkManager;

class _Chat_ : public engine::Component, public ChatChild, public chat::ChatListener {
 public:
  static constexpr const char* ChallangeCode = "0001";
  static constexpr const char* ChallangeRejectCode = "0002";
  static constexpr int kChatDisconnectTimeoutMs = 350000;
  static constexpr double kWatchSeconds = 0.1;

  chat::ChatClient* VemiChatClient = nullptr;
  engine::Ref<NetworkManager> NM;

  void Xonnect();
  void SendChallange(const std::string& MyName, const std::string& RoomName, const std::string& OPID) override;
  void RejectInvite(const std::string& OPID) override;
  void CloseChat() override;
  bool CanChat() const override;

  // What a private message did: shown a dialog, answered busy, passed a refusal on, or dropped.
  enum class Received { Dialog, AnsweredBusy, Refusal, Dropped };
  Received OnPrivateMessage(const std::string& sender, const chat::Value& message, const std::string& channelName);

  void start() override;
  void onDisable() override;
  void onDestroy() override;

  // ---- chat service callbacks
  void on_connected() override;
  void on_disconnected(chat::DisconnectCause cause) override;
  void on_private_message(const std::string& sender, const chat::Value& message, const std::string& channel) override;

 private:
  engine::Routine PlaywithFriend();
  void listen(bool on);
  std::string OwnId() const;

  bool listening_ = false;
};

}  // namespace duelrun
