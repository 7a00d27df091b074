// Installs the game's content into an App: tags, physics settings, scenes by build
// index and templates by resource path.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void install(engine::App& app);

}  // namespace duelrun::content
