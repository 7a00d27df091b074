// The scene tags content declares for every App.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void declareTags(engine::App& app);

}  // namespace duelrun::content
