// Two or three phones in the hub's lobby on the in-process services, made friends through
// the back-end, with the friends screen open and the chat's private messages recorded.
#pragma once

#include <string>
#include <vector>

#include "friends/friend_row.h"
#include "friends/friends_list.h"
#include "in_process/in_process_chat_client.h"
#include "net/challenge_dialog.h"
#include "net/friend_chat.h"
#include "tests/net/match_rig.h"

namespace duelrun::testing {

// Records the codes of the private messages a phone receives from others, in order.
class ChatRecorder : public chat::ChatListener {
 public:
  ChatRecorder(std::string phone, std::vector<std::string>& log) : phone_(std::move(phone)), log_(log) {}
  void on_private_message(const std::string& sender, const chat::Value& message, const std::string&) override {
    if (sender == self) return;
    const auto* items = message.get_if<room::Array>();
    const std::string* code = items && !items->empty() ? (*items)[0].get_if<std::string>() : nullptr;
    log_.push_back(phone_ + " got " + (code ? *code : std::string("?")));
  }
  std::string self;

 private:
  std::string phone_;
  std::vector<std::string>& log_;
};

inline chat::ChatClient* chatOf(MatchWorld::Phone& p) { return p.app->services().get<chat::ChatClient>(); }

inline DynamicScroll_Friends* friendsScreen(MatchWorld::Phone& p) {
  return p.app->findComponentWithTag<DynamicScroll_Friends>("Friends_List");
}

// The live rows of the friends screen with this tag, in order.
inline std::vector<FriendData*> rows(MatchWorld::Phone& p, const char* tag) {
  std::vector<FriendData*> out;
  DynamicScroll_Friends* screen = friendsScreen(p);
  if (!screen) return out;
  for (auto& row : screen->Temporary_template_Data)
    if (row && !row->destroyPending() && row->tag() == tag) out.push_back(row->getComponent<FriendData>());
  return out;
}

inline std::string rowText(FriendData* row, const char* child) {
  engine::GameObject* o = row ? row->gameObject().findChild(child) : nullptr;
  auto* t = o ? o->getComponent<engine::Text>() : nullptr;
  return t ? t->text : std::string("<none>");
}

// The message on the challenger's panel; empty while it only waits.
inline std::string challengeMessage(MatchWorld::Phone& p) {
  engine::GameObject* panel = p.app->findWithTag("Challange_panel");
  engine::GameObject* error = panel ? panel->findChild("Error") : nullptr;
  if (!error || !error->activeSelf()) return {};
  return error->findChild("BG/MSG")->getComponent<engine::Text>()->text;
}

inline engine::Button* challengeOk(MatchWorld::Phone& p) {
  engine::GameObject* panel = p.app->findWithTag("Challange_panel");
  engine::GameObject* ok = panel ? panel->findChild("Error/BG/OKButton") : nullptr;
  return ok ? ok->getComponent<engine::Button>() : nullptr;
}

class FriendsWorld : public MatchWorld {
 public:
  // `a` asks `b`, and `b` accepts through the back-end.
  void befriend(Phone& a, Phone& b) {
    a.hub()->ADDFRIENDPF(b.vnm()->MyPlayerId);
    run(0.5);
    b.vnm()->ConfirmRequest(a.vnm()->MyPlayerId);
    run(0.5);
  }

  // Opens the play-with-friend panel and waits for `friends` friend rows.
  DynamicScroll_Friends* openFriends(Phone& p, size_t friends) {
    EXPECT_TRUE(runUntil([&] { return chatOf(p)->can_chat() && p.hub()->play_with_friend_btn->interactable; }));
    EXPECT_TRUE(p.hub()->play_with_friend_btn->press());
    EXPECT_TRUE(runUntil([&] { return rows(p, "FriendBlock").size() == friends; }));
    return friendsScreen(p);
  }

  // Phone `from` presses Challenge on the row of `to`.
  void challenge(Phone& from, Phone& to) {
    for (FriendData* row : rows(from, "FriendBlock"))
      if (row->ID == to.vnm()->MyPlayerId) {
        ASSERT_TRUE(row->ChallangeBtn->press());
        return;
      }
    FAIL() << "no row for " << to.vnm()->Player_Name;
  }

  void record(Phone& p, const std::string& label) {
    recorders_.push_back(std::make_unique<ChatRecorder>(label, log));
    recorders_.back()->self = p.vnm()->MyPlayerId;
    chatOf(p)->add_listener(recorders_.back().get());
    listening_.push_back(chatOf(p));
  }

  ~FriendsWorld() {
    for (size_t i = 0; i < recorders_.size(); ++i) listening_[i]->remove_listener(recorders_[i].get());
  }

  std::vector<std::string> log;

 private:
  std::vector<std::unique_ptr<ChatRecorder>> recorders_;
  std::vector<chat::ChatClient*> listening_;
};

inline ChallangeTimeout* dialog(MatchWorld::Phone& p) { return p.app->findObjectOfType<ChallangeTimeout>(); }

inline std::vector<ChallangeTimeout*> dialogs(MatchWorld::Phone& p) {
  std::vector<ChallangeTimeout*> out;
  for (auto& o : p.app->objects())
    if (!o->destroyPending())
      if (auto* d = o->getComponent<ChallangeTimeout>()) out.push_back(d);
  return out;
}

}  // namespace duelrun::testing
