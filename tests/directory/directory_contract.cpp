// The directory's contract: room names unique across shards, the quick-match list claimed
// oldest first and exactly once, presence per service, mailboxes, load, and liveness (a shard
// that stops its heartbeat disappears from every answer; one that unregisters takes its
// entries with it).
#include "tests/directory/directory_contract.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace duelrun::directory {
namespace {

// Each test registers shards through the fixture, writes through some of the handles and reads
// back through others or through the directory itself, so an answer has to cross from one shard to
// another. A call to settle() separates queued writes from the reads that check them, while a name
// claim is judged by its own return value. Holding a handle keeps its shard registered, and
// resetting it in mid-test unregisters the shard. The helpers turn answers into strings, so one
// comparison covers order, content and surplus entries.
std::vector<std::string> names_of(const std::vector<Presence>& places) {
  std::vector<std::string> out;
  for (const auto& p : places) out.push_back(p.user_id + "@" + p.shard.id + "[" + p.room + "]");
  return out;
}

std::vector<std::string> ids_of(const std::vector<ShardInfo>& shards) {
  std::vector<std::string> out;
  for (const auto& s : shards) out.push_back(s.id);
  return out;
}

// "r" and 7 make "r7" (appending, which g++ 12's -Wrestrict does not misread).
std::string numbered(std::string_view prefix, std::size_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

// Claiming consumes the room, so the order of calls to this helper is part of what a test checks.
// "none" means that no room was waiting. An unreachable store fails the expectation here but does
// not stop the test.
std::string claimed(ShardDirectory& shard, std::string_view version) {
  const auto found = shard.claim_waiting_room(version);
  EXPECT_TRUE(found.reachable);
  return found.value ? found.value->name + "@" + found.value->host.id : "none";
}

TEST_P(DirectoryContract, RoomNamesAreUniquePerVersionAcrossShardsAndFoundWithTheirHost) {
  auto a = shard("a");
  auto b = shard("b");
  EXPECT_EQ(a->claim_room_name("1.05", "duel"), NameClaim::Claimed);
  EXPECT_EQ(b->claim_room_name("1.05", "duel"), NameClaim::Taken);
  EXPECT_EQ(a->claim_room_name("1.05", "duel"), NameClaim::Taken) << "a name is claimed once, even by its holder";
  EXPECT_EQ(b->claim_room_name("1.06", "duel"), NameClaim::Claimed) << "each app version has its own names";
  settle();
  const auto found = b->find_room("1.05", "duel");
  ASSERT_TRUE(found.reachable);
  ASSERT_TRUE(found.value);
  // Comparing the whole ShardInfo also checks that the service, address and load given at
  // registration come back with the name.
  EXPECT_EQ(*found.value, (ShardInfo{"a", Service::Room, "127.0.0.1:a", 0}));
  EXPECT_EQ(a->find_room("1.06", "duel").value->id, "b");
  EXPECT_FALSE(a->find_room("1.05", "nobody").value);

  // Both shards ask for the same version and name, so a release that looked only at the key would
  // drop a's claim here.
  b->release_room_name("1.05", "duel");  // not b's: nothing changes
  settle();
  EXPECT_EQ(b->find_room("1.05", "duel").value->id, "a");
  a->release_room_name("1.05", "duel");
  settle();
  EXPECT_FALSE(b->find_room("1.05", "duel").value);
  EXPECT_EQ(b->claim_room_name("1.05", "duel"), NameClaim::Claimed);
}

// Versions and names are any bytes: no pair may collide with another through a separator.
TEST_P(DirectoryContract, VersionAndNameNeverRunIntoEachOther) {
  // Several pairs become equal when joined carelessly: "1.0" with "x:y" and "1.0:x" with "y" both
  // give "1.0:x:y", the two newline pairs do the same with "\n", and the empty strings collide if
  // there is no separator. The string holding a NUL needs its explicit length 4, or it would end
  // after "n".
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"1.0", "x:y"}, {"1.0:x", "y"}, {"1.0\nx", "y"}, {"1.0", "x\ny"}, {"1.0", "x y"}, {"1.0", ""},
      {"", "1.0"},    {"1.0", "x"},   {"1.0", "é*?[]"}, {"1.0", std::string("n\0ul", 4)}, {"1.0", "{x}"},
  };
  std::vector<std::unique_ptr<ShardDirectory>> hosts;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // One shard per pair, h0 to h10, so a lookup that lands on another pair's entry shows up as a
    // wrong host id.
    hosts.push_back(shard(numbered("h", i)));
    EXPECT_EQ(hosts.back()->claim_room_name(keys[i].first, keys[i].second), NameClaim::Claimed)
        << "version \"" << keys[i].first << "\" name \"" << keys[i].second << "\"";
    hosts.back()->offer_waiting_room(keys[i].first, keys[i].second, 100 + static_cast<std::int64_t>(i));
  }
  settle();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto found = hosts[0]->find_room(keys[i].first, keys[i].second);
    ASSERT_TRUE(found.value) << i;
    EXPECT_EQ(found.value->id, numbered("h", i)) << "version \"" << keys[i].first << "\" name \"" << keys[i].second << "\"";
  }
  // Version "1.0:x" belongs to the second pair alone, so exactly one room may come out, and the
  // next claim must not spill over into the rooms of "1.0".
  const auto claim = hosts[0]->claim_waiting_room("1.0:x");
  ASSERT_TRUE(claim.value);
  EXPECT_EQ(claim.value->name, "y");
  EXPECT_EQ(claim.value->host.id, "h1");
  EXPECT_EQ(claimed(*hosts[0], "1.0:x"), "none");
}

