// A plain HTTP + SQLite server that answers the benchmarks' two calls the simplest way: a
// cpp-httplib server (a thread per connection from its pool) in front of one SQLite connection
// under a mutex, WAL with synchronous NORMAL as the daemon runs it. Login makes or finds the
// device's player and hands back the player's id as the ticket; "GameOver" keeps the run clock,
// adds the run's coins and raises the high score in one transaction. No leaderboard counts, no
// request log, no ticket signature: the floor the daemon's tail is measured against.
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// One SQLite connection shared by the threads of the HTTP pool. The public calls take mutex_ for
// their whole transaction, so the statements cached below are never stepped by two threads at
// once. Transaction, Use and run() take no lock themselves and count on the caller holding it.
class Database {
 public:
  explicit Database(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    // EXCLUSIVE keeps the file lock between transactions, so no other process can use the database
    // while this one has it. IF NOT EXISTS lets a data directory be used again.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA locking_mode=EXCLUSIVE;"
         "CREATE TABLE IF NOT EXISTS accounts (player_id TEXT PRIMARY KEY, device_id TEXT UNIQUE NOT NULL);"
         "CREATE TABLE IF NOT EXISTS run_clocks (player_id TEXT PRIMARY KEY, since_ms INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS currency (player_id TEXT PRIMARY KEY, balance INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS high_scores (player_id TEXT PRIMARY KEY, value INTEGER NOT NULL);"
         "CREATE INDEX IF NOT EXISTS high_scores_ranking ON high_scores (value DESC);");
  }
  ~Database() {
    // Statements go before the connection, because sqlite3_close() refuses to close while one is
    // left. Finalizing a null pointer does nothing, so a statement that was never used needs no
    // check.
    for (auto* s : {begin_, commit_, find_, insert_, clock_, coins_, best_, raise_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Looks the device up and inserts it only when it is absent. Lock and transaction span both
  // steps, so two logins of one new device cannot both insert. Device "a" gets player "ref-a", on
  // the first login and on later ones.
  std::string login(const std::string& device) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    std::string player;
    {
      // The block ends the statement's use before the commit: a SELECT left standing on its row
      // would keep its read open past COMMIT.
      Use s(find_, db_, "SELECT player_id FROM accounts WHERE device_id = ?1");
      s.text(1, device);
      if (s.row()) player = s.column_text(0);
    }
    // Empty can only mean "not found", since stored ids begin with "ref-".
    if (player.empty()) {
      player = "ref-" + device;
      Use s(insert_, db_, "INSERT INTO accounts (player_id, device_id) VALUES (?1, ?2)");
      s.text(1, player).text(2, device).done();
    }
    tx.commit();
    return player;
  }

  // Example: a player with 12 coins and a best of 80 who scores 57 is granted 5 coins and gets
  // back Coins 17, HighScore 80, NewHighScore false.
  json game_over(const std::string& player, std::int64_t score, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    // The unnamed Use lives to the semicolon, which resets the statement at once.
    Use(clock_, db_, "INSERT INTO run_clocks (player_id, since_ms) VALUES (?1, ?2) "
                     "ON CONFLICT (player_id) DO UPDATE SET since_ms = excluded.since_ms")
        .text(1, player).integer(2, now_ms).done();
    // Integer division gives one coin per full ten points, capped at 500: 9 gives 0, 57 gives 5,
    // 5000 and above give 500. A grant of 0 still runs the upsert below, which supplies the
    // balance for the reply.
    const std::int64_t coins = std::min<std::int64_t>(score / 10, 500);
    std::int64_t balance = 0;
    {
      Use s(coins_, db_, "INSERT INTO currency (player_id, balance) VALUES (?1, ?2) "
                         "ON CONFLICT (player_id) DO UPDATE SET balance = balance + excluded.balance RETURNING balance");
      s.text(1, player).integer(2, coins);
      if (s.row()) balance = sqlite3_column_int64(coins_, 0);
      // RETURNING makes the first step stop on a row, so the statement is stepped on to its end
      // before it is reset.
      s.done();
    }
    // Below any score the handler lets through, so a player's first run sets a high score even
    // with 0 points. Equalling the best does not count as a new one.
    std::int64_t best = -1;
    {
      Use s(best_, db_, "SELECT value FROM high_scores WHERE player_id = ?1");
      s.text(1, player);
      if (s.row()) best = sqlite3_column_int64(best_, 0);
    }
    const bool new_high = score > best;
    if (new_high) {
      Use(raise_, db_, "INSERT INTO high_scores (player_id, value) VALUES (?1, ?2) "
                       "ON CONFLICT (player_id) DO UPDATE SET value = excluded.value")
          .text(1, player).integer(2, score).done();
    }
    tx.commit();
    return {{"CoinsGranted", coins}, {"Coins", balance}, {"HighScore", new_high ? score : best}, {"NewHighScore", new_high}};
  }

 private:
  // BEGIN IMMEDIATE, then COMMIT, or ROLLBACK when the body threw.
  class Transaction {
   public:
    explicit Transaction(Database& db) : db_(db) { db_.run(db_.begin_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
      // done_ is set only once COMMIT has succeeded, so a failed COMMIT is rolled back too. This
      // calls sqlite3_exec() and drops its result because run() can throw, which a destructor must
      // not do. The callers declare the lock first, so the rollback still happens under it.
      if (!done_) sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
      db_.run(db_.commit_, "COMMIT");
      done_ = true;
    }

   private:
    Database& db_;
    bool done_ = false;
  };

  // A cached statement, prepared on first use and reset when done with.
  class Use {
   public:
    // `s` refers to the Database member, so the statement prepared here stays there for later
    // calls. The SQL is read only while that member is null: each member must always be paired
    // with the same text.
    Use(sqlite3_stmt*& s, sqlite3* db, const char* sql) : db_(db) {
      if (s == nullptr && sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
      s_ = s;
    }
    // A reset keeps the old bindings, so every use must bind all its parameters again.
    ~Use() { sqlite3_reset(s_); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& text(int i, const std::string& v) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may go away before the step.
      // Parameters count from 1, columns from 0.
      sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      return *this;
    }
    Use& integer(int i, std::int64_t v) {
      sqlite3_bind_int64(s_, i, v);
      return *this;
    }
    bool row() {
      const int rc = sqlite3_step(s_);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      return rc == SQLITE_ROW;
    }
    void done() {
      while (row()) {
      }
    }
    // Copies the text, as SQLite's pointer dies with the next step or reset. The column must not
    // be NULL.
    std::string column_text(int i) const { return reinterpret_cast<const char*>(sqlite3_column_text(s_, i)); }

   private:
    sqlite3_stmt* s_ = nullptr;
    sqlite3* db_;
  };

  void exec(const char* sql) {
    char* error = nullptr;
    // sqlite3_exec() runs all the statements in the string, where a single prepare would compile
    // just the first. The message is copied before its buffer is freed.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "unknown";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  void run(sqlite3_stmt*& s, const char* sql) { Use(s, db_, sql).done(); }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* clock_ = nullptr;
  sqlite3_stmt* coins_ = nullptr;
  sqlite3_stmt* best_ = nullptr;
  sqlite3_stmt* raise_ = nullptr;
};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::puts("Usage: reference_http_server --data DIR [--backend-port P]\n"
                "A plain cpp-httplib + SQLite server answering login_with_device_id and the GameOver\n"
                "function, for the HTTP benchmarks to set the daemon beside. Prints {\"backend_port\": P}\n"
                "on stdout once it listens. --room-port and --chat-port are accepted and ignored.");
      return 0;
    }
    if (arg == "--version") {
      std::puts("reference_http_server 1");
      return 0;
    }
    // Every option from here on takes a value, even the ignored ones, so the arguments are read in
    // pairs. An unknown name in last place is therefore reported as lacking a value.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "reference_http_server: %s needs a value; try --help\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--data") {
      data = value;
    } else if (arg == "--backend-port") {
      port = std::atoi(value.c_str());
    } else if (arg != "--room-port" && arg != "--chat-port" && arg != "--threads" && arg != "--log-level") {
      std::fprintf(stderr, "reference_http_server: unknown argument '%s'; try --help\n", arg.c_str());
      return 2;
    }
  }
  if (data.empty()) {
    std::fprintf(stderr, "reference_http_server: --data DIR is required\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(data);
    // Declared before the server, whose handlers hold a reference to it, so that it is destroyed
    // after the server.
    Database db(data / "reference.sqlite3");
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // A thread for every kept-alive client, as the benchmarks open up to a few hundred.
    server.new_task_queue = [] { return new httplib::ThreadPool(512); };
    // The library closes a connection after a set number of requests; callers that send back to
    // back on one connection must not run into that.
    server.set_keep_alive_max_count(1 << 30);
    server.set_keep_alive_timeout(60);
    // Failures thrown in a handler end here as a 500, whether from SQLite or from JSON of the
    // wrong type, such as a numeric device_id.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
      std::string what = "unknown";
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        what = x.what();
      } catch (...) {
      }
      std::fprintf(stderr, "reference_http_server: %s\n", what.c_str());
      answer(res, 500, {{"error", what}});
    });
    server.Post("/backend/v1/login_with_device_id", [&](const httplib::Request& req, httplib::Response& res) {
      // With exceptions off, malformed JSON parses to a discarded value, which is not an object
      // and so gets the 400 below.
      const auto body = json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("device_id")) return answer(res, 400, {{"error", "device_id"}});
      answer(res, 200, {{"result", {{"session_ticket", db.login(body["device_id"].get<std::string>())}}}});
    });
    server.Post("/backend/v1/execute_function", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string auth = req.get_header_value("Authorization");
      if (auth.rfind("Bearer ", 0) != 0) return answer(res, 401, {{"error", "ticket"}});
      const auto body = json::parse(req.body, nullptr, false);
      if (!body.is_object() || body.value("function_name", "") != "GameOver") return answer(res, 400, {{"error", "function"}});
      const std::string ts = body["arguments"].value("TS", "");
      char* end = nullptr;
      const long long score = std::strtoll(ts.c_str(), &end, 10);
      // strtoll() leaves `end` at the first character it did not use: "57" passes, "57x" and "-1"
      // are refused. The empty string needs its own test, since `end` then points at the
      // terminator just as after a good number.
      if (ts.empty() || *end != '\0' || score < 0) return answer(res, 400, {{"error", "TS"}});
      answer(res, 200, {{"result", {{"function_name", "GameOver"}, {"result", db.game_over(auth.substr(7), score, now_ms())}}}});
    });
    // The library listens with a backlog of 5, which drops some of the benchmark's clients when
    // they connect at once: the listening socket is caught as the library sets it up, and listen()
    // is called again on it with room for all.
    int listening = -1;
    // This callback replaces the library's default one, so SO_REUSEADDR has to be set here. It
    // runs during the bind, which is why `listening` is filled in by the time it is checked.
    server.set_socket_options([&listening](int fd) {
      listening = fd;
      const int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // Port 0 takes any free port, and `bound` holds the real one.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0 || listening < 0 || ::listen(listening, 1024) != 0) throw std::runtime_error("cannot listen");
    // Printed only once the socket listens, because BenchDaemon waits for this line and its
    // clients may connect straight after; they queue until the accept loop starts. Without the
    // flush the line would sit in the buffer of a piped stdout and the reader would keep waiting.
    std::printf("%s\n", json{{"backend_port", bound}}.dump().c_str());
    std::fflush(stdout);
    server.listen_after_bind();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reference_http_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
