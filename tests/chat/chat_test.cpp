// The chat service through its in-process client: delivery with the sender taken from the session,
// the echo to the sender, every refusal, and the end of a connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "in_process/in_process_chat_client.h"
#include "protocol/clock.h"
#include "server/chat/chat_core.h"
#include "server/directory/memory_directory.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::chat {
namespace {

// Runs chat servers and clients in one process under a manual clock, and compares what each
// listener logged with the lines expected. ChatWorld joins its phones to a single ChatCore, while
// ShardedChat builds several cores that share one directory. Both hand out phones that have
// already tried to connect and been settled, so a log opens with the outcome of that attempt. From
// there a test sends, calls settle() to advance the clock and service the clients, and only then
// reads the logs.
std::string user(int n) {
  // Sixteen hex digits and the terminating zero: user(10) gives fifteen zeros and an "a".
  char text[17];
  std::snprintf(text, sizeof text, "%016x", n);
  return text;
}

// Turns each callback into one line of text, so a single vector comparison checks the kind,
// content and order of events, and also that nothing extra arrived.
struct Heard final : ChatListener {
  std::vector<std::string> log;
  void on_connected() override { log.push_back("connected"); }
  void on_disconnected(DisconnectCause c) override { log.push_back("disconnected " + std::string(room::disconnect_cause_name(c))); }
  void on_private_message(const std::string& sender, const Value& message, const std::string& channel) override {
    log.push_back("from " + sender + " " + room::to_debug_string(message) + " on " + channel);
  }
  void on_send_failed(ChatError e, const std::string& recipient) override {
    log.push_back("failed " + std::string(chat_error_name(e)) + " " + recipient);
  }
};

// Declaration order matters: the core is built from the tickets and clock, and the server from the
// core. The phones come last and so are destroyed first, before the server their clients were
// built on.
struct ChatWorld {
  ManualClock clock;
  backend::SessionTickets tickets{std::string(32, 'k'), std::chrono::hours(1)};
  ChatCore core{tickets, clock, settings()};
  LocalChatServer server{core, clock};
  struct Phone {
    std::unique_ptr<InProcessChatClient> client;
    Heard heard;
  };
  // Held by pointer, so the references phone() returns stay valid when a later phone makes the
  // vector grow.
  std::vector<std::unique_ptr<Phone>> phones;

