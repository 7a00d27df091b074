// The subscriber thread: delivery of what it subscribed to and nothing else, and its
// subscriptions surviving a restarted server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "redis_server_process.h"
#include "server/redis/redis_connection.h"
#include "server/redis/redis_subscriber.h"

namespace duelrun::redis {
namespace {

using std::chrono::milliseconds;
using testing::RedisServerProcess;

// Checks a RedisSubscriber with a separate RedisConnection as publisher, on a server owned by the
// test. Messages travel from PUBLISH through the server to the subscriber's callback, which stores
// them in the Inbox, where the test's thread waits for them. Changes to the subscriptions take
// effect asynchronously, so the tests call wait_until_subscribed before they publish. Stopping or
// pausing the server then shows that subscriptions outlive a connection and that destruction does
// not depend on a reply.
RedisOptions options_for(const RedisServerProcess& server) {
  RedisOptions options;
  options.address = *parse_redis_url(server.url()).address;
  options.connect_timeout = milliseconds(300);
  options.command_timeout = milliseconds(300);
  options.retry_interval = milliseconds(50);
  return options;
}

// What the subscriber delivered, in order, waited for from the test's thread.
class Inbox {
 public:
  void add(const std::string& channel, const std::string& message) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(channel, message);
    arrived_.notify_all();
  }
  // The count is the total since the start, not the number of new messages: after three
  // deliveries, wait_for(4) waits for one more. The predicate also covers messages that arrived
  // before the call. After 5 s it returns a copy of whatever is there, so callers must check the
  // size or content.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

class RedisSubscriberTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server.pid(), 0) << server.log(); }
  RedisServerProcess server;
  // The fixture's inbox outlives the subscriber local to a test body, whose callback refers to it.
  Inbox inbox;
};

TEST_F(RedisSubscriberTest, DeliversItsChannelsInOrderAndNoOthers) {
  RedisSubscriber subscriber(options_for(server), [&](const auto& c, const auto& m) { inbox.add(c, m); });
  subscriber.subscribe("chat:1");
  subscriber.subscribe("chat:2");
  ASSERT_TRUE(subscriber.wait_until_subscribed(milliseconds(5000)));

  RedisConnection publisher(options_for(server));
  const std::string binary("x\0y", 3);
  // PUBLISH replies with the number of subscribers that received the message, so 1 and 0 show
  // directly which channels the server has on record.
  EXPECT_EQ(publisher.command({"PUBLISH", "chat:1", "first"})->integer, 1);
  EXPECT_EQ(publisher.command({"PUBLISH", "chat:3", "not mine"})->integer, 0);
  publisher.command({"PUBLISH", "chat:2", binary});
  publisher.command({"PUBLISH", "chat:1", "third"});
  const auto messages = inbox.wait_for(3);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"chat:1", "first"}, {"chat:2", binary}, {"chat:1", "third"}};
  EXPECT_EQ(messages, expected);

  subscriber.unsubscribe("chat:1");
  // Without this wait the server might not have handled the unsubscribe yet, and the publish below
  // could still count a receiver.
  ASSERT_TRUE(subscriber.wait_until_subscribed(milliseconds(5000)));
  EXPECT_EQ(publisher.command({"PUBLISH", "chat:1", "gone"})->integer, 0);
  publisher.command({"PUBLISH", "chat:2", "last"});
  const auto after = inbox.wait_for(4);
  ASSERT_EQ(after.size(), 4u);
  // Had "gone" been delivered, it would have taken the fourth place ahead of "last".
  EXPECT_EQ(after.back(), std::make_pair(std::string("chat:2"), std::string("last")));
}

TEST_F(RedisSubscriberTest, SubscribesAgainAfterTheServerRestarts) {
  RedisSubscriber subscriber(options_for(server), [&](const auto& c, const auto& m) { inbox.add(c, m); });
  subscriber.subscribe("presence");
  ASSERT_TRUE(subscriber.wait_until_subscribed(milliseconds(5000)));
  const auto generation = subscriber.generation();

  server.stop();
  // A channel asked for during the outage is remembered and subscribed along with "presence" once
  // the server is back.
  subscriber.subscribe("asked-while-down");
  EXPECT_FALSE(subscriber.wait_until_subscribed(milliseconds(300)));
  EXPECT_FALSE(subscriber.connected());
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(subscriber.wait_until_subscribed(milliseconds(5000)));
  EXPECT_GT(subscriber.generation(), generation);

  RedisConnection publisher(options_for(server));
  EXPECT_EQ(publisher.command({"PUBLISH", "presence", "back"})->integer, 1);
  EXPECT_EQ(publisher.command({"PUBLISH", "asked-while-down", "too"})->integer, 1);
  EXPECT_EQ(inbox.wait_for(2).size(), 2u);
}

TEST_F(RedisSubscriberTest, StopsPromptlyWhateverTheServerDoes) {
  // A silent server and a dead one: the destructor joins the thread in each case.
  for (const char* state : {"paused", "stopped"}) {
    SCOPED_TRACE(state);
    // A server that is already running makes start() return true at once, so this line serves
    // every pass.
    ASSERT_TRUE(server.start());
    {
      RedisSubscriber subscriber(options_for(server), [](const auto&, const auto&) {});
      subscriber.subscribe("c");
      ASSERT_TRUE(subscriber.wait_until_subscribed(milliseconds(5000)));
      if (std::string(state) == "paused")
        server.pause();
      else
        server.stop();
      subscriber.subscribe("d");
      // The pause gives the subscriber's thread time to run into the unresponsive server. The
      // scope then ends, and the destructor has to finish before resume() is reached.
      std::this_thread::sleep_for(milliseconds(100));
    }
    server.resume();
  }
}

}  // namespace
}  // namespace duelrun::redis
