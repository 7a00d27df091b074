// The backend's rules as a phone meets them, through the in-process and the HTTP client, on each store.
// Each refusal is checked for its kind and message and for having changed nothing.
#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "server/backend/game_rules.h"

namespace duelrun::backend::testing {
namespace {

using nlohmann::json;

// Checks a refusal by kind and by exact text, for a result of whatever value type, since it reads
// nothing but the error. The callers follow it with checks that the refused call changed nothing.
template <class T>
void expect_error(const Result<T>& r, ErrorKind kind, const std::string& message) {
  // The fatal check comes first because the two lines below read the error, which a successful
  // result does not hold. It leaves this helper alone: the calling test goes on, so callers in
  // loops set SCOPED_TRACE to show which case failed.
  ASSERT_FALSE(r.ok()) << "expected refusal \"" << message << "\"";
  EXPECT_EQ(r.error().kind, kind) << r.error().message;
  EXPECT_EQ(r.error().message, message);
}

// GoogleTest builds a new fixture for each test and parameter, so each test starts in a world of
// its own. That is why the tests can use the same device ids, such as "device-1", without meeting
// each other's accounts.
class BackendRules : public ::testing::TestWithParam<WorldKind> {
 protected:
  // The parameter is already set when the fixture is constructed, so the world can be made in a
  // member initialiser.
  BackendWorld world{GetParam()};
  // Each call makes another client with no session. A test can thus have several players in one
  // world, or come back to an account from a client that remembers nothing.
  Phone phone() { return Phone(world.new_client()); }

  // A registered player with a name and the starting record.
  Phone registered(const std::string& device, const std::string& name, std::string* id = nullptr) {
    // Signs up, names the player and runs the registration function, which grants the 150 coins
    // that the coin sums in these tests start from. The phone returned is logged in. A caller that
    // needs the player id, for match reports say, passes a pointer for it.
    Phone p = phone();
    const std::string player = p.sign_up(device, name);
    // EXPECT and not ASSERT: the fatal macros return without a value and so do not compile in a
    // function that returns a Phone.
    EXPECT_TRUE(p.call("CompleteRegisteration").ok());
    if (id) *id = player;
    return p;
  }
};

// Runs every TEST_P of this suite once for each world that every_world() yields, so a rule added
// here must hold in all of them alike.
INSTANTIATE_TEST_SUITE_P(Worlds, BackendRules, every_world(), world_name);

TEST_P(BackendRules, LoginNeedsTheCreateFlagForAnUnknownDevice) {
  Phone a = phone();
  // The refused login must leave no account behind. The login with the flag below proves it: it
  // reports newly_created as true, which it could not do if this one had made the account.
  expect_error(a.login("device-1", false), ErrorKind::NotFound, "User not found");

  auto created = a.login("device-1", true);
  ASSERT_TRUE(created.ok()) << describe(created);
  EXPECT_TRUE(created.value().newly_created);
  EXPECT_TRUE(is_player_id(created.value().player_id)) << created.value().player_id;

  // The same device always comes back to the same account, with or without the flag.
  for (bool create : {false, true}) {
    // Uses a new phone in each round, so the account can be recognised by its device id alone and
    // not by a session left in the client.
    auto again = phone().login("device-1", create);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().player_id, created.value().player_id);
    EXPECT_FALSE(again.value().newly_created);
  }
  EXPECT_NE(phone().sign_up("device-2"), created.value().player_id);

  // Both sides of the range: the empty id is one below the shortest allowed, 129 characters one
  // above the longest. The create flag is set, so an unknown device cannot be the reason for the
  // refusal.
  expect_error(a.login("", true), ErrorKind::BadRequest, "Device id must be 1 to 128 characters");
  expect_error(a.login(std::string(129, 'd'), true), ErrorKind::BadRequest, "Device id must be 1 to 128 characters");
}

TEST_P(BackendRules, EveryCallButLoginNeedsASession) {
  Phone p = phone();
  // The phone has never logged in. A read of the profile, a read of the inventory and a cloud
  // function get the same refusal, and the function's argument is a valid one, so only the lack of
  // a session can cause it.
  expect_error(p.profile(), ErrorKind::Unauthorized, "Missing session ticket");
  expect_error(p.inventory(), ErrorKind::Unauthorized, "Missing session ticket");
  expect_error(p.call("GameOver", {{"TS", "100"}}), ErrorKind::Unauthorized, "Missing session ticket");
}

TEST_P(BackendRules, SessionExpiresAfterADayAndLoginRenewsIt) {
  Phone p = phone();
  p.sign_up("device-1");
  // Stops one millisecond short of the day, where the session must still work. The next step
  // reaches exactly 24 hours and must find it expired, so the limit itself is already outside. The
  // successful profile call in between must not prolong the session.
  world.clock().advance(std::chrono::hours(24) - std::chrono::milliseconds(1));
  EXPECT_TRUE(p.profile().ok());
  world.clock().advance(std::chrono::milliseconds(1));
  expect_error(p.profile(), ErrorKind::SessionExpired, "Session expired");
  expect_error(p.call("GameOver", {{"TS", "100"}}), ErrorKind::SessionExpired, "Session expired");

  // The account exists, so the login does without the create flag. The same phone then works again
  // with its new session.
  ASSERT_TRUE(p.login("device-1", false).ok());
  EXPECT_TRUE(p.profile().ok());
  // This account signed up without the registration function, so it holds no starting coins. Had
  // the refused run of 100 points been paid, 10 coins would show here.
  EXPECT_EQ(p.coins(), 0) << "the refused GameOver must not have paid";
}

TEST_P(BackendRules, DisplayNameRules) {
  std::string other_id;
  Phone other = phone();
  // The name must be taken by another account before the refusals below, two of which rely on it.
  // The id is kept for the lookup at the end of the test.
  other_id = other.sign_up("device-other", "TakenName");
  Phone p = phone();
  const std::string me = p.sign_up("device-me");
  EXPECT_EQ(p.profile().value().display_name, "") << "a new account has no name";

  struct Case {
    std::string name;
    ErrorKind kind;
    std::string message;
  };
  // Each name breaks one rule and meets the others that could mask it: "bad\x01name" and " padded"
  // have a valid length. "XXX" is also too short, yet must get its own message, so that check goes
  // before the length. Four and thirteen letters lie just outside 5 to 12. "takenname" shows that
  // the comparison ignores case, and a clash is a Conflict where a malformed name is a BadRequest.
  const Case refusals[] = {
      {"", ErrorKind::BadRequest, "Display name must not be empty"},
      {"XXX", ErrorKind::BadRequest, "Display name \"XXX\" is not allowed"},
      {"abcd", ErrorKind::BadRequest, "Display name must be 5 to 12 characters long"},
      {"abcdefghijklm", ErrorKind::BadRequest, "Display name must be 5 to 12 characters long"},
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
       ErrorKind::BadRequest, "Display name must be 5 to 12 characters long"},
      {"bad\x01name", ErrorKind::BadRequest, "Display name must not contain control characters"},
      {" padded", ErrorKind::BadRequest, "Display name must not start or end with a space"},
      {"TakenName", ErrorKind::Conflict, "Display name is already taken"},
      {"takenname", ErrorKind::Conflict, "Display name is already taken"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    expect_error(p.set_name(c.name), c.kind, c.message);
  }
  // Invalid UTF-8 never leaves the HTTP client; in process the core refuses it itself.
  auto invalid = p.set_name("\xff\xfe\xfd\xfc\xfb");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().kind, ErrorKind::BadRequest);
  // The kind is the same over both transports and only the text differs, because the refusal comes
  // from a different place.
  EXPECT_EQ(invalid.error().message, GetParam().transport == Transport::Http ? "Request text is not valid UTF-8"
                                                                   : "Display name is not valid text");
  // After ten refusals the name is still the empty one of a new account, so none of them stored
  // anything.
  EXPECT_EQ(p.profile().value().display_name, "");

