// The player record of Vemi_Net_Manager: reads, writes through the cloud functions, and the
// retry-or-fail rule of failed calls.
#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

#include "account/account_manager.h"
#include "account/connectivity_probes.h"
#include "account/error_messages.h"
#include "account/high_score_display.h"
#include "account/name_editor_errors.h"
#include "account/player_custom_data.h"
#include "protocol/backend/answer_keys.h"
#include "protocol/backend/function_names.h"

namespace duelrun {

using backend::BackendClient;
using backend::BackendError;
using backend::FunctionResult;
using engine::GameObject;
using engine::Routine;
namespace functions = backend::functions;
namespace records = backend::records;

namespace {

// A stored decimal integer; false (field left as it is) for anything else.
bool parseInt(const std::string& text, int& out) {
  // from_chars takes no leading blank or plus sign and reports a value too large for int as an
  // error, so v is trusted only after the check below.
  int v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // Testing ptr against end refuses trailing text: "11000" gives 11000, while "110x" and an empty
  // string both return false with out untouched.
  if (ec != std::errc() || ptr != end) return false;
  out = v;
  return true;
}

// Narrows a 64-bit amount by saturating, so a balance of 3000000000 becomes 2147483647 instead of
// wrapping to a negative number.
int clampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// ---------------------------------------------------------------- retry or fail

double Vemi_Net_Manager::NextRetryPause(const std::string& operation) {
  // try_emplace inserts only when the operation has no entry, so a pause already grown by earlier
  // failures is kept.
  auto it = retryPause_.try_emplace(operation, kFirstRetryPause).first;
  const double pause = it->second;
  // The stored value is the pause for the next failure. Starting from p, the calls return p, 2p,
  // 4p and so on, levelling off at kMaxRetryPause. Each operation name has its own series.
  it->second = std::min(pause * 2, kMaxRetryPause);
  return pause;
}

// Returns at once; the probe, the wait and the repeat run in a routine. The name passed as
// operation must be the same one the success handler gives to Succeeded, because retryPause_ is
// keyed by it.
void Vemi_Net_Manager::RetryOrFail(const std::string& operation, std::string code, std::function<void()> again,
                                   bool connectionForm) {
  startRoutine(RetryAfterProbe(operation, std::move(code), std::move(again), connectionForm));
}

// The parameters are taken by value because the coroutine is suspended while the caller returns;
// references to the caller's strings would dangle after the first co_await.
Routine Vemi_Net_Manager::RetryAfterProbe(std::string operation, std::string code, std::function<void()> again,
                                          bool connectionForm) {
  // Shared with the probe's callback, so the int stays alive for whichever of the two finishes
  // last.
  auto outcome = std::make_shared<int>(-1);  // -1 waiting, 0 not connected, 1 connected
  CheckInternetConnection([outcome](bool connected) { *outcome = connected ? 1 : 0; });
  engine::WaitUntil probed([outcome] { return *outcome >= 0; });
  co_await probed;
  if (*outcome == 0) {
    // Offline ends the series: the operation is not repeated, and its next failure starts again
    // from kFirstRetryPause.
    retryPause_.erase(operation);
    if (connectionForm)
      OpenErrorConsole(code, ErrorTypes::Connection);
    else
      OpenErrorConsole(code);
    co_return;
  }
  // A probe that answers at once would otherwise turn a failing call into a hot loop.
  co_await engine::WaitForSeconds(NextRetryPause(operation));
  // Runs after at least one suspension, so the callables passed in test their Ref to the manager
  // before they use it.
  again();
}

// The plain form of a delayed repeat: no probe, no error console, and retryPause_ is neither read
// nor changed.
Routine Vemi_Net_Manager::RetryAfterPause(double seconds, std::function<void()> again) {
  co_await engine::WaitForSeconds(seconds);
  again();
}

// ---------------------------------------------------------------- reads

void Vemi_Net_Manager::Playerinfo() {
  // The callbacks hold a Ref instead of a bare this, which lets the delayed retry find out whether
  // the manager still exists.
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kPlayerRecord, {}, true,
      [self](const FunctionResult& reply) {
        self->Succeeded("Playerinfo");
        const PlayerCustomData data = PlayerCustomData::FromJson(reply.result);
        self->ShowLoadingFunx();
        // An empty name marks a player who has not registered, and a record without a usable Name
        // field ends up here too. The other fields of the manager are then left as they were.
        if (data.Name.empty()) {
          self->UnderCanvas(self->InputNamePanel);
          self->CreatingUser = true;
        } else {
          // The leaderboard position is not part of the record, so it is asked for separately and
          // may arrive after the events below. MaxLevel is not in the record either and keeps its
          // value.
          self->GetRank();
          self->Player_Name = data.Name;
          self->CharacterUnlockValues = data.Charactersinfo;
          self->Coins = data.Coins;
          self->PR = data.PlayerRank;
          self->HighScore = data.Score;
          self->TotalWins = std::to_string(data.Wins);
          self->Totalloses = data.Loses;
          // Raised after the last assignment, so that listeners reading the manager see one
          // consistent record.
          self->Updates.raise(*self);
          self->ResultUpdated.raise(*self);
        }
        self->DestroyLoadingFunx();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        // The final true selects the connection form of the error console if the probe finds no
        // network. The other reads leave it out.
        self->RetryOrFail("Playerinfo", ErrorMessages::kConnectionError, [self] {
          if (self) self->Playerinfo();
        }, true);
      });
}

void Vemi_Net_Manager::Checking_player_Account_Data() {
  // Four counted replies (profile, user data, coins, statistics); the rank is not counted,
  // so the panel goes once the last of the four is in.
  LoadingCounter = 4;
  ShowLoadingFunx();
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::PlayerProfile>(
      [](BackendClient& c, auto ok, auto fail) { c.get_player_profile(ok, fail); },
      [self](const backend::PlayerProfile& profile) {
        // Without a name the three further counted reads are never started, so the counter cannot
        // run down to zero. The panel is therefore removed here directly.
        if (profile.display_name.empty()) {
          self->UnderCanvas(self->InputNamePanel);
          self->CreatingUser = true;
          self->DestroyLoadingFunx();
          --self->LoadingCounter;
          return;
        }
        // The profile counts itself first, 4 to 3, leaving one count each for user data, coins and
        // statistics.
        self->CountReply();
        self->Player_Name = profile.display_name;
        self->GettingUserData();
        self->GetCoins();
        self->GetStats();
        self->GetRank();
        self->Updates.raise(*self);
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        // A failed profile read is not repeated, unlike the reads it would have started.
        self->OpenErrorConsole(ErrorMessages::kProfileFailed);
      });
}

void Vemi_Net_Manager::GettingUserData() {
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::UserData>(
      [](BackendClient& c, auto ok, auto fail) { c.get_user_data({records::kCharactersKey, records::kLevelsKey}, ok, fail); },
      [self](const backend::UserData& data) {
        self->Succeeded("GettingUserData");
        // A key that is absent, or whose text is not a whole integer, leaves the field at its
        // previous value.
        if (auto it = data.find(records::kCharactersKey); it != data.end()) parseInt(it->second, self->CharacterUnlockValues);
        if (auto it = data.find(records::kLevelsKey); it != data.end()) parseInt(it->second, self->MaxLevel);
        self->Updates.raise(*self);
        // Counted on success only. A failed read stays owed, and the retry, which runs this same
        // method, pays it when it gets through.
        self->CountReply();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->RetryOrFail("GettingUserData", ErrorMessages::kUserDataFailed, [self] {
          if (self) self->GettingUserData();
        });
      });
}

void Vemi_Net_Manager::GetCoins() {
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::Inventory>(
      [](BackendClient& c, auto ok, auto fail) { c.get_inventory(ok, fail); },
      [self](const backend::Inventory& inventory) {
        self->Succeeded("GetCoins");
        auto it = inventory.find(kCurrency);
        // A currency missing from the inventory means zero coins; here absence does overwrite the
        // old value, unlike in GettingUserData.
        self->Coins = it == inventory.end() ? 0 : clampToInt(it->second);
        self->Reward.raise(*self);
        self->Updates.raise(*self);
        self->CountReply();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->RetryOrFail("GetCoins", ErrorMessages::kCoinsFailed, [self] {
          if (self) self->GetCoins();
        });
      });
}

void Vemi_Net_Manager::GetStats() {
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::Statistics>(
      [](BackendClient& c, auto ok, auto fail) { c.get_statistics({records::kHighScoreStat, records::kVictoriesStat}, ok, fail); },
      [self](const backend::Statistics& stats) {
        self->Succeeded("GetStats");
        // Matching by name makes the order of the entries irrelevant, and a statistic that is not
        // returned leaves its field alone. The victories are kept as text, so they need no
        // clamping.
        for (const auto& [name, value] : stats) {
          if (name == records::kHighScoreStat) self->HighScore = clampToInt(value);
          if (name == records::kVictoriesStat) self->TotalWins = std::to_string(value);
        }
        self->Updates.raise(*self);
        self->CountReply();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->RetryOrFail("GetStats", ErrorMessages::kStatsFailed, [self] {
          if (self) self->GetStats();
        });
      });
}

void Vemi_Net_Manager::GetRank() {
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::Leaderboard>(
      [](BackendClient& c, auto ok, auto fail) { c.get_leaderboard_around_player(records::kRatingStat, 1, ok, fail); },
      [self](const backend::Leaderboard& board) {
        for (const auto& entry : board) {
          // Positions count from zero: the leader's 0 is shown as "1". An empty board leaves
          // MyPosition as it was.
          self->MyPosition = std::to_string(entry.position + 1);
          self->app().log().debug(self->MyPosition);
        }
      },
      [self](const BackendError& error) { self->app().log().debug(error.message); });
}

// ---------------------------------------------------------------- writes

void Vemi_Net_Manager::UpdateName(const std::string& Name) {
  if (!CreatingUser) ShowLoadingFunx();
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::PlayerProfile>(
      [Name](BackendClient& c, auto ok, auto fail) { c.update_display_name(Name, ok, fail); },
      [self, Name](const backend::PlayerProfile&) {
        // The name is taken over only once the service has accepted it; a refused name leaves
        // Player_Name unchanged.
        self->Player_Name = Name;
        self->CompleteRegistration();
        self->ShowLoadingFunx();
        if (GameObject* editor = self->app().findWithTag("NameEditor")) self->app().destroy(editor);
      },
      [self](const BackendError& error) {
        GameObject* editor = self->app().findWithTag("NameEditor");
        // The editor may have been closed while the call was under way, and the message then has
        // nowhere to go.
        if (!editor) return;
        for (NameEditorErrors* errors : editor->getComponents<NameEditorErrors>()) errors->ShowServiceError(error.message);
      });
}

void Vemi_Net_Manager::CompleteRegistration() {
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kCompleteRegistration, {}, false,
      [self](const FunctionResult&) {
        self->Succeeded("CompleteRegistration");
        self->Coins = 150;
        // One digit per character, counted from the left as in UnlockedCharacters: 11000 means
        // that characters 1 and 2 are open and 3 to 5 are locked.
        self->CharacterUnlockValues = 11000;
        self->MaxLevel = 1;
        self->HighScore = 0;
        self->CreatingUser = false;
        self->Updates.raise(*self);
        self->DestroyLoadingFunx();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->RetryOrFail("CompleteRegistration", ErrorMessages::kRegistrationOrResultFailed, [self] {
          if (self) self->CompleteRegistration();
        });
      });
}