TEST_P(DirectoryContract, QuickMatchTakesTheOldestWaitingRoomOfAnyShardOnce) {
  auto a = shard("a");
  auto b = shard("b");
  auto c = shard("c");
  a->offer_waiting_room("1.05", "a-late", 300);
  b->offer_waiting_room("1.05", "b-early", 100);
  a->offer_waiting_room("1.05", "a-middle", 200);
  // At 50 this room is older than those left waiting for 1.05, so it would be claimed first if
  // versions shared one list.
  b->offer_waiting_room("1.06", "other-version", 50);
  // With the lowest time, 10, this room would win the first claim if the withdrawal below had no
  // effect.
  b->offer_waiting_room("1.05", "b-withdrawn", 10);
  b->withdraw_waiting_room("1.05", "b-withdrawn");
  a->withdraw_waiting_room("1.05", "b-early");  // not a's room: still waiting
  // A second entry would surface as another a-late@a where the fourth claim expects "none".
  a->offer_waiting_room("1.05", "a-late", 300);  // offered twice: still one entry
  settle();
  EXPECT_EQ(claimed(*c, "1.05"), "b-early@b");
  EXPECT_EQ(claimed(*a, "1.05"), "a-middle@a") << "a shard's own rooms are claimed like any other";
  EXPECT_EQ(claimed(*b, "1.05"), "a-late@a");
  EXPECT_EQ(claimed(*c, "1.05"), "none");
  EXPECT_EQ(claimed(*c, "1.06"), "other-version@b");

  // The host offers a room again when a place is still free; releasing the name withdraws it.
  a->claim_room_name("1.05", "again");
  a->offer_waiting_room("1.05", "again", 400);
  // This room is younger than "again" (500 against 400), so it can come first only if releasing
  // the name also withdrew "again". Its own name was not claimed, so an offer stands without a
  // claim.
  a->offer_waiting_room("1.05", "released", 500);
  a->release_room_name("1.05", "again");
  settle();
  EXPECT_EQ(claimed(*c, "1.05"), "released@a");
  EXPECT_EQ(claimed(*c, "1.05"), "none");
}

