// duelrun-server's options from the environment: every option has its variable, the command
// line wins, and a bad value names the variable it came from.
#include <sched.h>

#include <map>

#include <gtest/gtest.h>

#include "server/daemon/daemon_options.h"

namespace duelrun::server {
namespace {

// Stands in for the process environment with a fixed map. The returned lookup owns its map, so it
// stays usable after this call ends. An absent name gives nullopt, while a variable set to ""
// comes back as an empty string, which leaves the parser to treat the two alike.
Environment environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(EnvironmentOptions, EveryOptionOfTheHelpHasItsVariableAndTheHelpNamesIt) {
  const std::string usage = daemon_usage();
  const auto options = daemon_option_names();
  // The names are spelled out here because the loop below walks only what daemon_option_names()
  // returns, and would pass over an option missing from it.
  for (const char* option : {"--data", "--store", "--ticket-key", "--listen", "--backend-port",
                             "--max-connections-per-address", "--log-level", "--metrics-listen", "--drain-seconds",
                             "--reuse-port"}) {
    EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option;
  }
  EXPECT_EQ(std::find(options.begin(), options.end(), "--help"), options.end());
  for (const auto& option : options) {
    // The newline, the two spaces and the trailing space tie the match to the start of a help
    // entry, so a mention inside another option's description does not count.
    EXPECT_NE(usage.find("\n  " + option + " "), std::string::npos) << option << " is not in the help";
    const std::string variable = environment_name(option);
    EXPECT_NE(usage.find(variable), std::string::npos) << variable << " is not in the help";
    // Each variable sets its option: a value that option refuses is reported under the variable.
    const auto parsed = parse_daemon_command_line({"--data", "/tmp/x"}, environment({{variable, "\x01"}}));
    // These options accept even the \x01 byte, so there is no error to look for. For --data the
    // command line also overrides the variable.
    if (option == "--data" || option == "--ticket-key" || option == "--web") continue;  // any text is a path
    if (option == "--listen" || option == "--current-version") continue;  // any text is an address or a version
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Error) << variable;
    // rfind with position 0 matches only at the start, so this is a prefix check: a bad
    // DUELRUN_BACKEND_PORT must begin "in the environment, DUELRUN_BACKEND_PORT: --backend-port".
    EXPECT_EQ(parsed.error.rfind("in the environment, " + variable + ": " + option, 0), 0u) << parsed.error;
  }
  // The loop takes its names from environment_name() itself, so only a literal pins the spelling:
  // leading dashes go, inner ones become underscores, and the rest is upper case after DUELRUN_.
  EXPECT_EQ(environment_name("--max-connections-per-address"), "DUELRUN_MAX_CONNECTIONS_PER_ADDRESS");
}

TEST(EnvironmentOptions, TheCommandLineWinsAndEmptyVariablesCountAsUnset) {
  const auto env = environment({{"DUELRUN_DATA", "/srv/duelrun"},
                                {"DUELRUN_BACKEND_PORT", "9000"},
                                {"DUELRUN_LISTEN", ""},
                                {"DUELRUN_REUSE_PORT", "1"},
                                {"DUELRUN_LOG_LEVEL", "debug"},
                                {"DUELRUN_METRICS_LISTEN", "[::1]:9100"}});
  const auto from_env = parse_daemon_command_line({}, env);
  ASSERT_EQ(from_env.action, ParsedCommandLine::Action::Run) << from_env.error;
  EXPECT_EQ(from_env.options.data_dir, "/srv/duelrun");
  EXPECT_EQ(from_env.options.backend_port, 9000);
  // DUELRUN_LISTEN is set but empty, so the default address stays instead of an empty host.
  EXPECT_EQ(from_env.options.listen, "127.0.0.1");
  EXPECT_TRUE(from_env.options.http.reuse_port);
  EXPECT_EQ(from_env.options.log_level, LogLevel::Debug);
  // One variable fills two fields: "[::1]:9100" splits into the host without its brackets and the
  // port.
  EXPECT_EQ(from_env.options.metrics_host, "::1");
  EXPECT_EQ(from_env.options.metrics_port, 9100);

  // Zero and false are real choices here: they must replace the environment's 9000 and 1, not pass
  // for options left out. The arguments also mix the --name=value and --name value forms.
  const auto overridden =
      parse_daemon_command_line({"--data=/tmp/mine", "--backend-port", "0", "--reuse-port=0"}, env);
  ASSERT_EQ(overridden.action, ParsedCommandLine::Action::Run) << overridden.error;
  EXPECT_EQ(overridden.options.data_dir, "/tmp/mine");
  EXPECT_EQ(overridden.options.backend_port, 0);
  EXPECT_FALSE(overridden.options.http.reuse_port);
  EXPECT_EQ(overridden.options.log_level, LogLevel::Debug) << "what the command line leaves out still comes";

  // Help and version answer even with a broken environment; without one nothing is read.
  const auto broken = environment({{"DUELRUN_BACKEND_PORT", "lots"}});
  EXPECT_EQ(parse_daemon_command_line({"--help"}, broken).action, ParsedCommandLine::Action::Help);
  EXPECT_EQ(parse_daemon_command_line({"--version"}, broken).action, ParsedCommandLine::Action::Version);
  EXPECT_EQ(parse_daemon_command_line({"--data", "/tmp/x"}).options.backend_port, 17840);
}

TEST(EnvironmentOptions, OperationsOptionsRefuseBadValues) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--log-level", "loud"}, "--log-level must be error, warn, info or debug, not 'loud'"},
      {{"--metrics-listen", "9100"}, "--metrics-listen must be HOST:PORT, not '9100'"},
      {{"--metrics-listen", ":9100"}, "--metrics-listen must be HOST:PORT"},
      {{"--metrics-listen", "::1:9100"}, "--metrics-listen must be HOST:PORT"},
      {{"--metrics-listen", "localhost:70000"}, "--metrics-listen must be HOST:PORT"},
      {{"--drain-seconds", "-1"}, "--drain-seconds must be a number from 0 to 3600, not '-1'"},
      {{"--reuse-port=maybe"}, "--reuse-port takes 1 or 0 (true or false), not 'maybe'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"--data", "/tmp/x"};
    // The bad option follows a valid --data, so it is the only thing to refuse.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto parsed = parse_daemon_command_line(args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Error);
    // A prefix is enough, as some expected messages stop before the quoted value.
    EXPECT_EQ(parsed.error.rfind(c.message, 0), 0u) << parsed.error;
  }
  // A flag takes no value from the next argument: that stays an argument of its own.
  const auto flag = parse_daemon_command_line({"--reuse-port", "--data", "/tmp/x"});
  ASSERT_EQ(flag.action, ParsedCommandLine::Action::Run) << flag.error;
  EXPECT_TRUE(flag.options.http.reuse_port);
}

