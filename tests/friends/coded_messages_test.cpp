// Each coded message of a lost connection, reached through the fault that causes it, on the
// console form it belongs to: the general console (its button restarts the app) or the
// connection panel (which pauses the game).
#include <functional>

#include "account/error_console.h"
#include "sim/network_faults.h"
#include "tests/friends/friends_rig.h"

namespace duelrun::testing {
namespace {

// The text and form of the first console that opens on the phone, or an empty text.
struct Shown {
  std::string text;
  bool connectionForm = false;
};

Shown firstConsole(MatchWorld::Phone& p) {
  // Consoles that are hidden, or whose text is not filled in yet, are passed over, so the search
  // can be repeated each frame until a message is really on show.
  for (auto& o : p.app->objects())
    if (auto* console = o->getComponent<ErrorFuntions>(); console && o->activeInHierarchy() && console->ErrorValue &&
                                                          !console->ErrorValue->text.empty()) {
      bool connection = false;
      // The form is told by walking up from the console: it is the connection panel if the object
      // itself or any parent has that panel's name.
      for (engine::GameObject* up = o.get(); up; up = up->parent()) connection = connection || up->name() == "Vemi_Console_Error";
      return {console->ErrorValue->text, connection};
    }
  return {};
}

TEST(CodedMessages, EachLossShowsItsMessageOnItsForm) {
  struct Case {
    const char* fault;
    std::function<void(MatchWorld&, MatchWorld::Phone&)> cause;  // from the boot screen
    const char* text;
    bool connectionForm;
  };
  // Plays the way from the boot screen to the lobby through the real buttons: start, type a name,
  // confirm, then wait for the lobby state. It must return void because the ASSERT macros return
  // from the lambda they stand in.
  const auto inLobby = [](MatchWorld& w, MatchWorld::Phone& p) {
    p.app->find("MC/TTS")->getComponent<engine::Button>()->press();
    ASSERT_TRUE(w.runUntil([&] { return p.app->findWithTag("NameEditor") != nullptr; }));
    engine::GameObject* editor = p.app->findWithTag("NameEditor");
    editor->findChild("Frame/UserinputedName")->getComponent<engine::TextInput>()->submit("Alpha1");
    editor->findChild("Frame/Confirm")->getComponent<engine::Button>()->press();
    ASSERT_TRUE(w.runUntil([&] { return p.nm() && p.nm()->state == States::InLobby; }));
  };
  const Case cases[] = {
      {"the hub opens without reachability",
       [](MatchWorld& w, MatchWorld::Phone& p) {
         // Reachability is taken away before the boot screen is left, so the hub already finds it
         // missing when it opens.
         p.app->device().reachability = engine::Reachability::NotReachable;
         p.app->find("MC/TTS")->getComponent<engine::Button>()->press();
         w.runUntil([&] { return p.scene() == 1; });
       },
       "Unable to Connect with server Internet Connection", false},
      {"the room service drops with no internet",
       [&](MatchWorld& w, MatchWorld::Phone& p) {
         inLobby(w, p);
         // Cut only once the lobby is reached, since the case is about losing a connection that
         // was up.
         sim::setNetworkCut(*p.app, true);
       },
       "Connection Lost Cause ICEC01", true},
      {"quick match while the client is disconnecting, with no internet",
       [&](MatchWorld& w, MatchWorld::Phone& p) {
         inLobby(w, p);
         sim::setNetworkCut(*p.app, true);
         // No frame may run between this call and the press, because the fault exists only while
         // the client is still disconnecting. The message is the same as in the case before, but
         // on the general console.
         p.room->disconnect();
         ASSERT_EQ(p.room->peer_state(), room::PeerState::Disconnecting);
         ASSERT_TRUE(p.hub()->Quickmatch_btn->press());
       },
       "Connection Lost Cause ICEC01", false},
      {"the room service drops during the clean restart",
       [&](MatchWorld& w, MatchWorld::Phone& p) {
         inLobby(w, p);
         p.vnm()->CleanRestart();
       },
       "Connection Lost UKE01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    MatchWorld world;
    auto& p = world.phoneAtBoot("Alpha1");
    c.cause(world, p);
    Shown shown;
    // The condition stores what it finds, so the console that ended the wait is the one compared.
    // If none opens within ten seconds the text stays empty and the comparison fails.
    world.runUntil([&] { return !(shown = firstConsole(p)).text.empty(); }, 10);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.connectionForm, c.connectionForm);
  }
}

}  // namespace
}  // namespace duelrun::testing
