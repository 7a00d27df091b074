// DynamicScroll_Friends: the friends screen of the hub (tag "Friends_List"), two lists on the
// play-with-friend panel: the confirmed friends, online ones first, and the requests received,
// with a tab for each, a refresh button and the number of requests.
//
// Each fetch rebuilds both lists from the back-end's friends list. Request rows come with the
// back-end's reply; friend rows only with the match manager's online answer, since a row's
// challenge button depends on whether the friend is online and the chat can reach them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/match_screens.h"
#include "platform/engine/app.h"
#include "protocol/backend/backend_types.h"

namespace duelrun {

class DynamicScroll_Friends : public engine::Component, public FriendListScreen {
 public:
  static constexpr engine::Colour kOnline{0, 1, 0, 1};
  static constexpr engine::Colour kOffline{1, 0, 0, 1};
  static constexpr engine::Colour kRequestsWaiting{0, 1, 0, 1};
  static constexpr double kProbeSeconds = 3;

  engine::Ref<engine::ScrollView> SR;
  engine::Ref<engine::GameObject> SR_Content_Manager;
  std::string Content_Block_Template;
  engine::Ref<engine::ScrollView> RSR;
  engine::Ref<engine::GameObject> RSR_Content_Manager;
  std::string R_Content_Block_Template;
  engine::Ref<engine::GameObject> Loading;
  engine::Ref<engine::Text> NoFriendstxt;
  engine::Ref<engine::Button> RefreshBtn, ExitBtn, Friends, RequestBtn;
  engine::Ref<engine::Text> Number_of_Request;
  DUELRUN_WIDGET_FIELDS(DynamicScroll_Friends, SR, RSR, NoFriendstxt, RefreshBtn, ExitBtn, Friends, RequestBtn,
      Number_of_Request)

  std::vector<engine::Ref<engine::GameObject>> Temporary_template_Data;
  std::vector<backend::FriendEntry> AllFriends, APfriends, GPfriends;
  std::vector<std::string> Ids, Name;
  int Number_of_requests_Value = 0;
  engine::Colour RequestTxtColor;

  void DoActiveFriendList() override;
  void DoActiveRequestPanel() override;
  void DoActiveMAF();
  void FetchAllFriendIDs();
  void UpdateFriendListMain(const std::vector<std::string>& OnlineFriends) override;
  void CleanData();

  void onEnable() override;
  void onDisable() override;

 private:
  void Reply(const backend::FriendsList& entries);
  void Create_Dynamic_Items(const std::string& FriendName, int Order, const std::string& frndid, bool isOnline);
  void Create_Dynamic_Request_Items(const std::string& FriendName, int Order, const std::string& frndid);
  void LoadTheValueofRequests();
  void ScrollToTop();
  bool ChatReachable() const;

  std::uint64_t fetch_ = 0;  // a reply to an older fetch would duplicate the rows
};

}  // namespace duelrun
