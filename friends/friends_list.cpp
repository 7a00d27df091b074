/*
 * Fills the friends screen in two stages. FetchAllFriendIDs checks the room connection, clears the
 * old rows and asks the back-end for the list; Reply sorts the entries by their first tag, builds
 * the request rows and passes the confirmed ids to the match manager. UpdateFriendListMain then
 * takes the ids that are online and builds the friend rows, reading names from AllFriends, which
 * Reply must have filled before. Rows of both kinds are kept in Temporary_template_Data, so the
 * two lists are cleared together.
 */
#include "friends/friends_list.h"

#include <algorithm>

#include "account/account_manager.h"
#include "account/connectivity_probes.h"
#include "account/error_messages.h"
#include "friends/friend_row.h"
#include "net/match_manager.h"
#include "platform/backend/backend_client.h"

namespace duelrun {

namespace {

// An unset widget is passed over, here and in the two helpers below, so callers need not test for
// it.
void show(const engine::Ref<engine::GameObject>& o, bool on) {
  if (o) o->setActive(on);
}

void showScroll(const engine::Ref<engine::ScrollView>& s, bool on) {
  if (s) s->gameObject().setActive(on);
}

void usable(const engine::Ref<engine::Button>& b, bool on) {
  if (b) b->interactable = on;
}

NetworkManager* matchManager(engine::App& app) {
  engine::GameObject* holder = app.findWithTag("PNM");
  return holder ? holder->getComponent<NetworkManager>() : nullptr;
}

// Rows of a list stand one under the other, each a row's height below the one before.
void stack(engine::GameObject& row, const engine::GameObject& parent) {
  auto* rect = row.getComponent<engine::UiRect>();
  if (!rect) return;
  // The new row is already a child of the parent, so it is left out of the count. So are rows that
  // CleanData has marked for destruction but which are still children; counting them would push
  // the new rows down by the length of the old list.
  int before = 0;
  for (const engine::GameObject* other : parent.children())
    if (other != &row && !other->destroyPending()) ++before;
  // The step is the row's height plus a gap of 10: with a height of 90 and two rows before it, the
  // row moves down by 200 from its template's place.
  rect->offset.y -= static_cast<float>(before) * (rect->size.y + 10);
}

}  // namespace

void DynamicScroll_Friends::onEnable() {
  if (Number_of_Request) RequestTxtColor = Number_of_Request->colour;
  DoActiveFriendList();
  if (NoFriendstxt) NoFriendstxt->gameObject().setActive(false);
  ScrollToTop();
  if (RefreshBtn) {
    // Cleared first so that enabling the screen again does not make one press fetch twice.
    RefreshBtn->onClick.removeAll();
    RefreshBtn->onClick.add(*this, &DynamicScroll_Friends::FetchAllFriendIDs);
  }
}

void DynamicScroll_Friends::onDisable() { CleanData(); }

void DynamicScroll_Friends::ScrollToTop() {
  if (SR) SR->scrollPosition = 1;
}

// The button of the tab being shown is made unusable and the other usable. Each change of tab also
// fetches again, and that fetch covers both lists, not just the visible one.
void DynamicScroll_Friends::DoActiveFriendList() {
  if (NoFriendstxt) NoFriendstxt->gameObject().setActive(false);
  showScroll(SR, true);
  showScroll(RSR, false);
  usable(Friends, false);
  usable(RequestBtn, true);
  FetchAllFriendIDs();
}

void DynamicScroll_Friends::DoActiveRequestPanel() {
  if (NoFriendstxt) NoFriendstxt->gameObject().setActive(false);
  showScroll(RSR, true);
  showScroll(SR, false);
  usable(RequestBtn, false);
  usable(Friends, true);
  FetchAllFriendIDs();
}

// Hides both lists and frees both tabs without fetching; the rows already built stay until the
// next CleanData.
void DynamicScroll_Friends::DoActiveMAF() {
  usable(ExitBtn, true);
  usable(RequestBtn, true);
  usable(Friends, true);
  showScroll(SR, false);
  showScroll(RSR, false);
}

void DynamicScroll_Friends::CleanData() {
  // A row may already have been destroyed elsewhere, so each reference is tested before use.
  for (auto& row : Temporary_template_Data)
    if (row) app().destroy(row.get());
  Temporary_template_Data.clear();
}

void DynamicScroll_Friends::FetchAllFriendIDs() {
  auto* r = app().services().get<room::RoomClient>();
  const auto s = r ? r->state() : room::ClientState::Disconnected;
  // Only these three room states let a fetch go on. In the others the rows on screen are left as
  // they are, and a probe decides between reconnecting and reporting the lost connection.
  if (s != room::ClientState::ConnectedToMaster && s != room::ClientState::InLobby && s != room::ClientState::Joined) {
    engine::Ref<DynamicScroll_Friends> self(this);
    startRoutine(ConnectivityProbes::CheckInternetConnection(
        app(),
        [self](bool online) {
          if (!self) return;
          NetworkManager* nm = matchManager(self->app());
          if (!nm) return;
          if (online) {
            auto* room = self->app().services().get<room::RoomClient>();
            // The state is read again because it may have changed while the probe ran. A reconnect
            // starts only from a disconnected or disconnecting client, so an attempt already under
            // way is not disturbed.
            const auto now = room ? room->state() : room::ClientState::Disconnected;
            if (now == room::ClientState::Disconnected || now == room::ClientState::Disconnecting) nm->StartReconnect();
            return;
          }
          if (nm->VNM) nm->VNM->OpenErrorConsole(ErrorMessages::kFriendsConnectionLost);
        },
        kProbeSeconds));
    return;
  }
  app().log().debug("friends: fetching in room state ", room::client_state_name(s));
  usable(RefreshBtn, false);
  CleanData();
  AllFriends.clear();
  APfriends.clear();
  GPfriends.clear();
  Ids.clear();
  Name.clear();
  show(Loading, true);
  auto* backend = app().services().get<backend::BackendClient>();
  // Each request carries its own number. If a second fetch starts before the first is answered,
  // fetch_ is 2 when reply 1 arrives, and that reply is dropped.
  const std::uint64_t fetch = ++fetch_;
  if (backend) {
    engine::Ref<DynamicScroll_Friends> self(this);
    backend->get_friends_list(
        [self, fetch](const backend::FriendsList& entries) {
          if (self && self->fetch_ == fetch) self->Reply(entries);
        },
        [self](const backend::BackendError& error) {
          if (self) self->app().log().debug("friends list read failed: ", error.message);
        });
  }
  ScrollToTop();
}

void DynamicScroll_Friends::Reply(const backend::FriendsList& entries) {
  Number_of_requests_Value = 0;
  app().log().debug("friends list: ", entries.size(), " entries");
  if (entries.empty()) {
    if (NoFriendstxt) NoFriendstxt->gameObject().setActive(true);
    show(Loading, false);
  }
  std::vector<backend::FriendEntry> confirmed;
  for (const auto& entry : entries) {
    if (entry.tags.empty()) continue;
    // Only the first tag decides where an entry goes. "GP" entries become request rows and are
    // counted, "CD" entries are the confirmed friends, "AP" entries are stored without a row, and
    // other tags are ignored.
    const std::string& relation = entry.tags.front();
    if (relation == "AP") {
      APfriends.push_back(entry);
    } else if (relation == "GP") {
      GPfriends.push_back(entry);
      ++Number_of_requests_Value;
    } else if (relation == "CD") {
      confirmed.push_back(entry);
    }
  }
  AllFriends = confirmed;
  for (const auto& entry : confirmed) {
    Ids.push_back(entry.friend_id);
    Name.push_back(entry.display_name);
  }
  // Friend rows are not built here: the manager gets the ids and the rows wait for
  // UpdateFriendListMain. With no confirmed friends there is nothing to ask.
  if (NetworkManager* nm = matchManager(app())) {
    if (AllFriends.empty())
      show(Loading, false);
    else
      nm->UpdateFriendList(Ids);
  }
  int k = 0;
  for (const auto& entry : GPfriends) Create_Dynamic_Request_Items(entry.display_name, ++k, entry.friend_id);
  LoadTheValueofRequests();
  show(Loading, false);
  usable(RefreshBtn, true);
}

void DynamicScroll_Friends::UpdateFriendListMain(const std::vector<std::string>& OnlineFriends) {
  app().log().debug("friends online: ", OnlineFriends.size());
  int Order = 0;
  for (const auto& id : OnlineFriends) {
    // Each match is taken out of AllFriends, so what is left for the second loop is offline. With
    // friends A, B, C and online ids C, X, the rows are C (1, online), A (2) and B (3); X is
    // unknown and skipped, as a repeated C would be.
    auto it = std::find_if(AllFriends.begin(), AllFriends.end(), [&](const auto& e) { return e.friend_id == id; });
    if (it == AllFriends.end()) continue;
    // The row must be made before the erase, which invalidates the iterator that supplies the
    // name.
    Create_Dynamic_Items(it->display_name, ++Order, id, true);
    AllFriends.erase(it);
  }
  for (const auto& entry : AllFriends) Create_Dynamic_Items(entry.display_name, ++Order, entry.friend_id, false);
  show(Loading, false);
}

// False when the manager or its chat is absent, so callers need no tests of their own.
bool DynamicScroll_Friends::ChatReachable() const {
  NetworkManager* nm = matchManager(app());
  ChatChild* chat = nm ? nm->Chat() : nullptr;
  return chat && chat->CanChat();
}

void DynamicScroll_Friends::Create_Dynamic_Items(const std::string& FriendName, int Order, const std::string& frndid,
                                                 bool isOnline) {
  if (!SR_Content_Manager) return;
  engine::GameObject* row = app().instantiate(Content_Block_Template, {}, engine::Quat::identity(), SR_Content_Manager.get());
  if (!row) return;
  stack(*row, *SR_Content_Manager);
  auto text = [row](const char* child) {
    engine::GameObject* o = row->findChild(child);
    return o ? o->getComponent<engine::Text>() : nullptr;
  };
  if (auto* t = text("Name")) t->text = FriendName;
  if (auto* t = text("Order")) t->text = std::to_string(Order);
  // Being online is not enough: while the chat cannot be used, an online friend also gets the
  // offline colour and a challenge button that cannot be pressed.
  const bool reachable = isOnline && ChatReachable();
  if (engine::GameObject* indicator = row->findChild("Indicator"))
    if (auto* image = indicator->getComponent<engine::Image>()) image->colour = reachable ? kOnline : kOffline;
  if (engine::GameObject* challenge = row->findChild("Challange"))
    if (auto* button = challenge->getComponent<engine::Button>()) button->interactable = reachable;
  // FriendData reads ID only when it sends a challenge, an acceptance or a removal, so setting it
  // after the row is created is early enough.
  if (auto* data = row->getComponent<FriendData>()) data->ID = frndid;
  Temporary_template_Data.emplace_back(row);
}

void DynamicScroll_Friends::Create_Dynamic_Request_Items(const std::string& FriendName, int /*Order*/,
                                                         const std::string& frndid) {
  if (!RSR_Content_Manager) return;
  engine::GameObject* row =
      app().instantiate(R_Content_Block_Template, {}, engine::Quat::identity(), RSR_Content_Manager.get());
  if (!row) return;
  stack(*row, *RSR_Content_Manager);
  if (engine::GameObject* name = row->findChild("Name"))
    if (auto* t = name->getComponent<engine::Text>()) t->text = FriendName;
  if (auto* data = row->getComponent<FriendData>()) data->ID = frndid;
  Temporary_template_Data.emplace_back(row);
}

void DynamicScroll_Friends::LoadTheValueofRequests() {
  if (!Number_of_Request) return;
  Number_of_Request->text = std::to_string(Number_of_requests_Value);
  // With no requests the text returns to the colour onEnable read from it.
  Number_of_Request->colour = Number_of_requests_Value > 0 ? kRequestsWaiting : RequestTxtColor;
}

}  // namespace duelrun