// Returns the unlock digits with one more set, or an empty string as the sign of failure. 11000
// with character 3 gives "11100"; a character already open gives the same digits back. Positions
// hold only while the first digit is not 0, since an int drops leading zeros.
std::string Vemi_Net_Manager::UnlockedCharacters(int values, int CharacterNum) {
  std::string digits = std::to_string(values);
  // The length test comes before the write below, so a value with too few digits cannot be indexed
  // past its end.
  if (CharacterNum < 1 || CharacterNum > 5 || static_cast<size_t>(CharacterNum) > digits.size()) return {};
  digits[static_cast<size_t>(CharacterNum - 1)] = '1';
  return digits;
}

void Vemi_Net_Manager::UnlockCharacter(int CharacterNum) {
  const std::string Newvalue = UnlockedCharacters(CharacterUnlockValues, CharacterNum);
  if (Newvalue.empty()) {
    // Nothing sensible to send: the record has not loaded, or no such character.
    app().log().error("cannot unlock character ", CharacterNum, " from ", CharacterUnlockValues);
    return;
  }
  ShowLoadingFunx();
  // Three counts: this reply, the coins and the user data. CharacterUnlockValues is not changed
  // here; the new digits arrive through GettingUserData.
  LoadingCounter = 3;
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kUnlockCharacter,
      {{functions::args::kCharacterNumber, std::to_string(CharacterNum)}, {functions::args::kNewCharacters, Newvalue}},
      true,
      [self](const FunctionResult&) {
        self->GetCoins();
        self->GettingUserData();
        // The two reads above have only been started, so a listener may still see the old coins
        // and unlock digits.
        self->Purchase.raise(*self);
        self->CountReply();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->OpenErrorConsole(ErrorMessages::kUnlockFailed);
      });
}

