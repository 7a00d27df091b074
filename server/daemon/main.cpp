// duelrun-server: the program that serves duelrun's services.
// Parses the command line and hands over to run_daemon; everything else lives in its own file.
#include <cstdio>
#include <string>
#include <vector>

#include "duelrun_version.h"
#include "server/daemon/daemon_options.h"
#include "server/daemon/daemon_runner.h"

int main(int argc, char** argv) {
  using duelrun::server::ParsedCommandLine;
  const auto parsed = duelrun::server::parse_daemon_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                                                 duelrun::server::process_environment());
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      std::fputs(duelrun::server::daemon_usage().c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::Version:
      std::fputs("duelrun-server " DUELRUN_VERSION "\n", stdout);
      return 0;
    case ParsedCommandLine::Action::Error:
      std::fprintf(stderr, "duelrun-server: %s\nTry 'duelrun-server --help' for more information.\n",
                   parsed.error.c_str());
      return 2;
    case ParsedCommandLine::Action::Run:
      break;
  }
  return duelrun::server::run_daemon(parsed.options);
}
