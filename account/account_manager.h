// Vemi_Net_Manager: the account manager. One live copy per phone, kept across loads (tag
// "VNM"), the game's only client of the back-end: login, version check, account creation,
// the player record and the friend calls, the loading panel, the error console, the match
// manager's object and the clean restart.
//
// Every back-end call goes through Call(): its answer reaches the manager only while the
// manager is alive (a clean restart may replace it before an answer arrives), and a
// "Session expired" refusal logs in again once with the device id and repeats the call.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "account/error_messages.h"
#include "platform/backend/backend_client.h"
#include "protocol/backend/answer_keys.h"
#include "platform/engine/app.h"
#include "platform/engine/signal.h"
#include "protocol/client_version.h"

namespace duelrun {

class MatchServicesLink;

class Vemi_Net_Manager : public engine::Component {
 public:
  enum class ErrorTypes { Connection = 0, Backend = 1, PN = 2, PChat = 3, login = 4, Registration = 5 };
  // Raised with the manager when an answer of the back-end is in.
  using Signal = engine::Signal<Vemi_Net_Manager&>;

  // The version the version check compares against "CurrentVersion".
  static constexpr std::string_view _Client_Version = kClientVersion;
  static constexpr const char* kStorePage = "market://details?id=com.duelrun.game";
  static constexpr const char* kCurrency = backend::records::kCurrency;

  // The one live account manager of this App.
  static engine::Ref<Vemi_Net_Manager>& VNM(engine::App& app) { return app.classWide<Vemi_Net_Manager>(); }

  bool CreatingUser = false;
  int LoadingCounter = 0;
  std::string _AppVersion_ = "V_1.0";
  std::string _Loading_Panel;  // template paths, set by the scene
  engine::Ref<engine::GameObject> Loading_Container;
  std::string UniversalErrorPanel;
  std::string CreatingNewUserPanel;
  std::string HighScoreBlock;
  std::string InternetConnection_Panel;
  std::string InputNamePanel;

  int Coins = 0;
  int PR = 0;
  int Totalloses = 0;
  int CharacterUnlockValues = 0;
  int MaxLevel = 0;
  std::string Player_Name = "XXX";
  int HighScore = 0;
  std::string MyPlayerId;
  std::string TotalWins;
  std::string MyPosition;

  std::string ClientExpireUI;
  Signal Updates, Purchase, Reward, ResultUpdated;
  Signal FriendAddedResponse, DeleteResponse, DeleteResponseError, AcceptFriendResponse,
      RandomPlayer_Friend_State_Added, RandomPlayer_Friend_State_Null;
  std::string _PNM_Object_Template_;
  engine::Ref<engine::GameObject> RunningInstance;
  bool CleanReset = false;
  int ResetTimeout = 5;

  // The growing pause before a retried call: 0.5 s after the first failure, doubling up to 8 s.
  static constexpr double kFirstRetryPause = 0.5;
  static constexpr double kMaxRetryPause = 8;

  // ---- login and lifecycle
  void TouchtoStart();
  void LoginAccount();
  void Registration();
  void VersionCheck(const backend::LoginResult& Obj);
  void OpenGooglePlay();
  void Create_PNM_Instance();
  void Destroy_PNM_Instance();
  void ShowLoadingFunx();
  void DestroyLoadingFunx();
  void CleanRestart();
  void CleanData();

  // ---- error console and probes
  void OpenErrorConsole(const std::string& ErrorMessage);
  void OpenErrorConsole(const std::string& ErrorMessage, ErrorTypes ET);
  void CheckInternetConnection(std::function<void(bool)> syncResult);
  void CIC(std::function<void(bool)> action);

  // ---- player record
  void Playerinfo();
  void Checking_player_Account_Data();
  void GettingUserData();
  void GetCoins();
  void GetStats();
  void GetRank();
  void UpdateName(const std::string& Name);
  void CompleteRegistration();
  void UnlockCharacter(int CharacterNum);
  void OfflineGameEnd(int TotalScore);
  void UpdateStats(int TotalScore);
  void UpdateResult(const std::string& Matchid, const std::string& WinnerScore, const std::string& Winnerid,
                    const std::string& loserid, const std::string& loserScore);
  void HighScoreAchieve(int HSV);

  // ---- friends
  void ADDFRIEND(const std::string& Friend_Id);
  void ConfirmRequest(const std::string& Friend_Id);
  void RemoveFriendRequest(const std::string& Friend_Id);
  void CheckQuickMatchPlayerFriend_State(const std::string& PID);

  // The characters string after unlocking `CharacterNum` (digit CharacterNum set to 1);
  // empty when the current value has no such digit.
  static std::string UnlockedCharacters(int CharacterUnlockValues, int CharacterNum);
  // The pause before the next retry of `operation`; each call doubles the next one.
  double NextRetryPause(const std::string& operation);

  void awake() override;
  void onApplicationPause(bool paused) override;

 private:
  template <class T>
  using Issue = std::function<void(backend::BackendClient&, backend::OnSuccess<T>, backend::OnFailure)>;

  backend::BackendClient* Backend() const { return app().services().get<backend::BackendClient>(); }
  MatchServicesLink* Link() const;
  engine::GameObject* MainCanvas() const;
  engine::GameObject* UnderCanvas(const std::string& templatePath);
  void Fail_to_login(const backend::BackendError& error);
  void CountReply();
  void Succeeded(const std::string& operation) { retryPause_.erase(operation); }
  // Probe, then either wait the growing pause and run `again`, or open the console.
  void RetryOrFail(const std::string& operation, std::string code, std::function<void()> again,
                   bool connectionForm = false);
  engine::Routine RetryAfterProbe(std::string operation, std::string code, std::function<void()> again,
                                  bool connectionForm);
  engine::Routine RetryAfterPause(double seconds, std::function<void()> again);
  engine::Routine MaxWait();
  engine::Routine WaitforDisconnection();
  void Reset();

  template <class T>
  void Call(Issue<T> issue, backend::OnSuccess<T> ok, backend::OnFailure fail);
  void ExecuteFunction(const std::string& name, backend::FunctionArgs args, bool generateEvent,
                       backend::OnSuccess<backend::FunctionResult> ok, backend::OnFailure fail);
  // Logs in again with the device id; runs `then` on success, the general console otherwise.
  void Relogin(std::function<void()> then);
  static bool Expired(const backend::BackendError& error);

  std::map<std::string, double> retryPause_;
  bool resetting_ = false;
};

// ---------------------------------------------------------------- templates

template <class T>
void Vemi_Net_Manager::Call(Issue<T> issue, backend::OnSuccess<T> ok, backend::OnFailure fail) {
  if (!Backend()) {
    app().log().error("account manager: this phone has no back-end client");
    return;
  }
  engine::Ref<Vemi_Net_Manager> self(this);
  auto guardedOk = [self, ok](const T& value) {
    if (self) ok(value);
  };
  issue(*Backend(), guardedOk, [self, issue, guardedOk, fail](const backend::BackendError& error) {
    if (!self) return;
    if (!Expired(error)) {
      fail(error);
      return;
    }
    self->Relogin([self, issue, guardedOk, fail] {
      if (!self || !self->Backend()) return;
      issue(*self->Backend(), guardedOk, [self, fail](const backend::BackendError& again) {
        if (!self) return;
        if (Expired(again))
          self->OpenErrorConsole(ErrorMessages::kLoginFailed);
        else
          fail(again);
      });
    });
  });
}

}  // namespace duelrun
