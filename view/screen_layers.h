// How open dialogs stand over the screen behind them. A dialog is a panel smaller than
// the screen that covers the screen's middle and hangs directly under a canvas, under
// a full-screen widget or under another dialog. It is drawn opaque, after the rest of
// its canvas (so no part of the screen is drawn over it), and a translucent black
// layer just before it dims everything drawn so far, unless it stands on a backdrop
// (a dark see-through full-screen image) that already does. Panels along an edge (the
// tutorial's strip) and panels inside cards leave the screen live.
#pragma once

#include <vector>

#include "view/view.h"

namespace duelrun::view {

// How dark the layer under a dialog is (its alpha).
constexpr float kDimAlpha = 0.6f;

bool fullScreen(const ViewRect& r);
// A dark, see-through image over the whole screen: it dims what is behind it.
bool backdrop(const WidgetView& w);

struct Layers {
  std::vector<size_t> order;   // the widgets' indices in the order they are drawn
  std::vector<bool> dialog;    // per widget: an open dialog
  std::vector<bool> dimFirst;  // per widget: a dim layer is drawn just before it
  std::vector<bool> dimmed;    // per widget: something drawn after it dims it
};
Layers layers(const View& view);

}  // namespace duelrun::view
