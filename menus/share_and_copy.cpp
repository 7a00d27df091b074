/*
 * Hands out the share text in whichever way the platform allows: Android queues a share request
 * from a routine, an iPhone does nothing, and anything else copies the text to the clipboard and
 * shows a notice. Both working paths take their text from ShareText, so they give the same words.
 */
#include "menus/share_and_copy.h"

namespace duelrun {

std::string share_button::ShareText() {
  return std::string("Quillon ") + "\n" + "The world # 1 Real-Time Multiplayer Running Game" + "\n\n" + kStoreLink;
}

void share_button::OnAndroidTextSharingClick() {
  const std::string& platform = app().device().platform;
  if (platform == "Android") {
    startRoutine(ShareRoutine());
  } else if (platform == "iPhone") {
    // Nothing to share through on this platform.
  } else {
    app().log().debug("Need Real Device to Activate Sharing");
    // On a desktop the player gets the text on the clipboard instead.
    app().device().clipboard = ShareText();
    // The clipboard is already filled here, so a missing parent object, template or text component
    // costs only the notice.
    if (engine::GameObject* mc = app().findWithTag("MC"))
      if (engine::GameObject* notice = app().instantiate(Copy_Notice_Template, {}, {}, mc))
        if (auto* t = notice->getComponentInChildren<engine::Text>()) t->text = kCopiedNotice;
  }
}

engine::Routine share_button::ShareRoutine() {
  const std::string text = ShareText();
  // Lets the frame finish, so the request is queued after the button's click handler has returned.
  co_await engine::EndOfFrame();
  app().device().shared.push_back({"Share Via", text});
}

engine::Routine LinkCopySRC::Life() {
  co_await engine::WaitForSeconds(MYlifeSpan);
  MYlifeSpan -= 1;
  if (MYlifeSpan <= 0) {
    if (engine::GameObject* copy = app().findWithTag("CopyID"))
      if (auto* b = copy->getComponent<engine::Button>()) b->interactable = true;
    app().destroy(&gameObject());
  }
}

}  // namespace duelrun
