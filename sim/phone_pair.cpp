/*
 * Drives two phones together through the hub until they are friends. The constructor sets up
 * services, scripts and pilots, and runUntil is the loop that the waiting steps here share: it
 * advances both phones on one continuing frame clock and lets watch collect the messages each has
 * shown. ready has to succeed before befriend, which uses the hub and the account objects without
 * checking them. On failure these steps return false, and standings describes where both phones
 * are.
 */
#include "sim/phone_pair.h"

#include "account/account_manager.h"
#include "friends/friend_row.h"
#include "friends/friends_list.h"
#include "game/scene_index.h"
#include "menus/hub.h"
#include "net/challenge_dialog.h"
#include "net/match_manager.h"
#include "platform/chat/chat_client.h"
#include "sim/match_steps.h"

namespace duelrun::sim {

namespace {

// Frames a new account needs to reach the hub, at most.
constexpr double kBootSeconds = 60;
// Limit in frame-clock seconds for each single wait in befriend, not for the whole of it.
constexpr double kStepSeconds = 15;

// A missing or hidden button counts as a failed press, so a script step can't press what a player
// couldn't see.
bool press(const engine::Ref<engine::Button>& b) { return b && b->gameObject().activeInHierarchy() && b->press(); }

// The pointers belong to the app's objects, and a list can change in any frame. Callers therefore
// ask again after each wait and don't keep the result.
std::vector<FriendData*> rows(engine::App& app, const char* tag) {
  std::vector<FriendData*> out;
  for (engine::GameObject* o : app.findAllWithTag(tag))
    if (auto* row = o->getComponent<FriendData>()) out.push_back(row);
  return out;
}

}  // namespace

// Members are initialised in the order the class declares them, so data_ must come before
// services_, and services_ before pacer_, which asks it about real time.
PhonePair::PhonePair(const Options& options)
    : data_(options.data),
      services_(options.server, data_.forServices()),
      fps_(options.fps),
      trace_(options.trace.empty() ? nullptr : std::make_unique<TraceFile>(options.trace)),
      pacer_(services_.realTime()) {
  services_.useTransportsOf(options);
  for (int k = 0; k < 2; ++k) {
    scripted_[static_cast<size_t>(k)] = options.scripts.count(k) > 0;
    auto script = options.scripts.count(k) ? script::loadScript(options.scripts.at(k)) : std::vector<script::Section>{};
    phones_.push_back(std::make_unique<Phone>(k, options.seed, data_.forPhone(k), std::move(script),
                                              options.scripts.count(k) ? options.scripts.at(k) : "script"));
    engine::App& a = phones_.back()->app();
    phones_.back()->setTrace(trace_.get());
    services_.equip(a, k);
    pilots_.push_back(std::make_unique<FlowPilot>("Runner" + a.device().uniqueId().substr(0, 6), options.character,
                                                  FlowPilot::Goal::Hub));
    FlowPilot* pilot = pilots_.back().get();
    phones_.back()->setBeforeFrame([pilot](engine::App& x) { pilot->frame(x); });
    // Captures `this`, so the pair must not move once it is built.
    phones_.back()->setPeers([this](int n) { return n >= 0 && n < 2 ? &phones_[static_cast<size_t>(n)]->app() : nullptr; });
    a.scenes().loadNow(kBootScene);
  }
}

// Runs after each frame and adds only what is new to the phone's list of shown messages. Three
// sources feed it: the pilot's own list, the hub's response panel, and dialogs or error texts
// among the live objects.
void PhonePair::watch(int k) {
  engine::App& a = app(k);
  auto& shown = shown_[static_cast<size_t>(k)];
  const auto& console = pilots_[static_cast<size_t>(k)]->shown();
  // `n` is a reference into pilotShown_, so the count survives the call and each entry of the
  // pilot is copied once.
  for (size_t& n = pilotShown_[static_cast<size_t>(k)]; n < console.size(); ++n) shown.push_back(console[n]);
  auto& seen = seen_[static_cast<size_t>(k)];
  if (MultiplayerUI* hub = a.findObjectOfType<MultiplayerUI>(); hub && hub->Response && hub->ResponseMsg_Txt) {
    // A hidden panel counts as empty text, and that resets the memory. A message that stays up for
    // 30 frames is recorded once; if the panel closes and opens with the same words, it is
    // recorded again.
    const std::string text = hub->Response->activeInHierarchy() ? hub->ResponseMsg_Txt->text : std::string();
    if (!text.empty() && text != lastMessage_[static_cast<size_t>(k)]) shown.push_back(text);
    lastMessage_[static_cast<size_t>(k)] = text;
  }
  for (auto& o : a.objects()) {
    if (o->destroyPending() || !o->activeInHierarchy()) continue;
    // The empty text is ruled out before the id is stored, so a dialog that gets its words some
    // frames later is still caught. After that its id is known, and later changes of its text are
    // not recorded.
    if (auto* dialog = o->getComponent<ChallangeTimeout>(); dialog && dialog->Msg && !dialog->Msg->text.empty())
      if (seen.insert(o->id()).second) shown.push_back(dialog->Msg->text);
    // Matches by place in the tree: an object "MSG" whose grandparent is "Error".
    if (o->name() == "MSG" && o->parent() && o->parent()->parent() && o->parent()->parent()->name() == "Error")
      if (auto* t = o->getComponent<engine::Text>(); t && !t->text.empty() && seen.insert(o->id()).second)
        shown.push_back(t->text);
  }
}

// Tests `done` before each frame and once more after the last, so a condition that already holds
// costs no frame and one met by the final frame still counts. At 60 fps a wait of 15 s is at most
// 900 frames.
bool PhonePair::runUntil(const std::function<bool()>& done, double seconds) {
  const int64_t frames = static_cast<int64_t>(seconds * fps_);
  for (int64_t i = 0; i < frames; ++i) {
    if (done()) return true;
    // frame_ carries on across calls, so the clock never jumps back between two steps.
    const int64_t start = frameStartMicros(frame_++, fps_);
    pacer_.waitFor(start);
    for (auto& p : phones_) p->frame(start);
    for (int k = 0; k < 2; ++k) watch(k);
  }
  return done();
}

std::string PhonePair::standings() {
  std::string text;
  for (int k = 0; k < 2; ++k) {
    text += (k ? "; phone " : "phone ") + std::to_string(k) + ": " + standing(app(k));
    if (auto* chat = app(k).services().get<chat::ChatClient>()) text += chat->can_chat() ? ", chat up" : ", chat down";
    if (const auto& said = shown(k); !said.empty()) text += ", shown \"" + said.back() + "\"";
  }
  return text;
}

// The match manager, the chat and the hub come up separately, so all of them must be ready on both
// phones in the same check.
bool PhonePair::ready() {
  return runUntil(
      [this] {
        for (int k = 0; k < 2; ++k) {
          NetworkManager* nm = NetworkManager::NM(app(k)).get();
          auto* chat = app(k).services().get<chat::ChatClient>();
          MultiplayerUI* hub = app(k).findObjectOfType<MultiplayerUI>();
          if (!pilots_[static_cast<size_t>(k)]->done() || !nm || nm->state != NetworkManager::States::InLobby || !chat ||
              !chat->can_chat() || !hub || !hub->play_with_friend_btn->interactable)
            return false;
        }
        return true;
      },
      kBootSeconds);
}

// `from` sends the request and `to` accepts it. The hub pointers are kept across many frames, so
// both phones must stay in the hub scene throughout.
bool PhonePair::befriend(int from, int to) {
  engine::App& asker = app(from);
  engine::App& friendApp = app(to);
  MultiplayerUI* hub = asker.findObjectOfType<MultiplayerUI>();
  const std::string friendId = Vemi_Net_Manager::VNM(friendApp)->MyPlayerId;
  if (!press(hub->Add_friend_btn)) return false;
  hub->Friend_Id_Text->submit(friendId);
  if (!press(hub->Add_Btn)) return false;
  if (!runUntil([&] { return hub->Response->activeInHierarchy(); }, kStepSeconds)) return false;
  run(0.2);
  // The results of these two presses are ignored: they only close panels, and the request has been
  // answered by then.
  press(hub->Response_Ok_Btn);
  press(hub->AddFriend_Exit_Btn);

  MultiplayerUI* other = friendApp.findObjectOfType<MultiplayerUI>();
  if (!press(other->play_with_friend_btn)) return false;
  run(0.2);
  if (!press(other->Requestsbtn)) return false;
  if (!runUntil([&] { return !rows(friendApp, "RequestBlock").empty(); }, kStepSeconds)) return false;
  // Accepts the first request in the list, whoever sent it. The check for askerId further down
  // shows whether it was the right one.
  if (!press(rows(friendApp, "RequestBlock").front()->Accept_Btn)) return false;
  const std::string askerId = Vemi_Net_Manager::VNM(asker)->MyPlayerId;
  auto hasFriend = [](engine::App& a, const std::string& id) {
    for (FriendData* row : rows(a, "FriendBlock"))
      if (row->ID == id) return true;
    return false;
  };
  // The row leaving the list is the sign that the acceptance took effect; only then is the friends
  // tab opened.
  if (!runUntil([&] { return rows(friendApp, "RequestBlock").empty(); }, kStepSeconds)) return false;
  run(0.2);
  if (!press(other->Friend_btn)) return false;
  if (!runUntil([&] { return hasFriend(friendApp, askerId); }, kStepSeconds)) return false;
  // The asker's friends screen is opened last, after the friend's side already lists the asker,
  // and must show the friend too before the step counts as done.
  if (!press(hub->play_with_friend_btn)) return false;
  return runUntil([&] { return hasFriend(asker, friendId); }, kStepSeconds);
}

}  // namespace duelrun::sim