  // Static, so that ShardedChat can start from the same settings and add its directory.
  static ChatCoreSettings settings() {
    ChatCoreSettings s;
    s.app_id = "chat-app";
    s.max_message_bytes = 256;
    return s;
  }
  Phone& phone(const std::string& ticket, const std::string& app_id = "chat-app") {
    auto p = std::make_unique<Phone>();
    p->client = std::make_unique<InProcessChatClient>(server);
    // Added before connect(), so that the first event is logged whether the connection is accepted
    // or refused.
    p->client->add_listener(&p->heard);
    p->client->connect(app_id, "V_1.0", ticket);
    phones.push_back(std::move(p));
    settle();
    return *phones.back();
  }
  Phone& phone(int n) { return phone(tickets.issue(user(n), clock.now_ms())); }
  // Advances in steps of 10 ms and services each client once per step: the default 100 ms makes
  // ten rounds.
  void settle(int ms = 100) {
    for (int t = 0; t < ms; t += 10) {
      clock.advance(std::chrono::milliseconds(10));
      for (auto& p : phones) p->client->service();
    }
  }
};

TEST(Chat, AMessageReachesTheRecipientAndComesBackToTheSenderUnderTheSessionsUser) {
  ChatWorld world;
  auto& a = world.phone(1);
  auto& b = world.phone(2);
  EXPECT_TRUE(a.client->can_chat());
  EXPECT_EQ(a.client->user_id(), user(1));
  ASSERT_TRUE(a.client->send_private_message(user(2), room::Array{Value("0001"), Value("Ann"), Value("42" + user(1)),
                                                                 Value(user(2))}));
  ASSERT_TRUE(a.client->send_private_message(user(2), room::Array{Value("0002")}));
  EXPECT_EQ(b.heard.log, (std::vector<std::string>{"connected"})) << "nothing before the next service()";
  world.settle();
  // The channel is named sender first, then recipient, and both sides see the same name.
  const std::string channel = user(1) + ":" + user(2);
  const std::string first = "from " + user(1) + " [\"0001\",\"Ann\",\"42" + user(1) + "\",\"" + user(2) + "\"] on " + channel;
  const std::string second = "from " + user(1) + " [\"0002\"] on " + channel;
  EXPECT_EQ(b.heard.log, (std::vector<std::string>{"connected", first, second}));
  EXPECT_EQ(a.heard.log, (std::vector<std::string>{"connected", first, second}));
}

TEST(Chat, SendsAreRefusedForBadOrAbsentRecipientsAndOversizedMessages) {
  ChatWorld world;
  auto& a = world.phone(1);
  a.client->send_private_message("not-an-id", room::Array{Value("0002")});
  // A well-formed id that never connected, so the refusal is for absence and not for the form of
  // the id.
  a.client->send_private_message(user(9), room::Array{Value("0002")});
  // The sender addresses itself, a valid recipient that is online, which leaves only the size to
  // refuse: 300 characters against a limit of 256 bytes.
  a.client->send_private_message(user(1), room::Array{Value(std::string(300, 'x'))});
  world.settle();
  EXPECT_EQ(a.heard.log, (std::vector<std::string>{"connected", "failed BadRecipient not-an-id",
                                                   "failed RecipientOffline " + user(9),
                                                   "failed MessageTooLarge " + user(1)}));
  EXPECT_EQ(world.core.stats().delivered, 0u);
}

TEST(Chat, ForgedExpiredAndForeignConnectionsAreRefused) {
  ChatWorld world;
  // Same user, issue time and lifetime as a good ticket; only the 32-character string given to
  // SessionTickets differs.
  const auto forged = backend::SessionTickets(std::string(32, 'x'), std::chrono::hours(1)).issue(user(1), world.clock.now_ms());
  // Issued two hours before the clock's present with a lifetime of one hour, so it ran out an hour
  // ago.
  const auto expired = world.tickets.issue(user(1), world.clock.now_ms() - 2 * 3600 * 1000);
  auto& f = world.phone(forged);
  auto& e = world.phone(expired);
  // The ticket is good here; the app id alone causes the refusal.
  auto& w = world.phone(world.tickets.issue(user(1), world.clock.now_ms()), "other-app");
  EXPECT_EQ(f.heard.log, (std::vector<std::string>{"disconnected InvalidAuthentication"}));
  EXPECT_EQ(e.heard.log, (std::vector<std::string>{"disconnected AuthenticationTicketExpired"}));
  EXPECT_EQ(w.heard.log, (std::vector<std::string>{"disconnected InvalidAppSettings"}));
  EXPECT_FALSE(f.client->send_private_message(user(2), room::Array{}));
  EXPECT_EQ(world.core.stats().connections, 0u);
}

TEST(Chat, DisconnectAndACutLinkEndTheConnection) {
  ChatWorld world;
  auto& a = world.phone(1);
  auto& b = world.phone(2);
  a.client->disconnect();
  world.settle();
  EXPECT_EQ(a.heard.log.back(), "disconnected DisconnectByClientLogic");
  EXPECT_EQ(a.client->state(), ChatState::Disconnected);
  b.client->send_private_message(user(1), room::Array{Value("0002")});
  world.settle();
  EXPECT_EQ(b.heard.log.back(), "failed RecipientOffline " + user(1));

  b.client->set_disconnect_timeout(2000);
  b.client->service();
  b.client->set_cut(true);
  // 220 steps of 10 ms, which take the clock 200 ms past the 2000 ms timeout.
  world.settle(2200);
  EXPECT_EQ(b.heard.log.back(), "disconnected ClientTimeout");
  // The link is still cut: connect() returning true means only that the attempt began, and
  // can_chat() is checked after the link is restored and settled.
  EXPECT_TRUE(b.client->connect("chat-app", "V_1.0", world.tickets.issue(user(2), world.clock.now_ms())));
  b.client->set_cut(false);
  world.settle();
  EXPECT_TRUE(b.client->can_chat()) << "it reconnects once the link is back";
}

}  // namespace
}  // namespace duelrun::chat

namespace duelrun::chat {
namespace {

// Chat shards of one process sharing the in-memory directory.
struct ShardedChat {
  ManualClock clock;
  backend::SessionTickets tickets{std::string(32, 'k'), std::chrono::hours(1)};
  directory::MemoryDirectory memory{clock, std::chrono::milliseconds(3000)};
  // The core keeps a plain pointer to the directory and the server is built on the core, so this
  // member order destroys the server first and the directory last.
  struct Shard {
    std::unique_ptr<directory::ShardDirectory> directory;
    std::unique_ptr<ChatCore> core;
    std::unique_ptr<LocalChatServer> server;
  };
  std::vector<std::unique_ptr<Shard>> shards;
  std::vector<std::unique_ptr<ChatWorld::Phone>> phones;

