// duelrun-server as a program: its command line, its port line, a clean stop, a SIGKILL that
// must not lose any write whose answer had been sent (on either store), and two daemons on one
// PostgreSQL database serving one phone.
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <httplib.h>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "daemon_process.h"

namespace duelrun::backend::testing {
namespace {

// The child has to end by itself in these cases: wait_for_exit() without a time-out blocks until
// it does, and only then are the pipes read to their end. That order works because the text
// printed fits in the pipe; a child with more to say would block on writing and not exit.
TEST(DaemonCommandLine, HelpAndBadArguments) {
  {
    // With --help first, DaemonProcess leaves out the free-port options it otherwise puts in
    // front, so the daemon sees this one argument.
    DaemonProcess help({"--help"});
    EXPECT_EQ(help.wait_for_exit(), 0);
    const std::string out = help.rest_of_stdout();
    EXPECT_NE(out.find("Usage: duelrun-server --data DIR"), std::string::npos) << out;
    EXPECT_NE(out.find("--backend-port"), std::string::npos);
    EXPECT_NE(out.find("--max-connections-per-address"), std::string::npos);
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A message is a fragment to be found in stderr, not the whole line. Numeric cases fall outside
  // the range their message names, such as 65 shards for 1 to 64. DaemonProcess puts its port
  // options before these arguments, so in the second case --data really is the last word and has
  // no value after it.
  const Case cases[] = {
      {{}, "--data DIR is required"},
      {{"--data"}, "option --data needs a value"},
      {{"--data", "/tmp/x", "--bogus"}, "unknown argument '--bogus'"},
      {{"--data", "/tmp/x", "--backend-port", "70000"}, "--backend-port must be a port number from 0 to 65535"},
      {{"--data", "/tmp/x", "--backend-port=12ab"}, "--backend-port must be a port number from 0 to 65535"},
      {{"--data", "/tmp/x", "--threads", "0"}, "--threads must be a number from 1 to 4096"},
      {{"--data", "/tmp/x", "--max-header-bytes", "100"}, "--max-header-bytes must be a number from 256 to 16777216, not '100'"},
      {{"--data", "/tmp/x", "--header-timeout=-1"}, "--header-timeout must be a number from 1 to 3600"},
      {{"--data", "/tmp/x", "--pending-per-address", "0"}, "--pending-per-address must be a number from 1 to 4095"},
      {{"--data", "/tmp/x", "--ticket-wait-ms=50"}, "--ticket-wait-ms must be a number from 100 to 600000"},
      {{"--data", "/tmp/x", "--store", "mysql://game@db/duelrun"}, "--store must be sqlite or a PostgreSQL connection URI"},
      {{"--data", "/tmp/x", "--store", "postgresql://game@db/duelrun?bogus=1"}, "--store: not a PostgreSQL connection string"},
      {{"--store", "postgresql://game@db/duelrun"}, "--ticket-key FILE is required with a PostgreSQL store and no --data"},
      {{"--store", "postgresql://game@db/duelrun", "--ticket-key="}, "--ticket-key needs a file"},
      {{"--ticket-key", "/tmp/k"}, "--data DIR is required"},
      {{"--data", "/tmp/x", "--room-shards", "0"}, "--room-shards must be a number from 1 to 64"},
      {{"--data", "/tmp/x", "--chat-shards=65"}, "--chat-shards must be a number from 1 to 64"},
      {{"--data", "/tmp/x", "--services", "room,lobby"}, "--services takes backend, room and chat, not 'lobby'"},
      {{"--data", "/tmp/x", "--services="}, "--services needs at least one service"},
      {{"--services", "chat"}, "--data DIR or --ticket-key FILE is required"},
      {{"--services", "backend,chat", "--ticket-key", "/tmp/k"}, "--data DIR is required"},
      {{"--services", "room", "--ticket-key", "/tmp/k"}, "needs --backend URL and --service-key FILE"},
      {{"--services", "room", "--ticket-key", "/tmp/k", "--service-key", "/nonexistent/key"},
       "--service-key needs an existing file"},
      {{"--data", "/tmp/x", "--redis", "http://localhost"}, "--redis needs redis://HOST:PORT or unix:PATH"},
      {{"--services", "room", "--ticket-key", "/tmp/k", "--backend", "localhost:1"}, "--backend needs a URL"},
      {{"--data", "/tmp/x", "--advertise="}, "--advertise needs a host name or address"},
      {{"--data", "/tmp/x", "--advertise", "host:17841"}, "--advertise must be a host name or address, not 'host:17841'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    DaemonProcess bad(c.args);
    // Exit code 2 marks a refused command line; a start that fails later, over a busy port or an
    // unreachable database, ends with 1 in the tests below.
    EXPECT_EQ(bad.wait_for_exit(), 2);
    const std::string err = bad.all_stderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("--help"), std::string::npos) << "points to the help";
  }
}

// A password in the store's string would be on view in the process list to every user of the
// machine: refused, wherever in the string it stands, and never repeated back.
TEST(DaemonCommandLine, RefusesAStoreCarryingAPassword) {
  // A password can stand in the user part of the URI, in a query parameter or in a key=value
  // string, so each form is tried once.
  for (const char* store : {"postgresql://game:s3cret@db/duelrun", "postgresql://game@db/duelrun?password=s3cret",
                            "host=db dbname=duelrun user=game password=s3cret"}) {
    SCOPED_TRACE(store);
    DaemonProcess bad({"--store", store, "--ticket-key", "/tmp/k"});
    EXPECT_EQ(bad.wait_for_exit(), 2);
    const std::string err = bad.all_stderr();
    EXPECT_NE(err.find("--store must not carry a password"), std::string::npos) << err;
    EXPECT_NE(err.find("PGPASSFILE"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  }
}

// A daemon on each store: SQLite in its --data, or a fresh PostgreSQL database with no --data.
class DaemonOnStore : public ::testing::TestWithParam<Store> {
 protected:
  // Fixture members outlive the locals of the test body, so a DaemonProcess in a test is killed
  // before the directory and database objects are destroyed. With SQLite, database stays null and
  // args() must not touch it.
  TempDir dir;
  std::unique_ptr<duelrun::testing::PostgresDatabase> database =
      GetParam() == Store::Postgres ? std::make_unique<duelrun::testing::PostgresDatabase>() : nullptr;

  // The daemon's arguments: where its store and key are, then `more`.
  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    std::vector<std::string> out;
    if (GetParam() == Store::Sqlite) {
      out = {"--data", (dir.path() / "data").string()};
    } else {
      // No --data here, so the signing key can only come from the named file; the cases above show
      // that this command line is refused without --ticket-key.
      out = {"--store", database->conninfo(), "--ticket-key", key_file().string()};
    }
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
  // Where the daemon leaves its key: under a fixed name inside the data directory, or in the very
  // file that --ticket-key names. The fixture creates neither; the daemon does so when it starts,
  // which is why a test can check the file's mode.
  std::filesystem::path key_file() const {
    return GetParam() == Store::Sqlite ? dir.path() / "data" / "ticket-signing.key" : dir.path() / "ticket.key";
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, DaemonOnStore, ::testing::Values(Store::Sqlite, Store::Postgres), store_name_of);

TEST_P(DaemonOnStore, PrintsItsPortServesAndStopsCleanly) {
  DaemonProcess daemon(args({"--backend-port", "0"}));
  // port() waits for the JSON line on stdout and gives -1 if none comes, so a failed start is
  // caught by the assertion and not by the calls after it.
  const int port = daemon.port();
  ASSERT_GT(port, 0);
  {
    Phone phone(http_client_on(port));
    phone.sign_up("device-1", "FirstPhone");
    EXPECT_EQ(phone.call("CurrentVersion").value()["version"], "1.05");
  }  // its kept-alive connection closes here, so the stop below need not wait it out

  struct stat st {};
  ASSERT_EQ(stat(key_file().c_str(), &st), 0);
  // The key signs session tickets, so only the owner may read or write its file. The mask drops
  // the file-type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  daemon.signal(SIGTERM);
  // 0 means the daemon caught the signal and finished by itself; dying of SIGTERM would come back
  // as 128 + 15 = 143.
  EXPECT_EQ(daemon.wait_for_exit(), 0);
  const std::string log = daemon.all_stderr();
  EXPECT_NE(log.find("listening"), std::string::npos) << log;
  EXPECT_NE(log.find(GetParam() == Store::Sqlite ? "with data in " : "with PostgreSQL database " + database->name()),
            std::string::npos) << log;
  // The sign-up above sent this id to the daemon, so the search is not empty of meaning.
  EXPECT_EQ(log.find("device-1"), std::string::npos) << "device ids stay out of the log";
}

TEST(Daemon, AnUnreachableDatabaseStopsTheStartWithItsReason) {
  TempDir dir;  // no server listens on a socket here
  // libpq takes a host that starts with a slash as a socket directory, so the connection fails
  // without touching the network.
  DaemonProcess daemon({"--store", "host=" + dir.path().string() + " dbname=duelrun user=game", "--ticket-key",
                        (dir.path() / "key").string()});
  EXPECT_EQ(daemon.wait_for_exit(), 1);
  const std::string err = daemon.all_stderr();
  EXPECT_NE(err.find("cannot start: cannot connect to PostgreSQL"), std::string::npos) << err;
}

TEST(Daemon, ConfiguredVersionAndBusyPort) {
  TempDir dir;
  // Separate data directories leave the port as the only thing the two daemons can collide on.
  DaemonProcess first({"--data", (dir.path() / "a").string(), "--backend-port", "0", "--current-version", "1.06"});
  const int port = first.port();
  ASSERT_GT(port, 0);
  Phone phone(http_client_on(port));
  phone.sign_up("device-1");
  EXPECT_EQ(phone.call("CurrentVersion").value()["version"], "1.06");

  // Naming --backend-port keeps DaemonProcess from adding port 0 for it; room and chat still get
  // free ports.
  DaemonProcess second({"--data", (dir.path() / "b").string(), "--backend-port", std::to_string(port)});
  EXPECT_EQ(second.wait_for_exit(), 1);
  EXPECT_NE(second.all_stderr().find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST(Daemon, ASecondDaemonOnTheSameDataDirectoryRefusesToStart) {
  TempDir dir;
  const std::string data = (dir.path() / "data").string();
  DaemonProcess first({"--data", data, "--backend-port", "0"});
  // Waiting for the first port line settles who holds the directory; started together, either
  // daemon might win. Both use free ports, so the refusal cannot come from a busy one.
  ASSERT_GT(first.port(), 0);
  DaemonProcess second({"--data", data, "--backend-port", "0"});
  EXPECT_EQ(second.wait_for_exit(), 1);
  EXPECT_NE(second.all_stderr().find("is in use by another process"), std::string::npos);
}

// Builds a known account, kills the daemon while a second thread streams further writes, restarts
// it on the same store and key, and compares the account with what had been answered. A coin too
// few would mean that an answer went out before its write was durable.
TEST_P(DaemonOnStore, EveryAnsweredWriteSurvivesSigkill) {
  std::string ticket_before;
  std::string me, friend_id;
  std::int64_t answered_stream = 0;
  {
    DaemonProcess daemon(args({"--backend-port", "0"}));
    const int port = daemon.port();
    ASSERT_GT(port, 0);
    Phone other(http_client_on(port));
    friend_id = other.sign_up("device-friend", "FriendOne");
    Phone phone(http_client_on(port));
    // true lets this login create the account; the later ones pass false and succeed only if it is
    // still there.
    auto login = phone.login("device-1", true);
    ASSERT_TRUE(login.ok());
    me = login.value().player_id;
    ticket_before = login.value().session_ticket;
    ASSERT_TRUE(phone.set_name("Survivor").ok());
    ASSERT_TRUE(phone.call("CompleteRegisteration").ok());
    // Runs back to back on the daemon's wall clock: each score fits the slack a call is allowed.
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(phone.call("GameOver", {{"TS", std::to_string(60 + i)}}).ok());
    // Reported by the phone alone, with no race played in a room, so the call is accepted but Wins
    // is expected to stay 0 below.
    ASSERT_TRUE(phone.call("Match_Result", {{"match_id", "room"}, {"winner_id", me}, {"loser_id", friend_id},
                                            {"winner_Score", "1"}, {"loser_score", "0"}}).ok());
    ASSERT_TRUE(phone.call("AddFriend", {{"FID", friend_id}}).ok());

    // A stream of one-coin runs, killed mid-flight: every run answered must be on disk.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      Phone streamer(http_client_on(port));
      if (!streamer.login("device-1", false).ok()) return;
      while (!stop) {
        // A score of 10 earns 10 / 10 = 1 coin and cannot beat the 100 already reached, so the
        // coins count the runs and the high score stays put. The kill makes the pending call fail,
        // which ends the loop before that run is counted.
        if (!streamer.call("GameOver", {{"TS", "10"}}).ok()) break;
        ++answered_stream;
      }
    });
    while (answered_stream < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    daemon.signal(SIGKILL);
    // Reaping the child makes sure the old process is gone before the restart takes the same
    // store. Checks from the thread's start to its join must stay EXPECT: an ASSERT would return
    // with the thread still joinable, and its destructor would terminate the test program.
    EXPECT_EQ(daemon.wait_for_exit(), 128 + SIGKILL);
    stop = true;
    writer.join();
  }

  DaemonProcess restarted(args({"--backend-port", "0"}));
  const int port = restarted.port();
  ASSERT_GT(port, 0);
  Phone phone(http_client_on(port));
  auto login = phone.login("device-1", false);
  ASSERT_TRUE(login.ok()) << describe(login);
  EXPECT_EQ(login.value().player_id, me);

  // A run earns its score divided by ten, rounded down: scores 61 to 100 give 9 * 6 + 10 * 7 + 10
  // * 8 + 10 * 9 + 10 = 304 coins. With 150 for completing registration the stream starts from
  // 454, so 200 answered runs must leave 654 or 655.
  std::int64_t run_coins = 0;
  for (int i = 1; i <= 40; ++i) run_coins += (60 + i) / 10;
  const std::int64_t before_stream = 150 + run_coins;
  const std::int64_t coins = phone.coins();
  // The one request in flight at the kill may have committed without its answer.
  EXPECT_GE(coins, before_stream + answered_stream);
  // The streamer waits for an answer before it sends the next run, so no more than one can be
  // unaccounted for.
  EXPECT_LE(coins, before_stream + answered_stream + 1);

  auto record = phone.call("_User_data_Quillon_funx");
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value()["Name"], "Survivor");
  // The fortieth run scored 60 + 40 = 100, and the streamed tens did not lower it.
  EXPECT_EQ(record.value()["Score"], 100);
  EXPECT_EQ(record.value()["Wins"], 0) << "no room of this daemon recorded that race";
  EXPECT_EQ(record.value()["Charactersinfo"], 11000);
  auto friends = phone.friends();
  ASSERT_EQ(friends.value().size(), 1u);
  EXPECT_EQ(friends.value()[0].friend_id, friend_id);
  // The side that asked for the friendship carries AP; the other side's list shows GP, as the
  // two-daemon test checks.
  EXPECT_EQ(friends.value()[0].tags, std::vector<std::string>{"AP"});

  // The key survived too: a ticket issued before the kill is still good.
  httplib::Client raw("127.0.0.1", port);
  // Sent by a bare HTTP client, because phone has just logged in again and holds a newer ticket.
  auto profile = raw.Post("/backend/v1/get_player_profile", {{"Authorization", "Bearer " + ticket_before}}, "{}",
                          "application/json");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->status, 200);
}

// Two back-end processes on one database and one key, on two ports: a phone whose calls go to
// one and then the other gets the answers one process would give, and each process honours the
// other's tickets.
TEST(DaemonsOnOneDatabase, ServeOnePhoneAlternatelyWithTheSameAnswers) {
  duelrun::testing::PostgresDatabase database;
  TempDir dir;
  // No ports are named, so DaemonProcess adds port 0 for each daemon and the same list serves
  // both.
  const std::vector<std::string> shared{"--store", database.conninfo(), "--ticket-key", (dir.path() / "key").string()};
  DaemonProcess first(shared);
  // The first daemon is listening before the second starts, so the two do not set up the fresh
  // database and the key at the same moment.
  ASSERT_GT(first.port(), 0);
  DaemonProcess second(shared);
  ASSERT_GT(second.port(), 0);
  Phone via_first(http_client_on(first.port()));
  Phone via_second(http_client_on(second.port()));

  const std::string me = via_first.sign_up("device-1", "Alternate");
  // Creation is off, so this succeeds only if the second process finds the account the first has
  // just stored.
  auto again = via_second.login("device-1", false);
  ASSERT_TRUE(again.ok()) << describe(again);
  EXPECT_EQ(again.value().player_id, me);
  EXPECT_FALSE(again.value().newly_created);

  // The bonus is paid once per account, not per process: 150 through the second, then
  // AlreadyCompleted from the first.
  EXPECT_EQ(via_second.call("CompleteRegisteration").value()["Coins"], 150);
  EXPECT_EQ(via_first.call("CompleteRegisteration").value()["AlreadyCompleted"], true);
  auto run = via_first.call("GameOver", {{"TS", "100"}});
  ASSERT_TRUE(run.ok()) << describe(run);
  EXPECT_EQ(run.value()["Coins"], 160);
  EXPECT_EQ(via_second.coins(), 160);
  auto lower = via_second.call("GameOver", {{"TS", "50"}});
  ASSERT_TRUE(lower.ok()) << describe(lower);
  // 160 + 50 / 10: a run below the high score still earns its coins.
  EXPECT_EQ(lower.value()["Coins"], 165);
  EXPECT_EQ(lower.value()["NewHighScore"], false) << "the second process saw the first one's high score";
  EXPECT_EQ(via_first.stat("ScoreK"), 100);

  Phone other(http_client_on(second.port()));
  const std::string other_id = other.sign_up("device-2", "OtherOne");
  EXPECT_EQ(via_first.find("OtherOne").value().player_id, other_id);
  // Names are compared without regard to case, so this collides with the OtherOne that another
  // player holds.
  EXPECT_EQ(via_second.set_name("otherone").error().message, "Display name is already taken");
  EXPECT_EQ(via_first.call("AddFriend", {{"FID", other_id}}).value()["Message"], "Done");
  // Both phones are the same player, so this repeats the request above through the other process.
  EXPECT_EQ(via_second.call("AddFriend", {{"FID", other_id}}).value()["Message"], "UsersAlreadyFriends");
  auto theirs = other.friends();
  ASSERT_TRUE(theirs.ok() && theirs.value().size() == 1u);
  EXPECT_EQ(theirs.value()[0].friend_id, me);
  EXPECT_EQ(theirs.value()[0].tags, std::vector<std::string>{"GP"});
  auto board = via_second.top("ScoreK", 0, 10);
  ASSERT_TRUE(board.ok() && !board.value().empty());
  EXPECT_EQ(board.value()[0].player_id, me);
  EXPECT_EQ(board.value()[0].value, 100);

  // A ticket the first process issued is good at the second.
  const std::string ticket = via_first.client().session_ticket();
  httplib::Client raw("127.0.0.1", second.port());
  auto profile = raw.Post("/backend/v1/get_player_profile", {{"Authorization", "Bearer " + ticket}}, "{}",
                          "application/json");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->status, 200);
  // A 200 alone would not tell whose profile came back; the player id in the body does.
  EXPECT_NE(profile->body.find(me), std::string::npos) << profile->body;
}

}  // namespace
}  // namespace duelrun::backend::testing
