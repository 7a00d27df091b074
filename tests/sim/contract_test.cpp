// What duelrun-sim promises its callers: trace lines one per fixed step with the step's
// own time, exit statuses that tell a bad invocation from a failed run, the trace in every
// command, and match summaries that name each phone's own account.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "game/scene_index.h"
#include "sim/commands.h"
#include "sim/phone.h"
#include "sim/trace.h"

namespace duelrun::sim {
namespace {

// A missing file gives an empty vector, while a line that is not valid JSON makes parse throw and
// so fails the test.
std::vector<nlohmann::json> readLines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// A fresh scratch directory per test.
std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("sim_contract_" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(Trace, EachStepWritesOneLineAtItsOwnTime) {
  // At 25 fps a frame holds two steps; at 60 fps some frames hold none; at 7 fps several.
  for (int fps : {25, 60, 7}) {
    SCOPED_TRACE(fps);
    const auto dir = scratch("fps" + std::to_string(fps));
    {
      // Declared before the phone, so it is destroyed after it: setTrace gives the phone a pointer
      // to it. The block ends both before readLines opens the file.
      TraceFile trace((dir / "trace.jsonl").string());
      Phone phone(0, 1, dir / "phone", {});
      phone.useAutopilot();
      phone.setTrace(&trace);
      phone.app().scenes().loadNow(kEndlessScene);
      for (int64_t k = 0; frameStartMicros(k, fps) < engine::toMicros(4); ++k) phone.frame(frameStartMicros(k, fps));
    }
    const auto lines = readLines((dir / "trace.jsonl").string());
    ASSERT_FALSE(lines.empty());
    // Line i belongs to step i + 1, which ends at (i + 1) * 20 ms: the first line must say 0.02
    // and the fiftieth 1.0. The comparison is exact, so t has to be the very double that toSeconds
    // gives.
    for (size_t i = 0; i < lines.size(); ++i)
      ASSERT_EQ(lines[i]["t"].get<double>(), engine::toSeconds(static_cast<int64_t>(i + 1) * 20'000)) << lines[i].dump();
  }
}

TEST(Trace, FramesWithoutAStepWriteLinesOnlyWhileGameTimeStands) {
  const auto dir = scratch("paused");
  // The three calls to frames share k, so the frame clock runs on through the stop: frames 0 to
  // 99, then 100 to 109 from 1.00 s to 1.09 s, then 110 to 209.
  int64_t k = 0;
  {
    TraceFile trace((dir / "trace.jsonl").string());
    Phone phone(0, 1, dir / "phone", {});
    phone.useAutopilot();
    phone.setTrace(&trace);
    phone.app().scenes().loadNow(kEndlessScene);
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i, ++k) phone.frame(frameStartMicros(k, 100));  // 100 fps: every other frame steps
    };
    frames(100);
    phone.app().time().setTimeScale(0);
    frames(10);
    phone.app().time().setTimeScale(1);
    frames(100);
  }
  const auto lines = readLines((dir / "trace.jsonl").string());
  size_t standing = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const double t = lines[i]["t"], before = lines[i - 1]["t"];
    const double clock = lines[i]["clock"];
    if (t == before) {
      // Only the ten stopped frames repeat a time: the game stood at the last step before 1 s.
      EXPECT_GE(clock, 0.995);
      EXPECT_LT(clock, 1.1);
      EXPECT_EQ(t, 0.98);
      ++standing;
    } else {
      // Compared as whole microseconds, since a difference of doubles such as 0.3 - 0.28 need not
      // be exactly 0.02. This holds for the first step after the stop too, so the stopped time may
      // not be caught up in one jump.
      EXPECT_EQ(engine::toMicros(t) - engine::toMicros(before), 20'000) << lines[i].dump();
    }
  }
  EXPECT_GE(standing, 9u);
  EXPECT_LE(standing, 10u);
}

struct SimRun {
  // -1 stands for no exit status at all; a real one is 0 to 255, so it never equals an expected
  // value.
  int status = -1;
  std::string out, err;
};

SimRun sim(const std::string& args, const std::filesystem::path& dir) {
  SimRun r;
  const auto errPath = dir / "stderr.txt";
  // popen's pipe carries one stream, so stderr goes by way of a file. The shell splits args, so
  // one string can hold several options.
  FILE* pipe = popen((std::string(DUELRUN_SIM) + " " + args + " 2> " + errPath.string()).c_str(), "r");
  if (!pipe) return r;
  char buffer[512];
  // Reads to the end of the output before pclose, because a child facing a full pipe would block
  // and never exit.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream err;
  err << std::ifstream(errPath).rdbuf();
  r.err = err.str();
  return r;
}

TEST(ExitStatus, TwoForBadOptionsAndScriptsOneForAFailedRun) {
  const auto dir = scratch("exit");
  // Each temporary stream closes at the end of its statement, so the script is complete before the
  // simulator reads it. The unknown action stands on the second line, hence the ":2" expected
  // below.
  std::ofstream(dir / "unknown_action.txt") << "0.5 tap\n1 wave\n";
  std::ofstream(dir / "fine.txt") << "0.5 swipe left\n";
  std::ofstream(dir / "unknown_target.txt") << "0.1 button Nobody.Here\n";
  const std::string d = dir.string();
  const struct {
    std::string args;
    int status;
    std::string said;  // part of the message on stderr
  } cases[] = {
      {"runner --seconds 1 --script " + d + "/fine.txt", 0, ""},
      {"runner --fps 0", 2, "--fps"},
      {"runner --seconds -1", 2, "--seconds"},
      {"runner --script " + d, 2, "--script"},  // a directory
      {"runner --script " + d + "/missing.txt", 2, "missing.txt"},
      {"runner --script " + d + "/unknown_action.txt", 2, "unknown_action.txt:2"},
      {"runner --seconds 1 --script " + d + "/unknown_target.txt", 2, "Nobody.Here"},
      {"runner --trace " + d + "/no/such/dir/trace.jsonl", 2, "--trace"},
      {"endless --trace", 2, "--trace"},
      {"unlock --fps 1 --seconds 1 --target 3 --data " + d + "/unlock", 1, "did not reach the hub"},  // one frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Each call truncates stderr.txt, so r.err holds this case's message alone.
    const SimRun r = sim(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(CommonOptions, FriendsAndChallengeWriteBothPhonesTraces) {
  for (const std::string command : {"friends", "challenge --answer decline"}) {
    SCOPED_TRACE(command);
    // Cuts "challenge --answer decline" to "challenge", so that the paths on the command line
    // below get no space from it.
    const auto dir = scratch(command.substr(0, command.find(' ')));
    const std::string trace = (dir / "trace.jsonl").string();
    const SimRun r = sim(command + " --fps 25 --seed 3 --character 2 --trace " + trace + " --data " + (dir / "data").string(), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    int summaries = 0;
    for (std::string line; std::getline(out, line); ++summaries) EXPECT_TRUE(nlohmann::json::parse(line).contains("shown"));
    EXPECT_EQ(summaries, 2);
    // Starting from 0 means each phone's first line must be at 0.02 s. The phones are tracked
    // apart because their lines share one file.
    std::vector<double> last = {0, 0};
    std::vector<size_t> count = {0, 0};
    for (const auto& line : readLines(trace)) {
      const int phone = line["phone"];
      ASSERT_TRUE(phone == 0 || phone == 1) << line.dump();
      const double t = line["t"];
      // Nothing pauses in these flows, so each phone's times rise step by step.
      EXPECT_EQ(engine::toMicros(t) - engine::toMicros(last[static_cast<size_t>(phone)]), 20'000) << line.dump();
      last[static_cast<size_t>(phone)] = t;
      ++count[static_cast<size_t>(phone)];
    }
    // More than 25 steps of 20 ms is over half a second of game time from each phone.
    EXPECT_GT(count[0], 25u);
    EXPECT_GT(count[1], 25u);
  }
}

TEST(MatchSummary, NamesTheOwnAccountThatTheOpponentMet) {
  Options options;
  options.command = "match";
  ::testing::internal::CaptureStdout();
  const int status = runMatch(options);
  // Ends the capture before the first ASSERT, whose early return would otherwise leave stdout
  // captured for later tests.
  std::istringstream out(::testing::internal::GetCapturedStdout());
  std::vector<nlohmann::json> s;
  for (std::string line; std::getline(out, line);) s.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(s.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const auto& own = s[static_cast<size_t>(k)];
    const auto& other = s[static_cast<size_t>(1 - k)];
    EXPECT_EQ(own["id"].get<std::string>().size(), 16u) << own.dump();
    EXPECT_FALSE(own["name"].get<std::string>().empty()) << own.dump();
    EXPECT_EQ(own["id"], other["opponent_id"]);
    EXPECT_EQ(own["name"], other["opponent_name"]);
  }
  // Two phones on one and the same account would pass the loop above, so the ids must also differ.
  EXPECT_NE(s[0]["id"], s[1]["id"]);
}

}  // namespace
}  // namespace duelrun::sim
