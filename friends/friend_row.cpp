/*
 * Turns a row's button presses into requests and the answers, which come back as events, into
 * changes on the screen. A challenge goes through NetworkManager and ends in acceptance, refusal
 * or a timeout. Accepting and deleting go through Vemi_Net_Manager, and its answer makes the
 * friends screen fetch its lists again, which may destroy this very row. The locks on the other
 * buttons are matched by position between disableSecondryButtons and EnableSecondryButtons, so
 * both count on findAllWithTag returning the same order.
 */
#include "friends/friend_row.h"

#include "account/account_manager.h"
#include "friends/friends_list.h"
#include "net/challenger_waiting_block.h"
#include "net/match_manager.h"
#include "net/match_screens.h"

namespace duelrun {

namespace {

Vemi_Net_Manager* accountManager(engine::App& app) { return app.findComponentWithTag<Vemi_Net_Manager>("VNM"); }

// The manager's own MUI comes first; the search by tag serves when there is no manager or its MUI
// is not a MatchScreens.
MatchScreens* hub(engine::App& app, NetworkManager* nm) {
  if (nm)
    if (auto* ui = dynamic_cast<MatchScreens*>(nm->MUI.get())) return ui;
  return app.findComponentWithTag<MatchScreens>("PNMUI");
}

// The old handlers go first because onEnable binds again each time the row is enabled; otherwise
// one press would run the handler twice after the second time.
void bind(engine::Ref<engine::Button>& button, FriendData& row, void (FriendData::*handler)()) {
  if (!button) return;
  button->onClick.removeAll();
  button->onClick.add(row, handler);
}

}  // namespace

bool FriendData::FriendRow() const { return gameObject().tag() == "FriendBlock"; }
bool FriendData::RequestRow() const { return gameObject().tag() == "RequestBlock"; }

void FriendData::onEnable() {
  if (engine::GameObject* holder = app().findWithTag("PNM")) NM = holder->getComponent<NetworkManager>();
  if (FriendRow()) {
    bind(ChallangeBtn, *this, &FriendData::SendChallange);
    bind(DeleteFriendBtn, *this, &FriendData::RemoveRequest);
  } else if (RequestRow()) {
    bind(Accept_Btn, *this, &FriendData::AcceptRequest);
    bind(Decline_Btn, *this, &FriendData::RemoveRequest);
  }
}

// The account subscriptions stay, so a row that is only disabled still hears the answer to an
// acceptance or a deletion; onDestroy ends them.
void FriendData::onDisable() {
  UnsubscribeChallenge();
  stopAllRoutines();
}

void FriendData::onDestroy() {
  UnsubscribeChallenge();
  UnsubscribeAccount();
}

void FriendData::UnsubscribeChallenge() {
  if (!NM) return;
  NM->ChallangeEvent.unsubscribe(this);
  NM->Rejected.unsubscribe(this);
  NM->ChallangeEventConfirmed.unsubscribe(this);
}

void FriendData::UnsubscribeAccount() {
  if (Vemi_Net_Manager* vnm = accountManager(app())) {
    vnm->AcceptFriendResponse.unsubscribe(this);
    vnm->DeleteResponse.unsubscribe(this);
    vnm->DeleteResponseError.unsubscribe(this);
  }
}

DynamicScroll_Friends* FriendData::Screen() const {
  engine::GameObject* o = gameObject().parent();
  // The line above reached the content, so these two steps reach the scroll view and then the
  // screen. A missing parent on the way gives null, which the callers accept.
  for (int i = 0; i < 2 && o; ++i) o = o->parent();
  return o ? o->getComponent<DynamicScroll_Friends>() : nullptr;
}

void FriendData::SetExitUsable(bool usable) {
  if (DynamicScroll_Friends* screen = Screen(); screen && screen->ExitBtn) screen->ExitBtn->interactable = usable;
}

void FriendData::CloseListUsable() {
  if (MatchScreens* ui = hub(app(), NM.get())) ui->MakeCloseFriendListUsable();
}

// ---------------------------------------------------------------- challenge

void FriendData::SendChallange() {
  disableSecondryButtons();
  Wait_Count_Down = kWaitSeconds;
  if (!NM) return;
  // Both subscriptions come before the call that starts the challenge, so an event raised during
  // that call still reaches the row. NM is tested again afterwards, as it may have become empty
  // meanwhile.
  NM->ChallangeEvent.subscribe(*this, [this](NetworkManager&) { StartWaiting(); });
  NM->Rejected.subscribe(*this, [this](NetworkManager&) { Rejected(); });
  NM->InitChallangeEnvironment(ID);
  if (!NM) return;
  NM->ChallangeEventConfirmed.subscribe(*this, [this](NetworkManager&) { FriendAcceptedChallange(); });
}

void FriendData::StartWaiting() {
  // Ends the subscription at the first event, so that a second one cannot open another panel and
  // start another countdown.
  if (NM) NM->ChallangeEvent.unsubscribe(this);
  Wait_Count_Down = kWaitSeconds;
  TCP = app().instantiate(ChallangePanel, {}, engine::Quat::identity(), app().findWithTag("MC"));
  startRoutine(Waitforthefriend(), "Waitforthefriend");
}

engine::Routine FriendData::Waitforthefriend() {
  for (;;) {
    co_await engine::WaitForSeconds(1);
    // From 12, the first pass shows 11 and the twelfth reaches 0, which falls through to the
    // timeout below.
    Wait_Count_Down -= 1;
    if (TCP)
      if (engine::GameObject* count = TCP->findChild("Count"))
        if (auto* text = count->getComponent<engine::Text>()) text->text = std::to_string(std::max(Wait_Count_Down, 0));
    if (Wait_Count_Down > 0) continue;
    Wait_Count_Down = 0;
    CloseListUsable();
    if (NM) {
      NM->ChallangeEvent.unsubscribe(this);
      NM->Rejected.unsubscribe(this);
    }
    ShowError(TCP ? ChallengePanelTexts::kNotResponding : ChallengePanelTexts::kRefused);
    co_return;
  }
}

void FriendData::ShowError(const std::string& message) {
  // An error can come before StartWaiting has opened a panel, so one is made here if needed; an
  // open countdown panel is reused for the message.
  if (!TCP) TCP = app().instantiate(ChallangePanel, {}, engine::Quat::identity(), app().findWithTag("MC"));
  if (!TCP) return;
  // The panel hangs under the "MC" object, not under the row, so its button can be pressed after
  // the row is gone; the handler tests the reference first.
  engine::Ref<FriendData> self(this);
  ShowChallengePanelError(*TCP, message, [self] {
    if (self) self->Challange_Error_Ok_Function();
  });
}

void FriendData::Rejected() {
  if (NM) {
    NM->ChallangeEvent.unsubscribe(this);
    NM->Rejected.unsubscribe(this);
  }
  CloseListUsable();
  if (ChallangeBtn) ChallangeBtn->interactable = true;
  ShowError(ChallengePanelTexts::kRefused);
  // Without this the countdown would run on to 0 and replace the refusal with its own message.
  stopAllRoutines();
  if (MatchScreens* ui = hub(app(), NM.get())) ui->ButtonsController(0);
}

void FriendData::FriendAcceptedChallange() {
  stopAllRoutines();
  if (NM) NM->ChallangeEventConfirmed.unsubscribe(this);
}

// Refusal and timeout both end here, once the player dismisses the message. Until then the buttons
// locked by SendChallange stay locked.
void FriendData::Challange_Error_Ok_Function() {
  if (NM) NM->LeaveLobbyFunx();
  if (TCP) app().destroy(TCP.get());
  TCP.reset();
  EnableSecondryButtons();
}

// ---------------------------------------------------------------- the other buttons

void FriendData::disableSecondryButtons() {
  // The recorded states are not cleared here, unlike the buttons. RemoveRequest and ConfirmDelete
  // both lock: states 1,0,1 become 1,0,1,0,0,0, and EnableSecondryButtons reads only the first
  // three, which are the true ones.
  SecondaryButtons.clear();
  for (engine::GameObject* o : app().findAllWithTag("SndBtn")) {
    SecondaryButtons.emplace_back(o);
    auto* button = o->getComponent<engine::Button>();
    if (button && button->interactable) {
      SecondaryButtons_state_Index.push_back(1);
      button->interactable = false;
    } else {
      SecondaryButtons_state_Index.push_back(0);
    }
  }
}

void FriendData::EnableSecondryButtons() {
  const auto found = app().findAllWithTag("SndBtn");
  SecondaryButtons.assign(found.begin(), found.end());
  for (size_t i = 0; i < found.size() && i < SecondaryButtons_state_Index.size(); ++i)
    if (SecondaryButtons_state_Index[i] == 1)
      if (auto* button = found[i]->getComponent<engine::Button>()) button->interactable = true;
  // Emptying the record lets the next lock start afresh, and makes a second unlock in a row change
  // nothing.
  SecondaryButtons_state_Index.clear();
}

void FriendData::EnableTabs() {
  const auto found = app().findAllWithTag("SndBtn");
  // Picks the tab by position among the "SndBtn" objects: the first for a request row, the second
  // otherwise. Changing their order in the scene changes which button this enables.
  const size_t which = RequestRow() ? 0 : 1;
  if (which < found.size())
    if (auto* button = found[which]->getComponent<engine::Button>()) button->interactable = true;
}

// ---------------------------------------------------------------- accept, decline, delete

void FriendData::AcceptRequest() {
  Vemi_Net_Manager* vnm = accountManager(app());
  if (!vnm) return;
  vnm->ConfirmRequest(ID);
  vnm->AcceptFriendResponse.subscribe(*this, [this](Vemi_Net_Manager&) { AcceptResponse(); });
}

void FriendData::AcceptResponse() {
  if (Vemi_Net_Manager* vnm = accountManager(app())) vnm->AcceptFriendResponse.unsubscribe(this);
  if (DynamicScroll_Friends* screen = Screen()) screen->FetchAllFriendIDs();
}

// Serves both deleting a friend and declining a request. Nothing is sent yet: ConfirmDelete sends
// the removal, and No undoes what is done here.
void FriendData::RemoveRequest() {
  if (ConfirmPanel) {
    ConfirmPanel->setActive(true);
    ConfirmPanel->setParent(app().findWithTag("MC"), false);
  }
  SetExitUsable(false);
  disableSecondryButtons();
}

void FriendData::No() {
  if (ConfirmPanel) {
    ConfirmPanel->setParent(&gameObject(), false);
    ConfirmPanel->setActive(false);
  }
  SetExitUsable(true);
  EnableSecondryButtons();
}

void FriendData::ConfirmDelete() {
  if (ConfirmPanel) ConfirmPanel->setParent(&gameObject(), false);
  if (Vemi_Net_Manager* vnm = accountManager(app())) {
    vnm->RemoveFriendRequest(ID);
    vnm->DeleteResponse.subscribe(*this, [this](Vemi_Net_Manager&) { Rearrange(); });
    vnm->DeleteResponseError.subscribe(*this, [this](Vemi_Net_Manager&) { ErrorResponse(); });
  }
  if (ConfirmPanel) ConfirmPanel->setActive(false);
  disableSecondryButtons();
  engine::Ref<engine::Button>& first = RequestRow() ? Accept_Btn : ChallangeBtn;
  engine::Ref<engine::Button>& second = RequestRow() ? Decline_Btn : DeleteFriendBtn;
  // Keeps the row from starting another action while the removal is unanswered.
  for (engine::Ref<engine::Button>* b : {&first, &second})
    if (*b) (*b)->interactable = false;
}

void FriendData::Rearrange() {
  if (ConfirmPanel) ConfirmPanel->setActive(false);
  // Drops the subscriptions for both outcomes, since ConfirmDelete made one for each and only this
  // one was needed.
  UnsubscribeAccount();
  if (DynamicScroll_Friends* screen = Screen()) screen->FetchAllFriendIDs();
  SetExitUsable(true);
  EnableTabs();
  EnableSecondryButtons();
}

void FriendData::ErrorResponse() {
  UnsubscribeAccount();
  if (DynamicScroll_Friends* screen = Screen()) screen->FetchAllFriendIDs();
  if (ConfirmPanel) ConfirmPanel->setActive(false);
  SetExitUsable(true);
  EnableTabs();
}

}  // namespace duelrun