// On SQLite every call takes the store in turn: threads past the CPUs only wait behind one that
// lost its CPU while holding it. PostgreSQL calls wait on the network instead, so auto keeps 4.
TEST(EnvironmentOptions, AutoHttpThreadsAreTheCpusTheDaemonMayUseOnSqliteOnly) {
  // Keeps the thread's CPU mask so that it can be put back once the pinned cases are done.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first CPU already allowed instead of assuming CPU 0, which a container or cpuset may
  // exclude; a mask with no permitted CPU makes sched_setaffinity fail.
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &before)) {
      CPU_SET(c, &one);
      break;
    }
  }
  // With one CPU left, the automatic count on SQLite must be 1 on any machine.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct Case {
    std::vector<std::string> args;
    int threads;
  };
  // An explicit count stands whatever the CPUs: 3 and 8 are kept although only one is allowed.
  const Case cases[] = {
      {{"--data", "/tmp/x"}, 1},
      {{"--data", "/tmp/x", "--threads", "auto"}, 1},
      {{"--data", "/tmp/x", "--threads", "3"}, 3},
      {{"--data", "/tmp/x", "--store", "postgresql://game@db/duelrun"}, 4},
      {{"--data", "/tmp/x", "--store", "postgresql://game@db/duelrun", "--threads", "8"}, 8},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_daemon_command_line(c.args);
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error;
    EXPECT_EQ(resolved_http_threads(parsed.options), c.threads) << testing::PrintToString(c.args);
  }
  // The mask must be restored before the next check, which needs the machine's own CPUs, and so
  // that later tests on this thread are not held to one.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  // The cap shows only with at least four CPUs: 16 would give 4, but two could not tell a cap from
  // a plain count.
  if (CPU_COUNT(&before) >= 4) {
    EXPECT_EQ(resolved_http_threads(parse_daemon_command_line({"--data", "/tmp/x"}).options), 4) << "at most 4";
  }
  // The limit of 4096 applies to a number given by hand, apart from the automatic cap of 4.
  EXPECT_EQ(parse_daemon_command_line({"--data", "/tmp/x", "--threads", "many"}).error,
            "--threads must be a number from 1 to 4096, or auto, not 'many'");
}

}  // namespace
}  // namespace duelrun::server