  // Lengths count characters: four two-byte letters and a fifth are five characters.
  for (const std::string ok : {"Abcde", "Abcdefghijkl", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f" "e"}) {
    SCOPED_TRACE(ok);
    // The same phone is renamed in each round, which shows that a name can be replaced. Five and
    // twelve letters are the two ends of the allowed length.
    auto r = p.set_name(ok);
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(r.value().display_name, ok);
  }
  EXPECT_TRUE(p.set_name("Abcdefghijkl").ok()) << "keeping one's own name is no clash";

  auto found = p.find("TakenName");
  ASSERT_TRUE(found.ok()) << describe(found);
  EXPECT_EQ(found.value().player_id, other_id);
  expect_error(p.find("NobodyHere"), ErrorKind::NotFound, "User not found");
  // Looks the player up from the other account and by the name set last, so the lookup must follow
  // the renames and not stay with an earlier name.
  EXPECT_EQ(other.find("Abcdefghijkl").value().player_id, me);
}

TEST_P(BackendRules, RegistrationGivesTheStartingRecordOnce) {
  Phone p = phone();
  p.sign_up("device-1", "Runner01");
  auto first = p.call("CompleteRegisteration");
  ASSERT_TRUE(first.ok()) << describe(first);
  // The starting record: 150 coins, the first two of five characters unlocked, one digit for the
  // levels and a score of 0. The other tests build on these values, so a change of the grant
  // changes their sums too.
  EXPECT_EQ(first.value()["Coins"], 150);
  EXPECT_EQ(first.value()["CharactersK"], "11000");
  EXPECT_EQ(first.value()["LevelsK"], "1");
  EXPECT_EQ(first.value()["ScoreK"], 0);

  // A rename runs it again; that must neither reset nor repeat the grant.
  world.clock().advance(std::chrono::minutes(1));
  // Earns 500 / 10 = 50 coins and a high score between the two registrations, so that a second
  // grant or a reset would be visible. The minute before it is needed because a score must fit the
  // time since the login.
  ASSERT_TRUE(p.call("GameOver", {{"TS", "500"}}).ok());
  ASSERT_TRUE(p.call("CompleteRegisteration").ok());
  // 150 + 50 = 200. A repeated grant would give 350, a reset 150.
  EXPECT_EQ(p.coins(), 200);
  // Asks for one key that does not exist. The reply leaves it out and is no error, so a caller
  // must look for a key before reading it.
  EXPECT_EQ(p.user_data({"CharactersK", "LevelsK", "Missing"}).value(),
            (UserData{{"CharactersK", "11000"}, {"LevelsK", "1"}}));
  EXPECT_EQ(p.stats({"ScoreK", "Total_Victories", "Player Rank"}).value(),
            (Statistics{{"ScoreK", 500}, {"Total_Victories", 0}, {"Player Rank", 1000}}));
  // The inventory lists the coins under "CO", and the amount must agree with the one that coins()
  // gives.
  EXPECT_EQ(p.inventory().value(), (Inventory{{"CO", 200}}));
}

TEST_P(BackendRules, PlayerRecordFunction) {
  std::string a_id;
  Phone a = registered("device-a", "AlphaOne", &a_id);
  std::string b_id;
  Phone b = registered("device-b", "BravoTwo", &b_id);
  // The race has to be on record before either player reports it, as a report of an unrecorded
  // race is not counted. The last argument is the winner.
  world.record_race("room1", a_id, b_id, a_id);
  // Both players send the same report, since a report changes only its sender's record: with one
  // report, the other player's win or loss would be missing below.
  for (Phone* p : {&a, &b}) {
    ASSERT_TRUE(p->call("Match_Result", {{"match_id", "room1"}, {"winner_id", a_id}, {"loser_id", b_id},
                                         {"winner_Score", "900"}, {"loser_score", "800"}}).ok());
  }
  world.clock().advance(std::chrono::minutes(1));
  ASSERT_TRUE(a.call("GameOver", {{"TS", "4321"}}).ok());

  auto record = a.call("_User_data_Quillon_funx");
  ASSERT_TRUE(record.ok()) << describe(record);
  // The coins are the starting 150, 50 for the win and 4321 / 10 = 432 for the run. Charactersinfo
  // is a number here, though CharactersK is stored as text. PlayerRank is the place on the board
  // counted from 1, not the rating: the winner stands at 1025 and the loser at 985, hence places 1
  // and 2.
  EXPECT_EQ(record.value(), (json{{"Name", "AlphaOne"}, {"Coins", 150 + 50 + 432}, {"Charactersinfo", 11000},
                                  {"Score", 4321}, {"Wins", 1}, {"Loses", 0}, {"PlayerRank", 1}, {"Completed", true}}));
  auto other = b.call("_User_data_Quillon_funx");
  EXPECT_EQ(other.value()["Loses"], 1);
  EXPECT_EQ(other.value()["PlayerRank"], 2);

  Phone fresh = phone();
  fresh.sign_up("device-new");
  // This player has signed up but has neither a name nor a registration. The function must still
  // answer, because the game reads from this reply that both are to be done.
  auto empty = fresh.call("_User_data_Quillon_funx");
  EXPECT_EQ(empty.value()["Name"], "") << "an empty name tells the game to open name entry";
  EXPECT_EQ(empty.value()["Completed"], false);
}

TEST_P(BackendRules, GameOverPaysOneCoinPerTenPointsUpTo500) {
  Phone p = registered("device-1", "Runner01");
  struct Case {
    const char* score;
    std::int64_t coins;
    std::int64_t high_score;
  };
  // Coins are the score divided by ten, rounded down, with a limit of 500: 9 pays nothing, 1234
  // pays 123, and 99999 pays 500 and not 9999. The 1000 after the 1234 is paid but leaves the high
  // score alone, as only a better score replaces it.
  const Case runs[] = {{"0", 0, 0}, {"9", 0, 9}, {"10", 1, 10}, {"1234", 123, 1234},
                       {"1000", 100, 1234}, {"5000", 500, 5000}, {"99999", 500, 99999}};
  std::int64_t expected = 150;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.score);
    world.clock().advance(std::chrono::minutes(10));  // long enough for each of these scores
    auto r = p.call("GameOver", {{"TS", run.score}});
    ASSERT_TRUE(r.ok()) << describe(r);
    // Coins add up over the runs, so each row is checked both by its own grant and by the running
    // total.
    expected += run.coins;
    EXPECT_EQ(r.value()["CoinsGranted"], run.coins);
    EXPECT_EQ(r.value()["Coins"], expected);
    EXPECT_EQ(p.stat("ScoreK"), run.high_score);
  }
  // The whole text must be a plain decimal number: a sign, a space, an exponent or trailing
  // letters are refused and not cut off. The sixteen-digit number gets the same message as the
  // malformed ones.
  for (const char* bad : {"-5", "abc", "", "12x", "1e3", " 12", "9999999999999999"}) {
    SCOPED_TRACE(bad);
    expect_error(p.call("GameOver", {{"TS", bad}}), ErrorKind::BadRequest,
                 "Argument \"TS\" must be a whole number of at least 0");
  }
  // A call without the argument is refused in the same words as one with a malformed value.
  expect_error(p.call("GameOver"), ErrorKind::BadRequest, "Argument \"TS\" must be a whole number of at least 0");
  EXPECT_EQ(p.coins(), expected);
  EXPECT_EQ(p.stat("ScoreK"), 99999);
}

