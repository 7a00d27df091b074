// duelrun-sim: drives duelrun phones without a window (the demo, the whole-flow test
// driver and the benchmark driver).
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "duelrun_version.h"
#include "script/script.h"
#include "sim/commands.h"

namespace {

// Goes to stderr when no command is given and to stdout when asked for. The ranges and defaults
// quoted here are plain text: parseOptions, Options and the run functions hold the real ones, for
// example 1 to 1000 for --fps, so a change there has to be repeated here.
constexpr const char* kUsage = R"(usage: duelrun-sim <command> [options]

commands:
  runner    one runner on a long floor, driven by a script
            options: --script FILE --seconds S (10) --trace FILE --seed N --fps F --data DIR
  endless   the whole endless flow: boot, login, the hub, the run (scripted or on autopilot;
            at S seconds the autopilot stops dodging), the game over and the reward
            options: --script FILE | --autopilot, --seconds S (60) --trace FILE --seed N
                     --fps F --data DIR --character N (1..5) --name NAME --server HOST[:PORT]
  unlock    a phone opens the hub's character panel and asks to unlock character N
            options: --target N (1..5) --data DIR --seed N --name NAME --server HOST[:PORT]
                     --seconds S (60: to reach the hub)
  match     two phones log in, press the hub's Quick Match, meet on the pre-game panel and
            load the race scene; one summary per phone with the states the match manager went
            through and the opponent it met
            options: --seed N --latency-ms L (0; in-process services only) --transport local|enet|websocket
                     --server HOST[:PORT] --fps F --data DIR --seconds S (120: give up after)
  race      K pairs of phones meet through Quick Match and race on autopilots (or scripts) to
            the finish panels and back to the hub; at S seconds the bots stop dodging
            options: --pairs K (1) --skill A[,B] (1: how often each bot of a pair dodges)
                     --seconds S (120) --script K:FILE --autopilot --trace FILE --seed N
                     --latency-ms L --transport local|enet|websocket --server HOST[:PORT] --fps F
                     --data DIR --character N --name NAME
                     --drop K@S[:S2] (phone K loses its network at S seconds and gets it back
                     at S2; repeatable; in-process services only)
  friends   two phones reach the hub; phone 0 asks phone 1 through the add-friend panel and
            phone 1 accepts on its requests tab; one summary per phone with its friends
            options: --seed N --fps F --data DIR --character N --server HOST[:PORT] --script K:FILE
  challenge two phones become friends, phone 0 challenges phone 1 from its friends screen and
            phone 1 answers; on accept both phones race on autopilots as in race (at S
            seconds of the race the bots stop dodging) and return to the hub
            options: --answer accept|decline|timeout|busy (accept) --seconds S (60) and those
                     of friends

common options (every command takes them):
  --seed N        seeds each phone's random generator (phone k gets N + k); default 1
  --seconds S     seconds of the frame clock to run (a number > 0)
  --fps F         frames per second of the manual clock, 1..1000; default 60
  --script FILE   scripted input; with several phones, --script K:FILE for phone K
  --trace FILE    JSON Lines trace, one object per fixed step
  --data DIR      the phone's data directory; default a new temporary directory
  --character N   the selected character, 1..5; default 1
  --server HOST[:PORT]  a running back-end (port 17840 if none) instead of the embedded services;
                  it tells the phones where its room and chat services are (runner has none)
  --transport local|enet|websocket  how phones reach the room and chat services (with --server
                  ENet unless websocket); --transport K:websocket sets phone K's alone
  --ca-file FILE  certificates to trust for wss:// services (a test's own, behind a TLS proxy)

duelrun-sim --help prints this text, duelrun-sim --version the program's version.
Each command prints one JSON summary per phone on stdout; logs go to stderr.
Bad options and bad script lines exit with status 2, a run that failed with status 1.
)";

// What a command name leads to. The result of `run` becomes the exit status of the process.
// `options` holds names without the leading dashes, because parseOptions cuts "--" off before it
// looks a name up.
struct Command {
  int (*run)(const duelrun::sim::Options&);
  std::vector<std::string> options;
};

}  // namespace

// Settles help, version and unknown commands first, then parses the options for the chosen command
// and runs it. Exceptions end here and become a message on stderr and an exit status, so the run
// functions can throw from any depth.
int main(int argc, char** argv) {
  using namespace duelrun::sim;
  // Every command takes the common options; the rest are its own.
  const std::vector<std::string> common = {"seed",      "seconds", "fps",       "script",  "trace",
                                           "data",      "character", "server", "transport", "ca-file"};
  // Takes the command's own names by value and appends the common ones to that copy.
  // with({"target", "name"}) gives 12 names: the two given and the ten common ones.
  const auto with = [&common](std::vector<std::string> own) {
    own.insert(own.end(), common.begin(), common.end());
    return own;
  };
  // A new command needs an entry here, and each new option also needs a branch in parseOptions. A
  // name that is listed here but has no branch there would be accepted, swallow its value and
  // change nothing.
  const std::map<std::string, Command> commands = {
      {"runner", {runRunner, with({})}},
      {"endless", {runEndless, with({"autopilot", "name"})}},
      {"unlock", {runUnlock, with({"target", "name"})}},
      {"match", {runMatch, with({"latency-ms"})}},
      {"friends", {runFriends, with({})}},
      {"challenge", {runChallenge, with({"answer"})}},
      {"race", {runRace, with({"autopilot", "latency-ms", "pairs", "skill", "name", "drop"})}},
  };
  std::vector<std::string> args(argv + 1, argv + argc);
  // A missing command is a usage error, hence stderr and status 2. Help that was asked for goes to
  // stdout with status 0.
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // Has to come before the table lookup, which would report "--help" as an unknown command.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "duelrun-sim " << DUELRUN_VERSION << "\n";
    return 0;
  }
  auto it = commands.find(args[0]);
  if (it == commands.end()) {
    std::cerr << "duelrun-sim: unknown command \"" << args[0] << "\" (see duelrun-sim --help)\n";
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help wins over errors in the other options because the scan runs before parsing: "race --pairs
  // 0 --help" prints the text and returns 0. The scan doesn't tell names from values, so a "-h"
  // given as an option's value counts too. The bare word "help" works only in place of a command.
  for (auto& a : rest)
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  try {
    // The options are parsed completely before the command is entered, so a bad option ends the
    // program before a phone or a service has been created.
    return it->second.run(parseOptions(args[0], rest, it->second.options));
  } catch (const UsageError& e) {
    // UsageError is a std::runtime_error, so this handler must stay above the one for
    // std::exception. Below it, a mistyped option would exit with 1, the status of a failed run.
    std::cerr << "duelrun-sim: " << e.what() << "\n";
    return 2;
  } catch (const duelrun::script::ScriptError& e) {
    // Scripts are loaded inside the run functions, not by parseOptions, so their errors arrive
    // from there. They still count as bad input and get status 2.
    std::cerr << "duelrun-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // The run itself failed: the options were fine.
    std::cerr << "duelrun-sim: " << e.what() << "\n";
    return 1;
  }
}