TEST_P(DirectoryContract, ConcurrentClaimsTakeEachWaitingRoomExactlyOnce) {
  constexpr int kRooms = 200;
  constexpr int kClaimers = 8;
  auto host = shard("host");
  for (int i = 0; i < kRooms; ++i) host->offer_waiting_room("1.05", numbered("r", i), i);
  settle();
  std::vector<std::unique_ptr<ShardDirectory>> claimers;
  for (int i = 0; i < kClaimers; ++i) claimers.push_back(shard(numbered("c", i)));
  // Each claimer thread appends only to its own element, and the outer vector keeps its size while
  // they run, so no lock is needed.
  std::vector<std::vector<std::string>> got(kClaimers);
  // The host keeps beating while the claims run, however long a loaded machine takes over them.
  std::atomic<bool> claiming{true};
  // Without these beats a slow run on a real clock could outlast the time-to-live, and the host's
  // remaining rooms would vanish before being claimed.
  std::thread beats([&] {
    while (claiming) {
      host->heartbeat(0);
      std::this_thread::sleep_for(ttl() / 4);
    }
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < kClaimers; ++i) {
    threads.emplace_back([&, i] {
      for (;;) {
        const auto found = claimers[i]->claim_waiting_room("1.05");
        if (!found.reachable || !found.value) break;
        got[i].push_back(found.value->name);
      }
    });
  }
  // The claimers finish first, then the flag ends the beating loop, then that thread is joined.
  // Joining it before clearing the flag would wait forever.
  for (auto& t : threads) t.join();
  claiming = false;
  beats.join();
  // A multiset keeps duplicates: the total of 200 together with a count of one per name rules out
  // both a lost room and a room handed out twice.
  std::multiset<std::string> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kRooms));
  for (int i = 0; i < kRooms; ++i) EXPECT_EQ(all.count(numbered("r", i)), 1u) << "r" << i;
}

TEST_P(DirectoryContract, PresenceListsEveryPlaceOfAUserWithinItsService) {
  auto room_a = shard("room-a");
  auto room_b = shard("room-b");
  auto chat_a = shard("chat-a", Service::Chat);
  room_a->set_presence("u1", "duel");
  room_b->set_presence("u1", "");
  room_b->set_presence("u2", "");
  chat_a->set_presence("u3", "");
  room_a->set_presence("u2", "first");
  room_a->set_presence("u2", "second");  // said again: the room changed
  settle();
  const auto found = room_b->presence({"u3", "u2", "nobody", "u1"});
  ASSERT_TRUE(found.reachable);
  ASSERT_TRUE(found.value);
  // Users come in the order asked, and each user's places by shard id. u3 is present only in chat
  // and "nobody" nowhere, so neither adds an entry. An empty room still counts as a place.
  EXPECT_EQ(names_of(*found.value),
            (std::vector<std::string>{"u2@room-a[second]", "u2@room-b[]", "u1@room-a[duel]", "u1@room-b[]"}));
  EXPECT_EQ(found.value->front().shard.address, "127.0.0.1:room-a");
  EXPECT_EQ(names_of(*chat_a->presence({"u1", "u3"}).value), (std::vector<std::string>{"u3@chat-a[]"}));

  room_b->clear_presence("u1");
  room_b->clear_presence("u3");  // never there: nothing changes
  settle();
  EXPECT_EQ(names_of(*room_a->presence({"u1"}).value), (std::vector<std::string>{"u1@room-a[duel]"}));
  room_a->clear_presence("u1");
  settle();
  EXPECT_TRUE(room_a->presence({"u1"}).value->empty());
}

TEST_P(DirectoryContract, AUsersPlacesAddUpOverTheAliveShards) {
  auto a = shard("room-a");
  auto b = shard("room-b");
  a->set_places("u1", 2);
  b->set_places("u1", 1);
  b->set_places("u2", 3);
  a->set_places("u1", 1);  // said again: the count changed
  settle();
  for (auto* s : {a.get(), b.get()}) {
    const auto u1 = s->places("u1");
    ASSERT_TRUE(u1.reachable && u1.value);
    // One place on each shard makes 2. If the repeated set_places had added to the earlier count
    // of 2, the sum would be 4.
    EXPECT_EQ(*u1.value, 2u);
    EXPECT_EQ(*s->places("u2").value, 3u);
    EXPECT_EQ(*s->places("nobody").value, 0u);
  }
  b->set_places("u1", 0);
  settle();
  EXPECT_EQ(*a->places("u1").value, 1u);
  b.reset();  // unregistered: its places go with it
  settle();
  EXPECT_EQ(*a->places("u2").value, 0u);
}