// A score must fit the time since the player's previous run or login, on the back-end's clock,
// and the stored 32-bit record. A refused score changes nothing and does not restart the time.
TEST_P(BackendRules, GameOverRefusesScoresNoRunCouldReach) {
  Phone p = registered("device-1", "Runner01");
  // Taken from the rule itself, so the rows below stay right at the limit when the allowed speed
  // is changed. The assertion after it keeps such a change from shutting out honest runs.
  const std::int64_t per_minute = rules::max_reachable_score(60'000);
  ASSERT_GT(per_minute, 5000) << "an honest minute of running at top speed (about 5,400 points) must fit";
  struct Case {
    const char* what;
    std::chrono::milliseconds wait;
    std::int64_t score;
    bool paid;
  };
  // The rows share one clock and depend on their order, as each wait is added to the time since
  // the last paid run. The fourth row is refused after one minute, and the fifth waits one more
  // and may then claim two minutes' worth. A row put in between would shift the limits of those
  // after it.
  const Case runs[] = {
      {"right after login, within the slack", std::chrono::milliseconds(0), 100, true},
      {"right after the previous run, beyond the slack", std::chrono::milliseconds(0), 101, false},
      {"a minute's worth after a minute", std::chrono::minutes(1), per_minute, true},
      {"one point more than a minute allows", std::chrono::minutes(1), per_minute + 1, false},
      {"the refusal did not restart the time: two minutes' worth", std::chrono::minutes(1),
       rules::max_reachable_score(120'000), true},
      {"a top-speed run of ten minutes", std::chrono::minutes(10), 10 * 60 * 91, true},
      {"a million points in ten minutes", std::chrono::minutes(10), 1'000'000, false},
  };
  std::int64_t coins = 150;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    world.clock().advance(run.wait);
    auto r = p.call("GameOver", {{"TS", std::to_string(run.score)}});
    if (run.paid) {
      ASSERT_TRUE(r.ok()) << describe(r);
      // The same payment as for any run: 100 points add 10 coins, and the ten-minute run of 54,600
      // points adds 500 and not 5,460.
      coins += std::min<std::int64_t>(run.score / 10, 500);
    } else {
      expect_error(r, ErrorKind::Refused, "No run reaches this score in the time since the last one");
    }
    // Checked after refused runs as well, where the total must be the same as before.
    EXPECT_EQ(p.coins(), coins);
  }
  const std::int64_t best = p.stat("ScoreK");

  // Outside a 32-bit int, however long the wait: refused as a bad argument.
  world.clock().advance(std::chrono::hours(23));
  // The first value is one more than a signed 32-bit integer holds. The 23 hours just waited and
  // the 23 minutes of the rows above stay under the day a session lasts, so neither the time rule
  // nor an expired session can be what refuses these.
  for (const char* ts : {"2147483648", "99999999999"}) {
    SCOPED_TRACE(ts);
    expect_error(p.call("GameOver", {{"TS", ts}}), ErrorKind::BadRequest, "Argument \"TS\" must be at most 2147483647");
  }
  EXPECT_EQ(p.stat("ScoreK"), best);
  EXPECT_EQ(p.coins(), coins);

  // A login starts the time afresh.
  world.clock().advance(std::chrono::minutes(1));
  // No time passes between this login and the report, so only the slack is left and 5000 points do
  // not fit. Had the login not restarted the time, more than 23 hours would count and the run
  // would be paid.
  ASSERT_TRUE(p.login("device-1", false).ok());
  expect_error(p.call("GameOver", {{"TS", "5000"}}), ErrorKind::Refused,
               "No run reaches this score in the time since the last one");
}

TEST_P(BackendRules, UnlockingACharacterChargesItsPriceAndChecksTheNewValue) {
  std::string rich_id;
  Phone rich = registered("device-rich", "RichPlayer", &rich_id);
  // Each run earns the most a run can pay, 500 coins for 5000 points, and needs its own minute for
  // that score to be accepted. The 70 minutes stay within one session.
  for (int i = 0; i < 70; ++i) {  // 150 + 35000 coins
    world.clock().advance(std::chrono::minutes(1));
    ASSERT_TRUE(rich.call("GameOver", {{"TS", "5000"}}).ok());
  }
  std::string poor_id;
  Phone poor = registered("device-poor", "PoorPlayer", &poor_id);

  struct Case {
    std::string cnum, newvalue;
    ErrorKind kind;
    std::string message;
  };
  // The rich player sends these, so lack of coins is never the reason. From "11000", unlocking
  // character 3 must give "11100": "11111" would unlock more than was asked for, and "11010" is
  // the result for character 4. The number is checked first for its form, then for its range,
  // hence the two messages for CNum.
  const Case refusals[] = {
      {"0", "11000", ErrorKind::BadRequest, "Argument \"CNum\" must be a character number from 1 to 5"},
      {"6", "11000", ErrorKind::BadRequest, "Argument \"CNum\" must be a character number from 1 to 5"},
      {"x", "11000", ErrorKind::BadRequest, "Argument \"CNum\" must be a whole number of at least 0"},
      {"1", "11000", ErrorKind::Conflict, "Character already unlocked"},
      {"2", "11000", ErrorKind::Conflict, "Character already unlocked"},
      {"3", "", ErrorKind::BadRequest, "Argument \"Newvalue\" is missing"},
      {"3", "11111", ErrorKind::BadRequest, "Argument \"Newvalue\" does not match the characters after this unlock"},
      {"3", "11010", ErrorKind::BadRequest, "Argument \"Newvalue\" does not match the characters after this unlock"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.cnum + " " + c.newvalue);
    expect_error(rich.call("UC", {{"CNum", c.cnum}, {"Newvalue", c.newvalue}}), c.kind, c.message);
  }
  // The arguments are right for this unlock, so the price of 9500 against 150 coins is what
  // refuses it. The coins stay as they were.
  expect_error(poor.call("UC", {{"CNum", "3"}, {"Newvalue", "11100"}}), ErrorKind::Refused, "Not enough coins");
  EXPECT_EQ(poor.coins(), 150);
  EXPECT_EQ(rich.coins(), 35150);

  // An id of someone else among the arguments changes nothing about whose record is charged.
  auto unlocked = rich.call("UC", {{"CNum", "4"}, {"Newvalue", "11010"}, {"PlayerId", poor_id}, {"player_id", poor_id}});
  ASSERT_TRUE(unlocked.ok()) << describe(unlocked);
  // Character 4 costs 21000, which leaves 14150.
  EXPECT_EQ(unlocked.value()["Coins"], 35150 - 21000);
  EXPECT_EQ(rich.user_data({"CharactersK"}).value().at("CharactersK"), "11010");
  EXPECT_EQ(poor.coins(), 150);
  EXPECT_EQ(poor.user_data({"CharactersK"}).value().at("CharactersK"), "11000");

  // The new value is right after the unlock of character 4, so the price is what refuses this one:
  // the 14150 coins left are too few for character 5.
  expect_error(rich.call("UC", {{"CNum", "5"}, {"Newvalue", "11011"}}), ErrorKind::Refused, "Not enough coins");
  // The expected value is built on the current "11010", not on the starting one. Paying 9500
  // leaves 4650 coins, and the repeated unlock of character 4 after it finds the character already
  // there.
  ASSERT_TRUE(rich.call("UC", {{"CNum", "3"}, {"Newvalue", "11110"}}).ok());
  EXPECT_EQ(rich.coins(), 35150 - 21000 - 9500);
  expect_error(rich.call("UC", {{"CNum", "4"}, {"Newvalue", "11110"}}), ErrorKind::Conflict, "Character already unlocked");
}

TEST_P(BackendRules, MatchResultAppliesOnlyToTheReporterAndOnlyOnce) {
  std::string w, l;
  Phone winner = registered("device-w", "WinnerOne", &w);
  Phone loser = registered("device-l", "LoserOne", &l);
  Phone bystander = registered("device-x", "Bystander");
  const FunctionArgs report{{"match_id", "Room 7"}, {"winner_id", w}, {"loser_id", l},
                            {"winner_Score", "1500"}, {"loser_score", "500"}};
  world.record_race("Room 7", l, w, w);

  // A report that does not count is a successful call whose reply says so and gives a reason.
  // Errors are kept for malformed arguments, as at the end of this test.
  auto outsider = bystander.call("Match_Result", report);
  ASSERT_TRUE(outsider.ok()) << describe(outsider);
  EXPECT_EQ(outsider.value()["Counted"], false);
  EXPECT_EQ(outsider.value()["Reason"], "Only a player of the match may report it");

  auto won = winner.call("Match_Result", report);
  ASSERT_TRUE(won.ok()) << describe(won);
  EXPECT_EQ(won.value()["Counted"], true);
  EXPECT_EQ(won.value()["Outcome"], "win");
  // The winner's report does not touch the loser.
  EXPECT_EQ(loser.coins(), 150);
  // The loser's coins and losses wait for the loser's own report, sent further down.
  EXPECT_EQ(loser.stat("Total_Losses"), 0);

  for (int i = 0; i < 3; ++i) {
    auto repeat = winner.call("Match_Result", report);
    ASSERT_TRUE(repeat.ok()) << "a repeated report succeeds so that a retry ends";
    EXPECT_EQ(repeat.value()["Counted"], false);
  }
  ASSERT_TRUE(loser.call("Match_Result", report).ok());

  // One win is worth 50 coins and 25 rating points, one loss pays 10 coins and costs 15 points.
  // Had the three repeats counted too, the winner would hold 350 coins.
  EXPECT_EQ(winner.coins(), 200);
  EXPECT_EQ(winner.stat("Total_Victories"), 1);
  EXPECT_EQ(winner.stat("Player Rank"), 1025);
  EXPECT_EQ(loser.coins(), 160);
  EXPECT_EQ(loser.stat("Total_Losses"), 1);
  EXPECT_EQ(loser.stat("Player Rank"), 985);
  EXPECT_EQ(bystander.coins(), 150);

  // Room names come round again: a later race of the same name is a race of its own.
  world.clock().advance(std::chrono::minutes(3));
  // Recorded after a wait, because a race too soon after another of the same player is not paid.
  // The report is the very same as before, so it is the new record that makes it count again.
  world.record_race("Room 7", w, l, w);
  EXPECT_EQ(winner.call("Match_Result", report).value()["Counted"], true);
  EXPECT_EQ(winner.stat("Total_Victories"), 2);
  EXPECT_EQ(winner.call("Match_Result", report).value()["Counted"], false);
  // A race reported more than ten minutes after its finish no longer counts.
  world.clock().advance(std::chrono::minutes(10) + std::chrono::milliseconds(1));
  // The loser has not yet reported the second race, so only its age, one millisecond over the
  // limit, can keep it from counting. The losses stay at the one from the first race.
  auto late = loser.call("Match_Result", report);
  EXPECT_EQ(late.value()["Counted"], false);
  EXPECT_EQ(loser.stat("Total_Losses"), 1);

  // No race "r" was ever recorded, yet these calls fail with an error about their arguments: the
  // arguments are checked before the race is looked up.
  expect_error(winner.call("Match_Result", {{"match_id", "r"}, {"winner_id", w}, {"loser_id", w},
                                            {"winner_Score", "1"}, {"loser_score", "1"}}),
               ErrorKind::BadRequest, "A match needs two different players");
  expect_error(winner.call("Match_Result", {{"winner_id", w}, {"loser_id", l}, {"winner_Score", "1"}, {"loser_score", "1"}}),
               ErrorKind::BadRequest, "Argument \"match_id\" is missing");
  expect_error(winner.call("Match_Result", {{"match_id", "r"}, {"winner_id", w}, {"loser_id", l},
                                            {"winner_Score", "many"}, {"loser_score", "1"}}),
               ErrorKind::BadRequest, "Argument \"winner_Score\" must be a whole number of at least 0");
  EXPECT_EQ(winner.stat("Total_Victories"), 2);
}

// Reports the room service's records do not support: each answers "Counted": false with its
// reason and changes neither side's coins nor statistics.
TEST_P(BackendRules, MatchResultCountsOnlyWhatTheRoomServiceRecorded) {
  std::string a, b, c;
  Phone pa = registered("device-a", "AlphaOne", &a);
  Phone pb = registered("device-b", "BravoTwo", &b);
  Phone pc = registered("device-c", "CharlieThree", &c);  // real, but never raced
  world.record_race("1234" + a, a, b, a);
  const std::string room = "1234" + a;
  struct Case {
    const char* what;
    Phone* reporter;
    std::string match, winner, loser;
    const char* reason;
  };
  // The reason depends on who is unknown to the record. If the reporter did not race in that room,
  // no race with this player is found. If the reporter did, but the report names someone who did
  // not, the named player is the reason. The third row names its reporter as the winner, and so
  // gets past the check that a reporter is one of the two named.
  const Case cases[] = {
      {"a made-up loser", &pa, room, a, "0123456789abcdef", "The report names a player who was not in the race"},
      {"a real player who never raced", &pa, room, a, c, "The report names a player who was not in the race"},
      {"the player who never raced claims the win", &pc, room, c, b, "No race of this room with this player was recorded"},
      {"no race of that room", &pa, "999" + a, a, b, "No race of this room with this player was recorded"},
      {"a made-up winner beats the loser", &pb, room, "0123456789abcdef", b, "The report names a player who was not in the race"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = k.reporter->call("Match_Result", {{"match_id", k.match}, {"winner_id", k.winner}, {"loser_id", k.loser},
                                               {"winner_Score", "900"}, {"loser_score", "100"}});
    // The call itself succeeds in every row, and the refusal is in the reply: not counted, the
    // reason, and a grant of 0 coins.
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(r.value()["Counted"], false);
    EXPECT_EQ(r.value()["Reason"], k.reason);
    EXPECT_EQ(r.value()["CoinsGranted"], 0);
  }
  for (Phone* p : {&pa, &pb, &pc}) {
    EXPECT_EQ(p->coins(), 150);
    EXPECT_EQ(p->stat("Total_Victories"), 0);
    EXPECT_EQ(p->stat("Total_Losses"), 0);
    EXPECT_EQ(p->stat("Player Rank"), 1000);
  }

  // The loser claims the win: it is paid the loss the record shows, once; the winner's own
  // report still counts once as a win.
  const FunctionArgs claim{{"match_id", room}, {"winner_id", b}, {"loser_id", a}, {"winner_Score", "900"},
                           {"loser_score", "100"}};
  auto claimed = pb.call("Match_Result", claim);
  ASSERT_TRUE(claimed.ok()) << describe(claimed);
  EXPECT_EQ(claimed.value()["Counted"], true);
  // The outcome follows the recorded race and not the claim, so the reporter who named itself the
  // winner is answered "loss".
  EXPECT_EQ(claimed.value()["Outcome"], "loss");
  auto again = pb.call("Match_Result", claim);
  EXPECT_EQ(again.value()["Counted"], false);
  EXPECT_EQ(again.value()["Reason"], "This race was already counted");
  const FunctionArgs honest{{"match_id", room}, {"winner_id", a}, {"loser_id", b}, {"winner_Score", "900"},
                            {"loser_score", "100"}};
  EXPECT_EQ(pa.call("Match_Result", honest).value()["Counted"], true);
  EXPECT_EQ(pa.call("Match_Result", honest).value()["Counted"], false);
  // A corrected report comes too late: this player's share of the race was settled by its first
  // claim. It ends with the 10 coins of one loss and no win.
  EXPECT_EQ(pb.call("Match_Result", honest).value()["Counted"], false);
  EXPECT_EQ(pa.coins(), 200);
  EXPECT_EQ(pa.stat("Total_Victories"), 1);
  EXPECT_EQ(pb.coins(), 160);
  EXPECT_EQ(pb.stat("Total_Losses"), 1);
  EXPECT_EQ(pb.stat("Total_Victories"), 0);
}

#pragma GCC diagnostic push
// g++ 12 at -O3 takes a literal put before a temporary std::string for an overlapping copy.
#pragma GCC diagnostic ignored "-Wrestrict"
// The room service's verdicts decide what a report of a race it recorded pays: a room it saw
// raced, a finish it confirmed, a winner whose runner moved as a runner can, a reporter whose
// runner passed the line. What fails pays the reporter nothing and changes none of its record.
TEST_P(BackendRules, MatchResultPaysOnlyWhatTheRoomServiceConfirmed) {
  using C = RaceRecord::Confirmation;
  std::string a, b;
  Phone pa = registered("device-a", "AlphaOne", &a);
  Phone pb = registered("device-b", "BravoTwo", &b);
  // Each row edits the record of a race the loser conceded, which would pay both players. Payment
  // is decided for each reporter alone: in the last row the winner gets nothing while the loser is
  // paid.
  const struct Case {
    const char* what;
    std::function<void(RaceRecord&)> change;
    bool winner_paid, loser_paid;
    const char* reason;  // of the first report not paid
  } cases[] = {
      {"a conceded race", [](RaceRecord&) {}, true, true, ""},
      {"a self-declared win after the opponent's silence", [](RaceRecord& r) {
         r.finish_calls[0].sender_id = r.finish_calls[0].winner_id;
         r.finish_calls[0].confirmation = C::Silent;
       }, true, true, ""},
      {"a self-declared win after the opponent left", [](RaceRecord& r) {
         r.finish_calls[0].sender_id = r.finish_calls[0].winner_id;
         r.finish_calls[0].confirmation = C::Gone;
       }, true, true, ""},
      {"a room that saw no race", [](RaceRecord& r) { r.raced = false; }, false, false,
       "The room service saw no race in this room"},
      {"a self-declared win the room could not confirm", [](RaceRecord& r) {
         r.finish_calls[0].sender_id = r.finish_calls[0].winner_id;
         r.finish_calls[0].confirmation = C::None;
       }, false, false, "The room service could not confirm the race's finish"},
      {"a later confirmed call does not confirm the first", [](RaceRecord& r) {
         r.finish_calls[0].confirmation = C::None;
         r.finish_calls.push_back({r.racers[1].player_id, r.racers[0].player_id, 5, C::Conceded});
       }, false, false, "The room service could not confirm the race's finish"},
      {"a winner faster than any runner", [](RaceRecord& r) { r.racers[0].too_fast = true; }, false, false,
       "A runner of this race moved faster than any runner can"},
      {"a winner that never passed the line", [](RaceRecord& r) { r.racers[0].past_line = false; }, false, true,
       "The reporter's runner never passed the line of a race"},
  };
  int race = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string room = "r" + std::to_string(race++);
    // Moves the clock by the least time between two paid races, so that the spacing rule never
    // refuses a row and hides the rule under test.
    world.clock().advance(std::chrono::milliseconds(rules::kMinRaceSpacingMs));
    RaceRecord record;
    record.instance_id = to_hex(random_bytes(8));
    record.room_name = room;
    record.created_ms = world.clock().now_ms();
    record.raced = true;
    // The order matters: the winner goes in first, and the rows above change racers[0] as the
    // winner and racers[1] as the loser.
    for (const auto& id : {a, b}) {
      RaceRecord::Racer racer;
      racer.player_id = id;
      racer.spawned = racer.past_line = true;
      racer.stream_records = 300;
      racer.furthest_z = 250;
      record.racers.push_back(racer);
    }
    // The entry's fields are the sender of the call, the winner it names, the time and the
    // confirmation. Here the loser names the other player the winner, which is a conceded race.
    record.finish_calls = {{b, a, world.clock().now_ms(), C::Conceded}};
    // Comes after the racers and the finish call are filled in, because the rows index into both
    // lists, and before the record is handed to the core.
    c.change(record);
    world.core().record_race(record);
    const FunctionArgs report{{"match_id", room}, {"winner_id", a}, {"loser_id", b}, {"winner_Score", "900"},
                              {"loser_score", "100"}};
    for (auto [phone, paid, coins] : {std::tuple{&pa, c.winner_paid, 50}, std::tuple{&pb, c.loser_paid, 10}}) {
      // The same two players go through all the rows and their records grow, so each report is
      // compared with the values just before it and not with fixed sums.
      const auto coins_before = phone->coins();
      const auto wins = phone->stat("Total_Victories"), losses = phone->stat("Total_Losses");
      const auto rating = phone->stat("Player Rank");
      auto r = phone->call("Match_Result", report);
      ASSERT_TRUE(r.ok()) << describe(r);
      EXPECT_EQ(r.value()["Counted"], paid) << r.value().dump();
      EXPECT_EQ(phone->coins(), coins_before + (paid ? coins : 0));
      if (!paid) {
        EXPECT_EQ(r.value()["Reason"], c.reason);
        EXPECT_EQ(phone->stat("Total_Victories"), wins);
        EXPECT_EQ(phone->stat("Total_Losses"), losses);
        EXPECT_EQ(phone->stat("Player Rank"), rating);
      }
    }
  }
}

// Two accounts that race each other as fast as the room lets them, for ten minutes of the
// back-end's clock: a race is paid only an honest race's length after the one before, and the
// pair's rating moves only a few times a day.
TEST_P(BackendRules, RaceRewardsAreBoundedByTimeAndAPairsRatingMovesAFewTimesADay) {
  std::string a, b;
  Phone pa = registered("device-a", "AlphaOne", &a);
  Phone pb = registered("device-b", "BravoTwo", &b);
  int races = 0, paid = 0;
  // Gives 600,000 / 2,000 = 300 races. The variable only counts: the world's clock is moved by the
  // same 2000 ms at the end of each round, so the first race is at the very start.
  for (std::int64_t at = 0; at < 10 * 60 * 1000; at += 2000) {  // a race every 2 s
    const std::string room = "f" + std::to_string(races++);
    RaceRecord record;
    record.instance_id = to_hex(random_bytes(8));
    record.room_name = room;
    record.created_ms = world.clock().now_ms();
    record.raced = true;
    for (const auto& id : {a, b}) {
      RaceRecord::Racer racer;
      racer.player_id = id;
      racer.spawned = racer.past_line = true;
      racer.stream_records = 300;
      racer.furthest_z = 250;
      record.racers.push_back(racer);
    }
    record.finish_calls = {{b, a, world.clock().now_ms(), RaceRecord::Confirmation::Conceded}};
    world.core().record_race(record);
    const FunctionArgs report{{"match_id", room}, {"winner_id", a}, {"loser_id", b}, {"winner_Score", "900"},
                              {"loser_score", "100"}};
    const auto won = pa.call("Match_Result", report);
    ASSERT_TRUE(won.ok()) << describe(won);
    ASSERT_TRUE(pb.call("Match_Result", report).ok());
    // Only the winner's reply is counted here. The loser's reports are checked by the coin total
    // at the end, which must fit the same number of paid races.
    if (won.value()["Counted"] == true) {
      ++paid;
    } else {
      EXPECT_EQ(won.value()["Reason"], "This race ended too soon after another race of this player");
    }
    world.clock().advance(std::chrono::milliseconds(2000));
  }
  // The 1 is for the race at the start, which needs no wait. With a spacing of 60,000 ms, for
  // example, that would be 600,000 / 60,000 + 1 = 11. One fewer is accepted because races come
  // only every two seconds, so a paid race can fall a little after the spacing has passed.
  const int bound = static_cast<int>(10 * 60 * 1000 / rules::kMinRaceSpacingMs) + 1;
  EXPECT_EQ(races, 300);
  EXPECT_GE(paid, bound - 1) << "one race of every spacing is paid";
  EXPECT_LE(paid, bound);
  EXPECT_EQ(pa.coins(), 150 + paid * rules::kWinCoins);
  EXPECT_EQ(pb.coins(), 150 + paid * rules::kLossCoins);
  EXPECT_EQ(pa.stat("Total_Victories"), paid) << "wins still count";
  // Coins and victories grow with each paid race, but the rating stops after the number of races a
  // pair may have rated in a day. Win and loss move it by different amounts, so the two ratings do
  // not mirror each other.
  EXPECT_EQ(pa.stat("Player Rank"), rules::kStartingRating + rules::kRatedRacesPerPairPerDay * rules::kWinRating);
  EXPECT_EQ(pb.stat("Player Rank"), rules::kStartingRating - rules::kRatedRacesPerPairPerDay * rules::kLossRating);

  // A day later the pair's rating moves again.
  world.clock().advance(std::chrono::milliseconds(rules::kRatingDayMs));
  world.record_race("later", a, b, a);
  ASSERT_TRUE(pa.login("device-a", false).ok());  // the old ticket has run out
  EXPECT_EQ(pa.call("Match_Result", {{"match_id", "later"}, {"winner_id", a}, {"loser_id", b}, {"winner_Score", "1"},
                                     {"loser_score", "0"}}).value()["Counted"], true);
  // One more rated win than before: the limit is on the day, and an earlier full day does not use
  // up the next one.
  EXPECT_EQ(pa.stat("Player Rank"), rules::kStartingRating + (rules::kRatedRacesPerPairPerDay + 1) * rules::kWinRating);
}

#pragma GCC diagnostic pop

#pragma GCC diagnostic push
// g++ 12 at -O3 takes a literal put before a temporary std::string for an overlapping copy.
#pragma GCC diagnostic ignored "-Wrestrict"
TEST_P(BackendRules, RatingNeverDropsBelowZero) {
  std::string me;
  Phone p = registered("device-1", "LosesAlot", &me);
  for (int i = 0; i < 70; ++i) {
    // A new opponent each time: a pair moves the rating only a few times a day.
    const std::string room = "m" + std::to_string(i), winner = "00000000000001" + std::to_string(10 + i);
    // Only the losing player reports. The opponents are made-up ids, each different because 10 + i
    // runs from 10 to 79.
    world.record_race(room, me, winner, winner);
    ASSERT_TRUE(p.call("Match_Result", {{"match_id", room}, {"winner_id", winner},
                                        {"loser_id", me}, {"winner_Score", "1"}, {"loser_score", "0"}}).ok());
  }
  // 1000 points last for 66 losses of 15, which leaves 10. The 67th would give -5 and must stop at
  // 0, and the three after it must leave it there.
  EXPECT_EQ(p.stat("Player Rank"), 0);
  EXPECT_EQ(p.stat("Total_Losses"), 70);
  // The loss is still paid and counted when the rating can fall no further: 70 times 10 coins.
  EXPECT_EQ(p.coins(), 150 + 700);
}

TEST_P(BackendRules, Leaderboards) {
  // Ratings 1000 + 25 * wins; equal ratings rank by who joined first.
  std::vector<std::string> ids(5);
  std::vector<Phone> phones;
  // These give ratings of 1025, 1075, 1000, 1075 and 1050. Players 1 and 3 tie on purpose, to test
  // the order among equals.
  const int wins[] = {1, 3, 0, 3, 2};
  for (int i = 0; i < 5; ++i) {
    phones.push_back(registered("device-" + std::to_string(i), "Player0" + std::to_string(i), &ids[i]));
    for (int k = 0; k < wins[i]; ++k) {
      // The room names repeat from player to player, but each race is recorded for its own pair.
      // The 1075 expected below needs all three wins against this one opponent id to be rated, so
      // they must fit the pair's daily limit.
      world.record_race("m" + std::to_string(k), ids[i], "0000000000000001", ids[i]);
      ASSERT_TRUE(phones[i].call("Match_Result", {{"match_id", "m" + std::to_string(k)}, {"winner_id", ids[i]},
                                                  {"loser_id", "0000000000000001"}, {"winner_Score", "1"},
                                                  {"loser_score", "0"}}).ok());
    }
  }
  // Indices of the players from best to worst. Player 1 comes before player 3 because it
  // registered first.
  const std::vector<int> order = {1, 3, 4, 0, 2};
  auto board = phones[0].top("Player Rank", 0, 100);
  ASSERT_TRUE(board.ok()) << describe(board);
  // The opponent id of the races has no entry, as it never signed up. Only the five registered
  // players are listed.
  ASSERT_EQ(board.value().size(), 5u);
  for (int pos = 0; pos < 5; ++pos) {
    const auto& e = board.value()[static_cast<std::size_t>(pos)];
    EXPECT_EQ(e.position, pos);
    EXPECT_EQ(e.player_id, ids[static_cast<std::size_t>(order[static_cast<std::size_t>(pos)])]);
    EXPECT_EQ(e.display_name, "Player0" + std::to_string(order[static_cast<std::size_t>(pos)]));
    EXPECT_EQ(e.value, 1000 + 25 * wins[order[static_cast<std::size_t>(pos)]]);
  }
  // Ten entries are asked for from position 3, but only positions 3 and 4 exist, so the page is
  // short and no error. Positions are those of the whole board, not of the page.
  auto page = phones[0].top("Player Rank", 3, 10);
  ASSERT_EQ(page.value().size(), 2u);
  EXPECT_EQ(page.value()[0].position, 3);
  EXPECT_EQ(page.value()[0].player_id, ids[0]);

  auto mine = phones[0].around("Player Rank", 1);
  ASSERT_EQ(mine.value().size(), 1u);
  EXPECT_EQ(mine.value()[0].player_id, ids[0]);
  EXPECT_EQ(mine.value()[0].position, 3);
  // The board counts positions from 0 and the player's record counts from 1, so position 3 is rank
  // 4.
  EXPECT_EQ(phones[0].call("_User_data_Quillon_funx").value()["PlayerRank"], 4);

  auto window = phones[4].around("Player Rank", 3);  // at position 2: one above, one below
  ASSERT_EQ(window.value().size(), 3u);
  EXPECT_EQ(window.value()[0].position, 1);
  auto at_top = phones[1].around("Player Rank", 3);  // clamped at the top
  EXPECT_EQ(at_top.value()[0].position, 0);
  // The last player is at position 4. The window moves up to 2, 3 and 4 and so stays full, where
  // centring it would reach past the end.
  auto at_bottom = phones[2].around("Player Rank", 3);  // clamped at the bottom
  EXPECT_EQ(at_bottom.value().front().position, 2);
  EXPECT_EQ(at_bottom.value().back().player_id, ids[2]);
  // A statistic nobody has gives an empty list, while the empty name further down is refused as a
  // bad argument.
  EXPECT_TRUE(phones[0].around("NoSuchStat", 5).value().empty());

  expect_error(phones[0].top("Player Rank", -1, 10), ErrorKind::BadRequest, "Start position must be at least 0");
  expect_error(phones[0].top("Player Rank", 0, 0), ErrorKind::BadRequest, "Maximum count must be 1 to 100");
  expect_error(phones[0].top("Player Rank", 0, 101), ErrorKind::BadRequest, "Maximum count must be 1 to 100");
  expect_error(phones[0].around("", 1), ErrorKind::BadRequest, "Statistic name must be 1 to 128 characters");
}

#pragma GCC diagnostic pop

TEST_P(BackendRules, FriendRequestsAndTheirTags) {
  std::string a_id, b_id;
  Phone a = registered("device-a", "AliceRuns", &a_id);
  Phone b = registered("device-b", "BobbyRuns", &b_id);

  // One's own id, an id nobody has and no id at all get the same message. The call succeeds in
  // each case, so the game has to read "Message" to learn the outcome.
  EXPECT_EQ(a.call("AddFriend", {{"FID", a_id}}).value()["Message"], "InvalidParams");
  EXPECT_EQ(a.call("AddFriend", {{"FID", "0123456789abcdef"}}).value()["Message"], "InvalidParams");
  EXPECT_EQ(a.call("AddFriend").value()["Message"], "InvalidParams");
  EXPECT_TRUE(a.friends().value().empty());

  EXPECT_EQ(a.call("AddFriend", {{"FID", b_id}}).value()["Message"], "Done");
  // An open request already counts as a friendship here, from either side: the receiver cannot
  // answer by sending a request of its own and has to confirm.
  EXPECT_EQ(a.call("AddFriend", {{"FID", b_id}}).value()["Message"], "UsersAlreadyFriends");
  EXPECT_EQ(b.call("AddFriend", {{"FID", a_id}}).value()["Message"], "UsersAlreadyFriends");

  auto sent = a.friends().value();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].friend_id, b_id);
  EXPECT_EQ(sent[0].display_name, "BobbyRuns");
  // One request makes an entry in both lists, with a different tag on each side: "AP" for the
  // sender, "GP" for the receiver. Confirming turns both into "CD".
  EXPECT_EQ(sent[0].tags, std::vector<std::string>{"AP"});
  auto received = b.friends().value();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].friend_id, a_id);
  EXPECT_EQ(received[0].tags, std::vector<std::string>{"GP"});

  // Only the one who received the request can confirm it.
  expect_error(a.call("ConfirmFriendRequest", {{"FID", b_id}}), ErrorKind::NotFound, "No friend request from this player");
  ASSERT_TRUE(b.call("ConfirmFriendRequest", {{"FID", a_id}}).ok());
  EXPECT_EQ(a.friends().value()[0].tags, std::vector<std::string>{"CD"});
  EXPECT_EQ(b.friends().value()[0].tags, std::vector<std::string>{"CD"});
  // Confirming works once, since the request is used up by it.
  expect_error(b.call("ConfirmFriendRequest", {{"FID", a_id}}), ErrorKind::NotFound, "No friend request from this player");

  // Either player's removal takes the entry out of both lists, even after the confirmation.
  // Removing again then finds nothing.
  ASSERT_TRUE(a.call("RemoveFriendRequest", {{"FID", b_id}}).ok());
  EXPECT_TRUE(a.friends().value().empty());
  EXPECT_TRUE(b.friends().value().empty());
  expect_error(a.call("RemoveFriendRequest", {{"FID", b_id}}), ErrorKind::NotFound,
               "This player is not in your friends list");
  // Unlike AddFriend, which answers with a message, this function refuses a call without the id as
  // an error.
  expect_error(a.call("ConfirmFriendRequest"), ErrorKind::BadRequest, "Argument \"FID\" is missing");
}

TEST_P(BackendRules, VersionAndUnknownFunctions) {
  Phone p = phone();
  // Cloud functions need a session, even the one that only tells the version, so the phone signs
  // up first.
  p.sign_up("device-1");
  EXPECT_EQ(p.call("CurrentVersion").value(), (json{{"version", "1.05"}}));
  // The refusal quotes the name as it was sent, and being NotFound it differs from a known
  // function called with bad arguments.
  expect_error(p.call("NoSuchFunction"), ErrorKind::NotFound, "Unknown cloud function \"NoSuchFunction\"");
}

}  // namespace
}  // namespace duelrun::backend::testing
