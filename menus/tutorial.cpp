/*
 * Walks a new player through the pages with Next and Back buttons. Now holds the page index;
 * MainFunx raises it, ReverseMainFunx lowers it, and passing the last page stores the finished
 * mark and destroys the object.
 */
#include "menus/tutorial.h"

#include "menus/hub.h"

namespace duelrun {

void Tutorial::start() {
  if (engine::GameObject* hub = app().findWithTag("PNMUI")) MUI = hub->getComponent<MultiplayerUI>();
  if (app().prefs().getInt("Starting_Tutorial") != 0) {
    app().destroy(&gameObject());
    return;
  }
  // MainFunx counts up before showing, so starting at -1 lands on page 0.
  Now = -1;
  if (NextBtn) NextBtn->onClick.add(*this, &Tutorial::MainFunx);
  if (BackBtn) BackBtn->onClick.add(*this, &Tutorial::ReverseMainFunx);
  MainFunx();
  // Has to follow MainFunx, which turns Back on.
  if (BackBtn) BackBtn->gameObject().setActive(false);
}

void Tutorial::showPage(int page) {
  for (size_t i = 0; i < Tuts.size(); ++i)
    if (Tuts[i]) Tuts[i]->setActive(static_cast<int>(i) == page);
  if (DisplayTxt && page >= 0 && page < 9) DisplayTxt->text = kPages[page];
}

void Tutorial::setCaption(const char* caption) {
  if (!NextBtn) return;
  if (engine::GameObject* label = NextBtn->gameObject().child(0))
    if (auto* t = label->getComponent<engine::Text>()) t->text = caption;
}

void Tutorial::MainFunx() {
  // Pages are 0 to 8 and 9 ends the tutorial; one more click before the object is gone makes Now
  // 10 and does nothing else.
  if (Now > 9) return;
  ++Now;
  if (Now <= 8) {
    if (MUI) MUI->SFX_Funx(MUI->ButtonSfx_01);
    showPage(Now);
    if (BackBtn) BackBtn->gameObject().setActive(true);
    setCaption(Now == 8 ? "Finish" : "Next");
  } else if (Now == 9) {
    if (MUI) MUI->SFX_Funx(MUI->ButtonSfx_02);
    showPage(-1);
    app().prefs().setInt("Starting_Tutorial", 1);
    app().log().debug("tutorial finished");
    app().destroy(&gameObject());
  }
}

void Tutorial::ReverseMainFunx() {
  if (Now > 0) --Now;
  if (Now == 0 && BackBtn) BackBtn->gameObject().setActive(false);
  if (Now >= 0) {
    if (MUI) MUI->SFX_Funx(MUI->ButtonSfx_01);
    showPage(Now);
  }
  // Going back from the last page has to replace "Finish".
  setCaption("Next");
}

void Tutorial::onDisable() {
  if (NextBtn) NextBtn->onClick.removeAll();
  if (BackBtn) BackBtn->onClick.removeAll();
}

}  // namespace duelrun
