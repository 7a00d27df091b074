// The main menu hub's interface: the canvas "MC" with the top bar, the avatars, the row
// of hub buttons and every panel, and the hub object (tag "PNMUI") wired to them.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildHubLayout(engine::App& app);

}  // namespace duelrun::content
