// Script actions on the interface: finding a TARGET ("Component.field" of a live
// component, or a path from the canvas tagged "MC", with "#k" for the k-th live match)
// and pressing, typing, sliding or toggling it.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "script/script.h"

namespace duelrun::script {

// The live objects TARGET names, in creation order.
std::vector<engine::GameObject*> findTargets(engine::App& app, const std::string& target);

// Carries out a button, type, slider, toggle, pause or resume action. Throws
// ScriptError naming the script line when the target is unknown or of the wrong kind.
void applyCommand(engine::App& app, const Action& action, const std::string& scriptName);

// Names of the interface panels shown now, in creation order.
std::vector<std::string> shownPanels(engine::App& app);

}  // namespace duelrun::script
