// A real PostgreSQL server for tests and benchmarks, and a fresh database on it per test.
// The binaries come from `pg_config --bindir`; as root they run as the postgres user (initdb
// refuses root). The server listens on a unix socket in a private temporary directory only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace duelrun::testing {

struct PostgresServerOptions {
  // Tests trade durability for speed; a benchmark of commits keeps fsync and synchronous_commit on.
  bool durable = false;
  int max_connections = 300;
  // The CPUs the server's processes run on; empty: wherever the caller may.
  std::vector<int> cpus;
};

class PostgresServer {
 public:
  // initdb into a new temporary directory and start the server there. Throws std::runtime_error,
  // naming what is missing, when PostgreSQL is not installed or does not start.
  explicit PostgresServer(PostgresServerOptions options = {});
  // Attaches to a server another process started in `dir` (see start_in / stop_in).
  static std::unique_ptr<PostgresServer> attach(const std::filesystem::path& dir);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A keyword connection string for `database` on this server, as its superuser.
  std::string conninfo(const std::string& database) const;
  const std::filesystem::path& socket_dir() const { return socket_dir_; }

  // Runs `sql` on the maintenance database (CREATE/DROP DATABASE and the like).
  void admin(const std::string& sql) const;

  // For the ctest fixture that serves every test of one run: starts a server that outlives this
  // process in `dir`, and stops it and removes `dir`.
  static void start_in(const std::filesystem::path& dir, PostgresServerOptions options = {});
  static void stop_in(const std::filesystem::path& dir);

 private:
  struct Attached {};
  PostgresServer(Attached, std::filesystem::path dir);

  std::filesystem::path dir_;
  std::filesystem::path socket_dir_;
  bool owned_ = true;
};

// One empty database for one test, dropped when it goes out of scope. Uses the server of the
// ctest fixture when there is one running, and otherwise one of its own per process.
class PostgresDatabase {
 public:
  PostgresDatabase();
  ~PostgresDatabase();
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  const std::string& conninfo() const { return conninfo_; }
  const std::string& name() const { return name_; }
  const PostgresServer& server() const { return *server_; }

 private:
  std::shared_ptr<PostgresServer> server_;
  std::string name_;
  std::string conninfo_;
};

}  // namespace duelrun::testing
