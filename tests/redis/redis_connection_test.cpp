// The command connection against a real redis-server: replies, pipelines, scripts, and what
// it does when the server restarts, dies or stops answering.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "redis_server_process.h"
#include "server/redis/redis_connection.h"

namespace duelrun::redis {
namespace {

using std::chrono::milliseconds;
using testing::RedisServerProcess;

// Drives RedisConnection against a real server that each test owns, and stops, restarts or pauses
// that server to see how calls fail and recover. These options carry the server's socket address
// and short waits, so that failures show up quickly. A call has two layers of result: an empty
// optional means that no reply came, while an error sent by Redis is a reply like any other. The
// generation number, read before and after an outage, shows whether the connection was replaced.
RedisOptions options_for(const RedisServerProcess& server, milliseconds timeout = milliseconds(300)) {
  RedisOptions options;
  options.address = *parse_redis_url(server.url()).address;
  options.connect_timeout = timeout;
  options.command_timeout = timeout;
  options.retry_interval = milliseconds(50);
  return options;
}

// Pops one element of a list and marks it claimed, in one step: two claimers never get the
// same element.
const RedisScript kClaim(R"lua(
local item = redis.call('LPOP', KEYS[1])
if not item then return false end
redis.call('SADD', KEYS[2], item)
return item
)lua");

class RedisConnectionTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with an empty server and
  // can reuse key names such as "waiting". A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_GT(server.pid(), 0) << server.log(); }
  RedisServerProcess server;
};

TEST_F(RedisConnectionTest, RepliesCarryEveryTypeAndBinaryValues) {
  RedisConnection redis(options_for(server));
  // The length is given because construction from a plain C string would stop at the NUL after
  // "a". The value also holds CR LF, the line ending of the Redis protocol, which must not cut the
  // reply short.
  const std::string binary("a\0b\r\nc", 6);
  EXPECT_EQ(redis.command({"SET", "k", binary})->text, "OK");
  EXPECT_EQ(redis.command({"GET", "k"})->string(), binary);
  EXPECT_TRUE(redis.command({"GET", "missing"})->is_nil());
  EXPECT_EQ(redis.command({"INCRBY", "n", "41"})->as_integer(), 41);
  EXPECT_EQ(redis.command({"GET", "n"})->as_integer(), 41) << "digits in a bulk string read as a number";
  EXPECT_EQ(redis.command({"GET", "k"})->as_integer(), std::nullopt);

  // A Redis error is a reply, not a lost connection.
  const auto wrong_type = redis.command({"LPUSH", "k", "x"});
  // The optional is checked first: it would be empty had the connection been lost, and the lines
  // below dereference it.
  ASSERT_TRUE(wrong_type);
  EXPECT_TRUE(wrong_type->is_error());
  EXPECT_TRUE(wrong_type->text.starts_with("WRONGTYPE")) << wrong_type->text;
  EXPECT_TRUE(redis.connected());

  redis.command({"RPUSH", "list", "one", "two", ""});
  const auto list = redis.command({"LRANGE", "list", "0", "-1"});
  ASSERT_EQ(list->type, RedisReply::Type::Array);
  ASSERT_EQ(list->elements.size(), 3u);
  EXPECT_EQ(list->elements[1].text, "two");
  EXPECT_EQ(list->elements[2].string(), "");
}

TEST_F(RedisConnectionTest, PipelineAnswersInOrder) {
  RedisConnection redis(options_for(server));
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 200; ++i) commands.push_back({"INCR", "counter"});
  // The 200 INCRs fill replies 0 to 199, with reply i holding i + 1, so the unknown command lands
  // at index 200 and the GET at 201.
  commands.push_back({"BOGUS"});
  commands.push_back({"GET", "counter"});
  const auto replies = redis.pipeline(commands);
  ASSERT_TRUE(replies);
  ASSERT_EQ(replies->size(), commands.size());
  for (int i = 0; i < 200; ++i) ASSERT_EQ((*replies)[static_cast<std::size_t>(i)].integer, i + 1);
  EXPECT_TRUE((*replies)[200].is_error());
  EXPECT_EQ((*replies)[201].as_integer(), 200) << "an error in the middle does not shift the replies after it";
}

