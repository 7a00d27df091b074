// Starting and stopping a throwaway PostgreSQL server with initdb and pg_ctl, as the postgres
// user when we are root, and handing out one database per test.
#include "tests/support/postgres_server.h"

#include <fcntl.h>
#include <sched.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace duelrun::testing {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the command cannot run or prints nothing; its exit status is ignored.
std::string first_line_of(const char* command) {
  std::string out;
  if (FILE* pipe = popen(command, "r")) {
    std::array<char, 512> buffer{};
    if (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out = buffer.data();
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Debian keeps initdb and pg_ctl off the PATH, in the directory pg_config names.
fs::path server_bindir() {
  const std::string bindir = first_line_of("pg_config --bindir 2>/dev/null");
  if (!bindir.empty() && fs::exists(fs::path(bindir) / "initdb") && fs::exists(fs::path(bindir) / "pg_ctl")) return bindir;
  throw std::runtime_error(
      "PostgreSQL server binaries not found: `pg_config --bindir` gave \"" + bindir +
      "\", which holds no initdb and pg_ctl. Install the postgresql and libpq-dev packages "
      "(scripts/install-deps.sh does).");
}

bool running_as_root() { return geteuid() == 0; }

// Runs a PostgreSQL program to its end, as the postgres user when we are root. Returns its
// output when it fails.
void run(const std::vector<std::string>& args, const fs::path& log, const std::vector<int>& cpus = {}) {
  std::vector<std::string> full;
  // PostgreSQL refuses to run as root. The "--" ends runuser's own options, so flags that follow,
  // such as -D, reach the PostgreSQL program.
  if (running_as_root()) full = {"runuser", "-u", "postgres", "--"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of full, which must not change until execvp has used them.
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cpus.empty()) {  // inherited by the server pg_ctl starts, and by every process it forks
      cpu_set_t set;
      CPU_ZERO(&set);
      for (const int c : cpus) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    // Appending lets initdb, start and stop share one log. Close-on-exec drops this descriptor in
    // the new program, while the dup2 copies stay open.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. _exit skips the exit handlers and stream buffers copied
    // from the parent, and 127 makes the parent throw.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // The text is the whole log, so it can begin with the output of earlier programs run on the same
  // directory.
  throw std::runtime_error(args.front() + " failed:\n" + text.str());
}

// A directory the server's user owns; the socket lives in it, the data directory below it.
fs::path make_server_dir() {
  std::string pattern = (fs::temp_directory_path() / "duelrun-pg-XXXXXX").string();
  // mkdtemp writes the real name over the X's in pattern and opens the directory to its owner
  // alone, hence the chown below when root makes it for postgres.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  if (running_as_root()) {
    const passwd* user = getpwnam("postgres");
    if (user == nullptr) throw std::runtime_error("running as root, but there is no postgres user to run PostgreSQL as");
    if (chown(pattern.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown of " + pattern + " failed");
  }
  return pattern;
}

void initdb_and_start(const fs::path& dir, const PostgresServerOptions& options) {
  const fs::path bin = server_bindir();
  const fs::path log = dir / "setup.log";
  run({(bin / "initdb").string(), "-D", (dir / "data").string(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
       "--locale=C", "--no-sync"},
      log);
  std::string settings = "-k " + dir.string() + " -c listen_addresses='' -c max_connections=" +
                         std::to_string(options.max_connections);
  // Crossing calls deadlock now and then and are run again; tests need not wait the default second.
  settings += " -c deadlock_timeout=100ms";
  if (!options.durable) settings += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
  // -w waits until the server accepts connections, for at most 60 s, so a normal return means it
  // can be used. Only this call gets the CPU list; initdb runs unpinned.
  run({(bin / "pg_ctl").string(), "-D", (dir / "data").string(), "-l", (dir / "server.log").string(), "-w", "-t",
       "60", "-o", settings, "start"},
      log, options.cpus);
}

void stop_server(const fs::path& dir) {
  try {
    // Fast mode ends open sessions instead of waiting for them, and -w waits for the shutdown
    // before the files go. A failed stop is only printed, and the removal still follows.
    run({(server_bindir() / "pg_ctl").string(), "-D", (dir / "data").string(), "-m", "fast", "-w", "stop"},
        dir / "setup.log");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stopping the test PostgreSQL server: %s\n", e.what());
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The server that a process's tests share: the ctest fixture's when it is up, else its own.
struct ProcessServer {
  std::mutex mutex;
  std::shared_ptr<PostgresServer> server;
  std::mt19937_64 names{std::random_device{}()};
};

ProcessServer& process_server() {
  static ProcessServer shared;  // lives until exit, so the tests of one process share one server
  return shared;
}

}  // namespace

PostgresServer::PostgresServer(PostgresServerOptions options) : dir_(make_server_dir()), socket_dir_(dir_) {
  try {
    // A constructor that throws gets no destructor call, so the directory has to be removed here.
    initdb_and_start(dir_, options);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw;
  }
}

PostgresServer::PostgresServer(Attached, fs::path dir) : dir_(std::move(dir)), socket_dir_(dir_), owned_(false) {}

std::unique_ptr<PostgresServer> PostgresServer::attach(const fs::path& dir) {
  std::unique_ptr<PostgresServer> server(new PostgresServer(Attached{}, dir));
  try {
    // The directory may be left from a server that is gone, so one query proves that it answers.
    // On failure owned_ is false, and dropping the object removes nothing.
    server->admin("SELECT 1");
  } catch (const std::exception&) {
    return nullptr;
  }
  return server;
}

PostgresServer::~PostgresServer() {
  if (owned_) stop_server(dir_);
}

std::string PostgresServer::conninfo(const std::string& database) const {
  // A host that begins with a slash makes libpq use the Unix socket in that directory. The port is
  // then just part of the socket's file name, so servers in separate directories can share 5432.
  return "host=" + socket_dir_.string() + " port=5432 user=postgres dbname=" + database;
}

void PostgresServer::admin(const std::string& sql) const {
  PGconn* conn = PQconnectdb(conninfo("postgres").c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied first, because PQfinish frees the text; the call is due after a failed connection
    // too.
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the test PostgreSQL server: " + message);
  }
  PGresult* result = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(result);
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  // Both count as success: CREATE DATABASE gives PGRES_COMMAND_OK, the SELECT 1 from attach gives
  // PGRES_TUPLES_OK.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(sql + ": " + message);
}

void PostgresServer::start_in(const fs::path& pointer, PostgresServerOptions options) {
  const fs::path dir = make_server_dir();
  try {
    initdb_and_start(dir, options);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    throw;
  }
  // Written last, so the file names only a server that came up. No PostgresServer object owns it,
  // so the server outlives this process.
  std::ofstream(pointer) << dir.string() << "\n";
}

void PostgresServer::stop_in(const fs::path& pointer) {
  std::string dir;
  std::getline(std::ifstream(pointer), dir);
  // With no pointer file dir stays empty and nothing is stopped. The check for data matters
  // because stop_server deletes the whole directory.
  if (!dir.empty() && fs::exists(fs::path(dir) / "data")) stop_server(dir);
  std::error_code ignored;
  fs::remove(pointer, ignored);
}

PostgresDatabase::PostgresDatabase() {
  auto& shared = process_server();
  {
    std::lock_guard lock(shared.mutex);
    if (!shared.server) {
#ifdef DUELRUN_TEST_POSTGRES_POINTER
      std::string dir;
      std::getline(std::ifstream(DUELRUN_TEST_POSTGRES_POINTER), dir);
      if (!dir.empty()) shared.server = PostgresServer::attach(dir);
#endif
      if (!shared.server) shared.server = std::make_shared<PostgresServer>();
    }
    server_ = shared.server;
    // The process id tells apart processes on one server, the random number the databases of one
    // process, as in test_4321_87654321. It is drawn under the lock because the generator changes
    // with each draw.
    name_ = "test_" + std::to_string(getpid()) + "_" + std::to_string(shared.names() % 1000000000);
  }
  // Runs outside the lock, so a slow creation does not hold up other threads.
  server_->admin("CREATE DATABASE " + name_ + " STRATEGY FILE_COPY");
  conninfo_ = server_->conninfo(name_);
}

PostgresDatabase::~PostgresDatabase() {
  try {
    // FORCE ends sessions still open on the database, which would otherwise make the drop fail.
    server_->admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dropping test database %s: %s\n", name_.c_str(), e.what());
  }
}

}  // namespace duelrun::testing
