// duelrun-test-postgres: starts and stops the PostgreSQL server one ctest run shares.
//   duelrun-test-postgres start FILE   initdb, start, and write the server's directory to FILE
//   duelrun-test-postgres stop FILE    stop the server FILE names and remove it
#include <cstdio>
#include <exception>
#include <string>

#include "duelrun_version.h"
#include "tests/support/postgres_server.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--version") {
    std::puts("duelrun-test-postgres " DUELRUN_VERSION);
    return 0;
  }
  if (command == "--help" || argc != 3 || (command != "start" && command != "stop")) {
    std::fputs("Usage: duelrun-test-postgres start|stop FILE\n"
               "Starts a throwaway PostgreSQL server for the tests (its directory written to FILE),\n"
               "or stops the one FILE names and removes it.\n",
               command == "--help" ? stdout : stderr);
    return command == "--help" ? 0 : 2;
  }
  try {
    if (command == "start") {
      duelrun::testing::PostgresServer::stop_in(argv[2]);  // a server a killed run left behind
      duelrun::testing::PostgresServer::start_in(argv[2]);
    } else {
      duelrun::testing::PostgresServer::stop_in(argv[2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duelrun-test-postgres: %s\n", e.what());
    return 1;
  }
  return 0;
}