TEST_F(RedisConnectionTest, ScriptsRunByHashAndReloadAfterAFlush) {
  RedisConnection redis(options_for(server));
  EXPECT_EQ(redis.command({"SCRIPT", "LOAD", kClaim.source()})->text, kClaim.sha1());
  // The flush discards the script that was just loaded, so the first run below meets a server that
  // does not know the hash. EVAL caches the script again, which leaves the second run able to go
  // by hash.
  redis.command({"SCRIPT", "FLUSH"});
  redis.command({"RPUSH", "waiting", "a", "b"});
  EXPECT_EQ(redis.run(kClaim, {"waiting", "claimed"}, {})->string(), "a") << "sent by EVAL after NOSCRIPT";
  EXPECT_EQ(redis.run(kClaim, {"waiting", "claimed"}, {})->string(), "b");
  EXPECT_TRUE(redis.run(kClaim, {"waiting", "claimed"}, {})->is_nil()) << "Lua false arrives as nil";
  // A script that fails inside Redis still gives a reply, marked as an error, and not an empty
  // optional.
  EXPECT_TRUE(redis.run(RedisScript("return redis.call('NOPE')"), {}, {})->is_error());
}

TEST_F(RedisConnectionTest, ConcurrentClaimsTakeEachElementOnce) {
  constexpr int kItems = 2000;
  {
    RedisConnection setup(options_for(server));
    std::vector<std::vector<std::string>> pushes;
    for (int i = 0; i < kItems; ++i) pushes.push_back({"RPUSH", "waiting", std::to_string(i)});
    ASSERT_TRUE(setup.pipeline(pushes));
  }
  // The vector has its full size before any thread starts and is not resized later, so each thread
  // can keep a reference to its own set and fill it without a lock.
  std::vector<std::set<std::string>> taken(4);
  std::vector<std::thread> claimers;
  for (auto& mine : taken)
    claimers.emplace_back([&, this] {
      // Each thread has a connection of its own. The time-out is raised to 2 s because a call that
      // times out ends the loop just as an empty list does, and would stop that claimer early.
      RedisConnection redis(options_for(server, milliseconds(2000)));
      for (;;) {
        const auto item = redis.run(kClaim, {"waiting", "claimed"}, {});
        if (!item || item->is_nil()) return;
        mine.insert(item->text);
      }
    });
  for (auto& claimer : claimers) claimer.join();
  std::set<std::string> all;
  std::size_t total = 0;
  for (const auto& mine : taken) {
    total += mine.size();
    all.insert(mine.begin(), mine.end());
  }
  // The two counts work together: an element claimed by two threads would make the total 2001
  // while the union stayed at 2000, and a lost one would lower both.
  EXPECT_EQ(total, static_cast<std::size_t>(kItems));
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kItems));
}

TEST_F(RedisConnectionTest, ARestartedServerIsReachedAgainByTheNextCommand) {
  RedisConnection redis(options_for(server));
  redis.command({"SET", "k", "before"});
  // The list is empty, so this claims nothing; it makes the server know the script before the
  // restart wipes its script cache.
  redis.run(kClaim, {"waiting", "claimed"}, {});
  const auto generation = redis.generation();
  ASSERT_TRUE(server.restart()) << server.log();

  // The old connection is closed by then; the command goes out again on a new one.
  const auto reply = redis.command({"GET", "k"});
  ASSERT_TRUE(reply) << redis.last_error();
  EXPECT_TRUE(reply->is_nil()) << "the restarted server is empty";
  EXPECT_GT(redis.generation(), generation);
  redis.command({"RPUSH", "waiting", "x"});
  EXPECT_EQ(redis.run(kClaim, {"waiting", "claimed"}, {})->string(), "x") << "the script is loaded anew";
}

