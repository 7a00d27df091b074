// Session tickets and their signing key: forgeries of every kind are refused, expiry has its
// own refusal, and the key file is made private and reused across restarts.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "server/tickets/session_tickets.h"
#include "server/tickets/ticket_key_file.h"

namespace duelrun::backend::testing {
namespace {

// Each test gets a fresh world on the store named by its parameter, with two accounts already
// logged in. The world must stay declared above both logins, because members are initialised in
// declaration order and the logins call into it.
class ForgedTickets : public ::testing::TestWithParam<Store> {
 protected:
  BackendWorld world{WorldKind{Transport::InProcess, GetParam()}};
  LoginResult alice = world.core().login_with_device_id("device-alice", true).value();
  LoginResult bob = world.core().login_with_device_id("device-bob", true).value();
};

INSTANTIATE_TEST_SUITE_P(Stores, ForgedTickets, ::testing::Values(Store::Sqlite, Store::Postgres), store_name_of);

TEST_P(ForgedTickets, AreRefusedWhateverPartIsChanged) {
  const std::string& t = alice.session_ticket;
  // The first dot ends the player id and the last one starts the signature, with the expiry
  // between them; the forgeries below are cut and joined at these two places.
  const auto dot1 = t.find('.');
  const auto dot2 = t.rfind('.');
  std::string flipped_mac = t;
  // Picks a digit that differs from the present one, so the signature changes while its length
  // stays the same.
  flipped_mac.back() = flipped_mac.back() == '0' ? '1' : '0';
  // Bob's id under Alice's signature: the classic attempt to act for someone else.
  const std::string other_id = bob.player_id + t.substr(dot1);
  // A later expiry under the old signature.
  const std::string longer = t.substr(0, dot1 + 1) + "9999999999999" + t.substr(dot2);
  // Right player and current time, but signed with a different random key, so only the signature
  // can give it away.
  const SessionTickets other_key(random_bytes(32), std::chrono::hours(24));
  const std::string foreign = other_key.issue(alice.player_id, world.clock().now_ms());

  const std::string forgeries[] = {"garbage", "a.b.c", t.substr(0, dot2), t + "0", flipped_mac, other_id, longer,
                                   foreign, "." + t, std::string(200, 'f')};
  for (const auto& forged : forgeries) {
    SCOPED_TRACE(forged);
    // Every forgery must get the same kind and message, so the answer does not tell which part was
    // found wrong.
    auto r = world.core().get_player_profile(forged);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Unauthorized);
    EXPECT_EQ(r.error().message, "Invalid session ticket");
    auto w = world.core().execute_function(forged, "GameOver", {{"TS", "5000"}}, false);
    EXPECT_EQ(w.error().kind, ErrorKind::Unauthorized);
  }
  // The refused GameOver calls above must also have left no trace in either account.
  EXPECT_EQ(world.core().get_inventory(alice.session_ticket).value(), Inventory{});
  EXPECT_EQ(world.core().get_inventory(bob.session_ticket).value(), Inventory{});
}

TEST_P(ForgedTickets, AGenuineTicketForAnUnknownAccountIsRefused) {
  // Two services sharing one key but not one store: a ticket from the other names no account here.
  const std::string key = random_bytes(32);
  BackendWorld first(WorldKind{Transport::InProcess, GetParam()}, key);
  BackendWorld second(WorldKind{Transport::InProcess, GetParam()}, key);
  const auto login = first.core().login_with_device_id("device-1", true).value();
  // The ticket works where it was issued, so the refusal by the second world comes from the
  // missing account and not from the signature.
  EXPECT_TRUE(first.core().get_player_profile(login.session_ticket).ok());
  auto r = second.core().get_player_profile(login.session_ticket);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Unauthorized);
}

// Both tickets are past their expiry here, yet only the untouched one is reported as expired: a
// bad signature takes precedence over the expiry.
TEST_P(ForgedTickets, AnExpiredForgeryIsStillAForgery) {
  world.clock().advance(std::chrono::hours(25));
  std::string tampered = alice.session_ticket;
  tampered.back() = tampered.back() == 'a' ? 'b' : 'a';
  EXPECT_EQ(world.core().get_player_profile(tampered).error().kind, ErrorKind::Unauthorized);
  EXPECT_EQ(world.core().get_player_profile(alice.session_ticket).error().kind, ErrorKind::SessionExpired);
}

TEST(TicketKeyFile, IsCreatedPrivateAndReused) {
  TempDir dir;
  const auto file = dir.path() / "ticket-signing.key";
  const std::string key = load_or_create_ticket_key(file);
  EXPECT_EQ(key.size(), kTicketKeyBytes);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second load stands in for a restart: the same key must come back, or tickets issued earlier
  // would stop verifying.
  EXPECT_EQ(load_or_create_ticket_key(file), key);
  EXPECT_NE(load_or_create_ticket_key(dir.path() / "another.key"), key);
}

// Processes started together on a fresh data directory: none may read a half-written key,
// and all of them sign with the same one.
TEST(TicketKeyFile, StartsRacingOnAFreshDirectoryAllReadOneWholeKey) {
  // The outcome depends on thread timing, so the race is repeated, each time in a new directory
  // where no key exists yet.
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    const auto file = dir.path() / "ticket-signing.key";
    constexpr int kStarts = 8;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    std::vector<std::string> keys(kStarts);
    std::vector<std::string> errors(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.emplace_back([&, i] {
        // An exception leaving a thread's function would terminate the whole test program, so its
        // text is kept and checked after the joins.
        try {
          keys[i] = load_or_create_ticket_key(file);
        } catch (const std::exception& e) {
          errors[i] = e.what();
        }
      });
    for (auto& t : starts) t.join();
    for (int i = 0; i < kStarts; ++i) {
      EXPECT_EQ(errors[i], "") << "round " << round;
      EXPECT_EQ(keys[i], keys[0]) << "round " << round;
    }
    // The single entry is the key file itself; a leftover temporary file would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no draft is left behind";
  }
}

TEST(TicketKeyFile, RefusesAKeyOthersCanReadOrOfTheWrongSize) {
  TempDir dir;
  const auto file = dir.path() / "ticket-signing.key";
  load_or_create_ticket_key(file);
  // The key is otherwise valid, so the added read permission for group and others is the only
  // ground for refusal.
  chmod(file.c_str(), 0644);
  EXPECT_THROW(load_or_create_ticket_key(file), std::runtime_error);

  const auto short_file = dir.path() / "short.key";
  // The temporary stream closes at the end of this statement, so all 8 bytes are in the file
  // before it is loaded.
  std::ofstream(short_file) << "tooshort";
  // Private mode rules out the permission refusal, leaving the size as the cause.
  chmod(short_file.c_str(), 0600);
  try {
    load_or_create_ticket_key(short_file);
    FAIL() << "a short key must be refused";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("wrong size"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("tooshort"), std::string::npos) << "the key's content is never shown";
  }
}

}  // namespace
}  // namespace duelrun::backend::testing
