// DynamicScroll_Sample: the hub's global rank list, the top 100 of "Player Rank" with
// crowns for the first three, fetched each time the panel is shown.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class DynamicScroll_Sample : public engine::Component {
 public:
  static constexpr int kMaxRows = 100;
  static constexpr float kRowGap = 10;  // between rows, and above the first

  engine::Ref<engine::ScrollView> SR;
  engine::Ref<engine::GameObject> SR_Content_Manager;
  std::string Content_Block_Template;  // template path of one row
  std::vector<engine::Ref<engine::GameObject>> Temporary_template_Data;
  engine::Ref<engine::Text> Loadingtxt;
  DUELRUN_WIDGET_FIELDS(DynamicScroll_Sample, SR, Loadingtxt)

  // A row of the list, below the rows before it.
  void Create_Dynamic_Items(const std::string& Name, const std::string& Rank, int Position);

  void onEnable() override;
  void onDisable() override;

 private:
  uint64_t request_ = 0;  // answers to an older showing are dropped
};

}  // namespace duelrun