TEST_F(RedisConnectionTest, ADeadServerFailsCallsAndALaterOneIsReached) {
  RedisConnection redis(options_for(server));
  ASSERT_TRUE(redis.command({"PING"}));
  server.stop();
  EXPECT_FALSE(redis.command({"PING"}));
  EXPECT_FALSE(redis.connected());
  // A pipeline without a connection fails as a whole, with no list of partial replies.
  EXPECT_FALSE(redis.pipeline({{"PING"}, {"PING"}}));
  EXPECT_FALSE(redis.run(kClaim, {"a", "b"}, {}));
  EXPECT_NE(redis.last_error().find(server.socket_path()), std::string::npos) << redis.last_error();

  ASSERT_TRUE(server.start());
  std::optional<RedisReply> pong;
  // A call may still fail just after the server is back, so this tries up to 100 times with 20 ms
  // between tries, about 2 s plus the time of the calls themselves.
  for (int i = 0; i < 100 && !pong; ++i) {
    pong = redis.command({"PING"});
    if (!pong) std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(pong) << redis.last_error();
  EXPECT_EQ(pong->text, "PONG");
  EXPECT_TRUE(redis.connected());
}

TEST_F(RedisConnectionTest, AServerThatStopsAnsweringCostsATimeOutNotAHang) {
  RedisConnection redis(options_for(server, milliseconds(200)));
  ASSERT_TRUE(redis.command({"SET", "k", "v"}));
  server.pause();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(redis.command({"GET", "k"}));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(redis.command({"GET", "k"}));  // each waits at most one time-out
  const auto waited = std::chrono::steady_clock::now() - start;
  server.resume();
  // Six waits of 200 ms come to 1.2 s; the 5 s limit leaves room for a slow machine and still
  // catches a hang.
  EXPECT_LT(waited, std::chrono::seconds(5)) << "six calls against a silent server";

  std::optional<RedisReply> value;
  for (int i = 0; i < 100 && !value; ++i) {
    value = redis.command({"GET", "k"});
    if (!value) std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(value) << redis.last_error();
  EXPECT_EQ(value->string(), "v") << "the reply of a timed-out command is not read as the next one's";
}

// A shard's loop must not wait on connection attempts: with the connector in the background,
// only the call that finds Redis silent waits (one time-out); the others fail at once, and the
// connection comes back without any call once Redis answers.
TEST_F(RedisConnectionTest, InTheBackgroundOnlyTheCallThatFindsRedisSilentWaits) {
  auto options = options_for(server, milliseconds(300));
  options.reconnect_in_background = true;
  RedisConnection redis(options);
  ASSERT_TRUE(redis.wait_until_connected(milliseconds(5000))) << redis.last_error();
  ASSERT_TRUE(redis.command({"SET", "k", "v"}));
  const auto generation = redis.generation();

  server.pause();
  // This is the call that may wait out the time-out, so it comes before the clock starts. The 50
  // calls after it must together take less than 300 ms, which even one more full time-out would
  // exceed.
  EXPECT_FALSE(redis.command({"GET", "k"}));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(redis.command({"GET", "k"}));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, milliseconds(300)) << "50 calls while the connector waits on a silent server";
  server.resume();
  ASSERT_TRUE(redis.wait_until_connected(milliseconds(5000))) << redis.last_error();
  EXPECT_EQ(redis.command({"GET", "k"})->string(), "v");
  // The paused server kept its data, so reading "v" alone would not show a reconnect; the higher
  // generation does.
  EXPECT_GT(redis.generation(), generation);

  server.stop();
  EXPECT_FALSE(redis.command({"GET", "k"}));
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(redis.wait_until_connected(milliseconds(5000))) << "reconnected with no call to prompt it";
  // Nil shows that the answer comes from the restarted server, which has no keys.
  EXPECT_TRUE(redis.command({"GET", "k"})->is_nil());
}

}  // namespace
}  // namespace duelrun::redis