TEST_P(DirectoryContract, MailboxesKeepOrderAndBytesAndEmptyOnTaking) {
  auto a = shard("chat-a", Service::Chat);
  auto b = shard("chat-b", Service::Chat);
  // The length is given because the first byte is a NUL, which would otherwise make the string
  // empty.
  const std::string binary("\0\xff\n:x", 5);
  b->post("chat-a", "one");
  b->post("chat-a", binary);
  b->post("chat-a", "three");
  b->post("chat-gone", "lost");  // no such shard
  a->post("chat-b", "to b");
  settle();
  EXPECT_EQ(a->take_inbox(), (std::vector<std::string>{"one", binary, "three"}));
  EXPECT_TRUE(a->take_inbox().empty());
  EXPECT_EQ(b->take_inbox(), (std::vector<std::string>{"to b"}));
  // The shard registers only after the message was posted, so the post must not have left a
  // mailbox waiting for this id.
  auto gone = shard("chat-gone", Service::Chat);
  EXPECT_TRUE(gone->take_inbox().empty()) << "a message to a shard that was not there is lost";
}

TEST_P(DirectoryContract, LeastLoadedFollowsHeartbeatsPerService) {
  auto r1 = shard("r1", Service::Room, 5);
  auto r2 = shard("r2", Service::Room, 3);
  auto c1 = shard("c1", Service::Chat, 9);
  settle();
  EXPECT_EQ(directory().least_loaded(Service::Room).value->id, "r2");
  EXPECT_EQ(directory().least_loaded(Service::Chat).value->id, "c1");
  // The new load of 2 undercuts r2's 3, so the answer must follow the heartbeat and not the 5
  // given at registration.
  r1->heartbeat(2);
  settle();
  const auto best = directory().least_loaded(Service::Room);
  ASSERT_TRUE(best.value);
  EXPECT_EQ(*best.value, (ShardInfo{"r1", Service::Room, "127.0.0.1:r1", 2}));
  r2->heartbeat(2);
  settle();
  EXPECT_EQ(directory().least_loaded(Service::Room).value->id, "r1") << "ties go to the lowest id";
  EXPECT_EQ(ids_of(*directory().shards(Service::Room).value), (std::vector<std::string>{"r1", "r2"}));
  c1.reset();
  settle();
  EXPECT_FALSE(directory().least_loaded(Service::Chat).value);
}

