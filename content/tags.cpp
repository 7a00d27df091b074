/*
 * Declares a fixed list of tag names on the App it is given, one call for each name, so that tags
 * such as "OBS" or "Ground" are known to that App.
 */
#include "content/tags.h"

#include "platform/engine/app.h"

namespace duelrun::content {

void declareTags(engine::App& app) {
  // "LM" is deliberately not declared: no object carries it.
  for (const char* tag : {"VNM", "PNM", "PNMUI", "MGLM", "LevelManager", "GameManager", "IGUI", "AM", "MC", "Player",
                          "NameEditor", "Friends_List", "Challange_panel", "Connection_error", "CopyID", "Ground",
                          "OBS", "PickUps", "Sets", "MyStamina", "MainCamera", "SndBtn", "FriendBlock", "RequestBlock",
                          "Sync_Particles", "Owner_Particles"})
    app.declareTag(tag);
}

}  // namespace duelrun::content
