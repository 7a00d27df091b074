// The harness's friend commands and its network faults: `challenge` for each answer (an
// accepted one raced to its finish), and a
// phone whose network the script turns off in the hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/commands.h"
#include "platform/backend/backend_client.h"
#include "sim/network_faults.h"
#include "sim/phone_pair.h"

namespace duelrun::sim {
namespace {

// Parses each line as JSON, and parse throws on a blank or stray line, so the command must print
// nothing but its summaries on stdout.
std::vector<nlohmann::json> summaries(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(ChallengeCommand, EachAnswerEndsWhereItShould) {
  const struct {
    const char* answer;
    int scene;
    const char* challengerSaw;  // a text phone 0 was shown
    // False only for "busy", where the friend must not be shown the challenge at all.
    bool friendSawDialog;
  } cases[] = {
      {"accept", 1, "Request Sended Sucessfully", true},  // back from the race
      {"decline", 1, "User busy or Denied your Request...", true},
      {"timeout", 1, "User not responding...", true},
      {"busy", 1, "User busy or Denied your Request...", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Options options;
    options.command = "challenge";
    options.answer = c.answer;
    ::testing::internal::CaptureStdout();
    const int status = runChallenge(options);
    const auto lines = summaries(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(status, 0);
    // An ASSERT, because lines[0] and lines[1] are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& s : lines) EXPECT_EQ(s["scene"], c.scene);
    const auto& challengerShown = lines[0]["shown"];
    EXPECT_NE(std::find(challengerShown.begin(), challengerShown.end(), c.challengerSaw), challengerShown.end())
        << challengerShown.dump();
    const auto& friendShown = lines[1]["shown"];
    // Only the ending is compared, so the text in front of it may vary.
    EXPECT_EQ(std::any_of(friendShown.begin(), friendShown.end(),
                          [](const nlohmann::json& t) { return t.get<std::string>().ends_with(" Challanged You"); }),
              c.friendSawDialog);
    // answer is a char pointer; without the std::string, == would compare addresses instead of
    // text.
    if (std::string(c.answer) == "accept") {
      for (const auto& s : lines) EXPECT_TRUE(s["back_in_hub"].get<bool>()) << s.dump();
      std::vector<std::string> results{lines[0]["result"], lines[1]["result"]};
      // Either phone may win. Sorting turns {"win", "lose"} into {"lose", "win"}, so both orders
      // pass, while two winners or two losers fail.
      std::sort(results.begin(), results.end());
      EXPECT_EQ(results, (std::vector<std::string>{"lose", "win"}));
    }
  }
}

TEST(NetworkFaults, NetOffInTheHubEndsOnTheConnectionConsole) {
  const std::string path = ::testing::TempDir() + "net_off_script.txt";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before PhonePair is given its path.
  std::ofstream(path) << "at scene 1\n2 net off 0\n";
  Options options;
  options.scripts[0] = path;
  PhonePair pair(options);
  ASSERT_TRUE(pair.ready());
  pair.run(8);
  EXPECT_EQ(pair.app(0).device().reachability, engine::Reachability::NotReachable);
  EXPECT_EQ(pair.shown(0), (std::vector<std::string>{"Connection Lost Cause ICEC01"}));
  // The fault is for phone 0 alone; phone 1 must be shown nothing.
  EXPECT_TRUE(pair.shown(1).empty());
  std::remove(path.c_str());
}

TEST(NetworkFaults, NetOffFailsBackendCallsUntilNetOn) {
  PhonePair pair(Options{});
  ASSERT_TRUE(pair.ready());
  // Parses one script line and applies its first action straight to phone 0, so the test decides
  // when the network changes, between two calls.
  auto net = [&](const std::string& line) {
    applyNetworkFault(pair.app(0), script::parseScript(line, "net").back().actions.at(0));
  };
  auto* backend = pair.app(0).services().get<backend::BackendClient>();
  ASSERT_NE(backend, nullptr);
  // How a call to the back-end ended: "ok", "network" (failed on the way) or "other".
  auto call = [&] {
    // Stays empty until one of the two callbacks runs. If runUntil gives up first, the empty
    // string is returned and matches neither "ok" nor "network", so the expectation fails.
    std::string outcome;
    backend->get_user_data(
        {"Coins"}, [&](const backend::UserData&) { outcome = "ok"; },
        [&](const backend::BackendError& e) { outcome = e.kind == backend::ErrorKind::Network ? "network" : "other"; });
    pair.runUntil([&] { return !outcome.empty(); }, 2);
    return outcome;
  };
  net("0 net off 0");
  EXPECT_EQ(call(), "network");
  EXPECT_EQ(call(), "network");  // every call, not only the first
  net("0 net on 0");
  EXPECT_EQ(call(), "ok");
}

}  // namespace
}  // namespace duelrun::sim