// A shard whose heartbeat stops vanishes from every answer within the time-to-live, and comes
// back with its entries when it beats again.
TEST_P(DirectoryContract, ASilentShardDisappearsFromEveryAnswerAndABeatBringsItBack) {
  auto lost = shard("lost", Service::Room, 0);
  auto kept = shard("kept", Service::Room, 7);
  auto lost_chat = shard("lost-chat", Service::Chat);
  lost->claim_room_name("1.05", "duel");
  lost->offer_waiting_room("1.05", "duel", 1);
  kept->offer_waiting_room("1.05", "kept-room", 2);
  lost->set_presence("u1", "duel");
  lost_chat->set_presence("u1", "");
  settle();
  ASSERT_EQ(directory().least_loaded(Service::Room).value->id, "lost");

  // Past the time-to-live, beating only `kept`.
  const auto step = ttl() / 4;
  // Six quarter steps make one and a half times the time-to-live. `kept` beats after each step and
  // stays alive, while the other two shards are silent throughout.
  for (int i = 0; i < 6; ++i) {
    advance(step);
    kept->heartbeat(7);
  }
  settle();
  EXPECT_FALSE(kept->find_room("1.05", "duel").value);
  EXPECT_TRUE(kept->presence({"u1"}).value->empty());
  EXPECT_EQ(directory().least_loaded(Service::Room).value->id, "kept");
  EXPECT_EQ(ids_of(*directory().shards(Service::Room).value), (std::vector<std::string>{"kept"}));
  EXPECT_TRUE(directory().shards(Service::Chat).value->empty());
  kept->post("lost", "into the void");
  // The dead shard's room is older (1 against 2), so it would be claimed first if liveness were
  // not checked. It must be skipped without being removed, because it is claimed after the shard's
  // return.
  EXPECT_EQ(claimed(*kept, "1.05"), "kept-room@kept") << "a dead shard's waiting room is never matched";

  lost->heartbeat(1);
  settle();
  EXPECT_EQ(kept->find_room("1.05", "duel").value->id, "lost");
  // `lost-chat` has not beaten again, and a room shard's presence answer covers rooms only, so u1
  // has one place.
  EXPECT_EQ(names_of(*kept->presence({"u1"}).value), (std::vector<std::string>{"u1@lost[duel]"}));
  EXPECT_EQ(claimed(*kept, "1.05"), "duel@lost");
  // The message posted while the shard was silent must be gone, not delivered on its return.
  EXPECT_TRUE(lost->take_inbox().empty());
  EXPECT_EQ(directory().least_loaded(Service::Room).value->load, 1u);
}

TEST_P(DirectoryContract, ADeadShardsRoomNameCanBeClaimedAgain) {
  auto lost = shard("lost");
  auto kept = shard("kept");
  lost->claim_room_name("1.05", "duel");
  settle();
  for (int i = 0; i < 6; ++i) {
    advance(ttl() / 4);
    kept->heartbeat(0);
  }
  // The old handle still exists and has not released the name; silence past the time-to-live is
  // enough to free it.
  EXPECT_EQ(kept->claim_room_name("1.05", "duel"), NameClaim::Claimed);
  settle();
  EXPECT_EQ(kept->find_room("1.05", "duel").value->id, "kept");
}

TEST_P(DirectoryContract, UnregisteringDropsTheShardsEntriesAtOnce) {
  auto gone = shard("gone");
  auto kept = shard("kept");
  gone->claim_room_name("1.05", "duel");
  gone->offer_waiting_room("1.05", "duel", 1);
  gone->set_presence("u1", "duel");
  kept->set_presence("u1", "");
  settle();
  // No time is advanced in this test, so the entries have to go through unregistering and not
  // through expiry.
  gone.reset();
  settle();
  EXPECT_FALSE(kept->find_room("1.05", "duel").value);
  EXPECT_EQ(claimed(*kept, "1.05"), "none");
  EXPECT_EQ(names_of(*kept->presence({"u1"}).value), (std::vector<std::string>{"u1@kept[]"}));
  EXPECT_EQ(ids_of(*directory().shards(Service::Room).value), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(kept->claim_room_name("1.05", "duel"), NameClaim::Claimed);
}

// A shard that restarts under its old id registers anew; the old handle's end leaves it alone.
TEST_P(DirectoryContract, AReplacedRegistrationOutlivesTheOldHandle) {
  auto old_handle = shard("s");
  old_handle->claim_room_name("1.05", "old");
  // Two handles now share the id "s", and the entries made through the second must survive the end
  // of the first.
  auto new_handle = shard("s", Service::Room, 4);
  new_handle->claim_room_name("1.05", "new");
  new_handle->set_presence("u1", "new");
  settle();
  old_handle.reset();
  settle();
  auto other = shard("other");
  settle();
  EXPECT_EQ(other->find_room("1.05", "new").value->id, "s");
  EXPECT_EQ(names_of(*other->presence({"u1"}).value), (std::vector<std::string>{"u1@s[new]"}));
  // The list is sorted by id, so "other" comes before "s" although it registered later.
  EXPECT_EQ(ids_of(*directory().shards(Service::Room).value), (std::vector<std::string>{"other", "s"}));
}

}  // namespace
}  // namespace duelrun::directory
