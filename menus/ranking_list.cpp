/*
 * Fills the rank list when its panel is enabled and empties it again on disable. onEnable asks the
 * backend for the leaderboard, and the answer builds a row per entry through Create_Dynamic_Items.
 * request_ ties an answer to the showing that asked for it, and the number of rows in
 * Temporary_template_Data decides where the next row goes.
 */
#include "menus/ranking_list.h"

#include "platform/backend/backend_client.h"
#include "protocol/backend/answer_keys.h"

namespace duelrun {

namespace {

void setChildText(engine::GameObject& row, const char* child, const std::string& value) {
  if (engine::GameObject* o = row.findChild(child))
    if (auto* t = o->getComponent<engine::Text>()) t->text = value;
}

void showChild(engine::GameObject& row, const char* child) {
  if (engine::GameObject* o = row.findChild(child)) o->setActive(true);
}

}  // namespace

void DynamicScroll_Sample::onEnable() {
  if (Loadingtxt) Loadingtxt->gameObject().setActive(true);
  Temporary_template_Data.clear();
  auto* backend = app().services().get<backend::BackendClient>();
  if (!backend) return;
  // Closing the panel also raises the number. If showing 1 is closed it becomes 2 and the next
  // showing asks as 3, so a late answer to 1 is dropped instead of adding its rows too.
  const uint64_t request = ++request_;
  engine::Ref<DynamicScroll_Sample> self(this);
  backend->get_leaderboard(
      backend::records::kRatingStat, 0, kMaxRows,
      [self, request](const backend::Leaderboard& board) {
        if (!self || request != self->request_ || !self->isActiveAndEnabled()) return;
        if (!board.empty())
          self->app().log().debug("ranking: first is ", board.front().display_name, " at ", board.front().value);
        // Positions are passed on plus one, so an entry at 0 becomes place 1 and gets the crown.
        for (const auto& entry : board)
          self->Create_Dynamic_Items(entry.display_name, std::to_string(entry.value), entry.position + 1);
        if (self->Loadingtxt) self->Loadingtxt->gameObject().setActive(false);
        if (self->SR) self->SR->scrollPosition = 1;
      },
      [self](const backend::BackendError& error) {
        if (self) self->app().log().debug("ranking failed: ", error.message);
      });
}

void DynamicScroll_Sample::Create_Dynamic_Items(const std::string& Name, const std::string& Rank, int Position) {
  engine::GameObject* row = app().instantiate(Content_Block_Template);
  if (!row) return;
  if (SR_Content_Manager) row->setParent(SR_Content_Manager.get(), false);
  // The template places a row at the top; each row stands one row lower than the one before.
  if (auto* rect = row->getComponent<engine::UiRect>())
    rect->offset.y -= static_cast<float>(Temporary_template_Data.size()) * (rect->size.y + kRowGap);
  setChildText(*row, "Name", Name);
  setChildText(*row, "Rank", "Rank: " + Rank);
  setChildText(*row, "Position", std::to_string(Position));
  // Added after the placing above, which counts the rows before this one: with rows 40 high and a
  // gap of 10, the third moves down 2 * 50 = 100.
  Temporary_template_Data.emplace_back(row);
  switch (Position) {
    case 1:
      showChild(*row, "Crown_1");
      showChild(*row, "King");
      break;
    case 2: showChild(*row, "Crown_2"); break;
    case 3: showChild(*row, "Crown_3"); break;
    default: break;
  }
}

void DynamicScroll_Sample::onDisable() {
  ++request_;
  for (auto& row : Temporary_template_Data)
    if (row) app().destroy(row.get());
  Temporary_template_Data.clear();
}

}  // namespace duelrun