// A game without an opponent reports just its score through UpdateStats; match results go through
// UpdateResult.
void Vemi_Net_Manager::OfflineGameEnd(int TotalScore) { UpdateStats(TotalScore); }

void Vemi_Net_Manager::UpdateStats(int TotalScore) {
  ShowLoadingFunx();
  // Again three counts: the game-over reply itself, then the coins and the statistics it may have
  // changed.
  LoadingCounter = 3;
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kGameOver, {{functions::args::kTotalScore, std::to_string(TotalScore)}}, true,
      [self](const FunctionResult&) {
        self->CountReply();
        self->GetCoins();
        self->GetStats();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->OpenErrorConsole(ErrorMessages::kGameOverFailed);
      });
}

void Vemi_Net_Manager::UpdateResult(const std::string& Matchid, const std::string& WinnerScore,
                                    const std::string& Winnerid, const std::string& loserid,
                                    const std::string& loserScore) {
  engine::Ref<Vemi_Net_Manager> self(this);
  backend::FunctionArgs args{{functions::args::kMatchId, Matchid},
                             {functions::args::kWinnerScore, WinnerScore},
                             {functions::args::kWinnerId, Winnerid},
                             {functions::args::kLoserId, loserid},
                             {functions::args::kLoserScore, loserScore}};
  ExecuteFunction(
      functions::kMatchResult, args, false,
      [self](const FunctionResult&) {
        self->Succeeded("UpdateResult");
        // The whole record is read again after a match instead of being adjusted locally, and that
        // read has a retry series of its own.
        self->Playerinfo();
      },
      [self, Matchid, WinnerScore, Winnerid, loserid, loserScore](const BackendError& error) {
        // The five strings are captured by value because the caller's references are gone by the
        // time a retry sends them again.
        self->app().log().debug(error.message);
        self->RetryOrFail("UpdateResult", ErrorMessages::kRegistrationOrResultFailed,
                          [self, Matchid, WinnerScore, Winnerid, loserid, loserScore] {
                            if (self) self->UpdateResult(Matchid, WinnerScore, Winnerid, loserid, loserScore);
                          });
      });
}

// Display only: the score is neither stored nor sent from here. Without a canvas object to show,
// the call does nothing.
void Vemi_Net_Manager::HighScoreAchieve(int HSV) {
  GameObject* block = UnderCanvas(HighScoreBlock);
  if (!block) return;
  if (auto* popup = block->getComponent<HighScoreDisplay>()) popup->UpdateHighScore(HSV);
}

}  // namespace duelrun
