#include "view/screen_layers.h"

#include <unordered_map>

#include "view/canvas_layout.h"

namespace duelrun::view {

bool fullScreen(const ViewRect& r) {
  constexpr float kSlack = 2;
  return r.x <= kSlack && r.y <= kSlack && r.x + r.w >= kCanvasWidth - kSlack && r.y + r.h >= kCanvasHeight - kSlack;
}

bool backdrop(const WidgetView& w) {
  const ViewColour& c = w.imageColour;
  return w.hasImage && w.sprite.empty() && fullScreen(w.rect) && c.a >= 0.3f && c.a < 0.99f && c.r + c.g + c.b < 0.6f;
}

Layers layers(const View& view) {
  const size_t n = view.widgets.size();
  Layers out{{}, std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n)};
  std::unordered_map<uint64_t, size_t> index;  // parents come before their children
  for (size_t i = 0; i < n; ++i) {
    const WidgetView& w = view.widgets[i];
    index[w.object] = i;
    if (!w.panel || fullScreen(w.rect) || !w.rect.contains(kCanvasWidth / 2, kCanvasHeight / 2)) continue;
    const auto parent = w.parent ? index.find(w.parent) : index.end();
    const bool underScreen = !w.parent || (parent != index.end() && (fullScreen(view.widgets[parent->second].rect) ||
                                                                     out.dialog[parent->second]));
    if (!underScreen) continue;
    out.dialog[i] = true;
    out.dimFirst[i] = !(parent != index.end() && backdrop(view.widgets[parent->second]));
  }
  // Each canvas in turn (its widgets come together): first what is not in a dialog,
  // then each dialog with everything under it. Dialogs opened from dialogs stay with
  // the dialog they belong to.
  for (size_t start = 0; start < n;) {
    size_t end = start;
    while (end < n && view.widgets[end].canvas == view.widgets[start].canvas) ++end;
    std::vector<size_t> dialogs;
    for (size_t i = start; i < end;) {
      if (!out.dialog[i]) {
        out.order.push_back(i++);
        continue;
      }
      const int depth = view.widgets[i].depth;
      dialogs.push_back(i++);
      while (i < end && view.widgets[i].depth > depth) dialogs.push_back(i++);
    }
    out.order.insert(out.order.end(), dialogs.begin(), dialogs.end());
    start = end;
  }
  // Everything drawn before the last dim (a layer or a backdrop) is dimmed.
  bool later = false;
  for (size_t k = n; k-- > 0;) {
    const size_t i = out.order[k];
    out.dimmed[i] = later;
    if (out.dimFirst[i]) later = true;
    if (backdrop(view.widgets[i])) later = true;
  }
  return out;
}

}  // namespace duelrun::view
