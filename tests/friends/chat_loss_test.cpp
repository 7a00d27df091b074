// The chat connection lost: after its long time-out the chat client gives up; with the internet
// up it connects again by itself, without it the connection console names the chat's cause.
#include "platform/web/in_process_web_client.h"
#include "tests/friends/friends_rig.h"

namespace duelrun::testing {
namespace {

TEST(ChatLoss, TheChatGivesUpOnlyAfterItsTimeOutThenReconnectsOrReportsTheLoss) {
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "internet up" : "internet down");
    MatchWorld world;
    auto& a = world.phoneInLobby("Alpha1", 1);
    auto* chat = dynamic_cast<chat::InProcessChatClient*>(chatOf(a));
    ASSERT_TRUE(world.runUntil([&] { return chat->can_chat(); }));
    chat->set_cut(true);
    dynamic_cast<web::InProcessWebClient*>(a.app->services().get<web::WebClient>())->set_connected(online);
    world.run(340);
    EXPECT_EQ(chat->state(), chat::ChatState::ConnectedToFrontEnd) << "still within the time-out";
    ASSERT_TRUE(world.runUntil([&] { return chat->state() == chat::ChatState::Disconnected; }, 15));
    chat->set_cut(false);
    world.run(2);
    if (online) {
      EXPECT_TRUE(chat->can_chat());
      EXPECT_TRUE(consoles(a).empty());
    } else {
      EXPECT_FALSE(chat->can_chat());
      EXPECT_EQ(consoles(a), (std::vector<std::string>{"Connection Lost Cause ICEC02"}));
      EXPECT_NE(a.app->findWithTag("Connection_error"), nullptr) << "the connection form of the console";
    }
    EXPECT_TRUE(a.room->in_lobby()) << "the room service is not touched";
  }
}

}  // namespace
}  // namespace duelrun::testing