  explicit ShardedChat(int count) {
    for (int i = 0; i < count; ++i) {
      auto s = std::make_unique<Shard>();
      const std::string id = "chat-" + std::to_string(i);
      s->directory = memory.register_shard(directory::ShardInfo{id, directory::Service::Chat, id, 0});
      ChatCoreSettings settings = ChatWorld::settings();
      // Ownership stays with the Shard; the settings carry only the pointer.
      settings.directory = s->directory.get();
      s->core = std::make_unique<ChatCore>(tickets, clock, settings);
      s->server = std::make_unique<LocalChatServer>(*s->core, clock);
      shards.push_back(std::move(s));
    }
  }
  // Connects user n to the chosen shard; at() throws if there is no such shard. Calling it twice
  // for one user gives that user two connections.
  ChatWorld::Phone& phone(int n, int shard) {
    auto p = std::make_unique<ChatWorld::Phone>();
    p->client = std::make_unique<InProcessChatClient>(*shards.at(static_cast<std::size_t>(shard))->server);
    p->client->add_listener(&p->heard);
    p->client->connect("chat-app", "V_1.0", tickets.issue(user(n), clock.now_ms()));
    phones.push_back(std::move(p));
    settle();
    return *phones.back();
  }
  // Every shard ticks (its inbox is read there), as each daemon's loop does.
  void settle(int ms = 200) {
    for (int t = 0; t < ms; t += 10) {
      clock.advance(std::chrono::milliseconds(10));
      for (auto& p : phones) p->client->service();
      for (auto& s : shards) s->server->pump();
    }
  }
};

TEST(ChatShards, AMessageReachesEveryConnectionOfBothUsersOnAnyShardInOrder) {
  ShardedChat chat(3);
  auto& a = chat.phone(1, 0);
  auto& b = chat.phone(2, 1);
  auto& a_elsewhere = chat.phone(1, 2);  // the sender's second connection, on a third shard
  ASSERT_TRUE(a.client->send_private_message(user(2), room::Array{Value("0001")}));
  ASSERT_TRUE(a.client->send_private_message(user(2), room::Array{Value("0002")}));
  chat.settle();
  const std::string channel = user(1) + ":" + user(2);
  // One expected log serves all three phones, since the sender's echo reads exactly like the
  // recipient's copy.
  const std::vector<std::string> both = {"connected", "from " + user(1) + " [\"0001\"] on " + channel,
                                         "from " + user(1) + " [\"0002\"] on " + channel};
  EXPECT_EQ(b.heard.log, both);
  EXPECT_EQ(a.heard.log, both);
  EXPECT_EQ(a_elsewhere.heard.log, both) << "the echo reaches the sender's connections on other shards";

  b.client->send_private_message(user(1), room::Array{Value("0003")});
  chat.settle();
  // A reply reverses the channel name, because user 2 is now the sender.
  EXPECT_EQ(a.heard.log.back(), "from " + user(2) + " [\"0003\"] on " + user(2) + ":" + user(1));
  EXPECT_EQ(a_elsewhere.heard.log.back(), a.heard.log.back());
}

TEST(ChatShards, ARecipientIsOfflineOnlyWhenNoShardHoldsIt) {
  ShardedChat chat(2);
  auto& a = chat.phone(1, 0);
  auto& b = chat.phone(2, 1);
  a.client->send_private_message(user(3), room::Array{Value("0001")});
  chat.settle();
  EXPECT_EQ(a.heard.log.back(), "failed RecipientOffline " + user(3));
  b.client->disconnect();
  // Lets the shards handle the disconnect before the next send, which must find the user gone.
  chat.settle();
  a.client->send_private_message(user(2), room::Array{Value("0002")});
  chat.settle();
  EXPECT_EQ(a.heard.log.back(), "failed RecipientOffline " + user(2)) << "its presence went with its last connection";
  // A new phone with an empty log for the same user; the disconnected one stays in the list and is
  // still serviced.
  auto& b_again = chat.phone(2, 1);
  a.client->send_private_message(user(2), room::Array{Value("0003")});
  chat.settle();
  EXPECT_EQ(b_again.heard.log.back(), "from " + user(1) + " [\"0003\"] on " + user(1) + ":" + user(2));
}

}  // namespace
}  // namespace duelrun::chat
