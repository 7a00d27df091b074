// Which widgets an open dialog dims, and the order they are drawn in: a small screen
// of a top bar, a card with a panel inside it, strips along the top, dialogs of the
// kinds the screens build and a banner on a canvas of its own, each case switching
// some of them on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "view/screen_layers.h"

namespace duelrun::view {
namespace {

struct Item {
  const char* name;
  const char* parent;  // "" under the canvas
  ViewRect rect;
  bool panel;
  ViewColour colour{0.1f, 0.1f, 0.2f, 0.9f};
  uint64_t canvas = 1;
};

// Widgets in draw order; a case names the optional ones it opens.
const Item kScreen[] = {
    {"TopBar", "", {0, 1740, 1080, 180}, false},
    {"Card", "", {90, 600, 900, 900}, false},
    {"CardPanel", "Card", {140, 700, 800, 600}, true},  // a panel inside a card: part of the screen
    {"Strip", "", {20, 1440, 1040, 180}, true},         // along the top edge: leaves the screen live
    {"Dialog", "", {110, 460, 860, 1000}, true},
    {"DialogText", "Dialog", {160, 1200, 760, 120}, false},
    {"Inner", "Dialog", {240, 660, 600, 600}, true},  // a dialog opened from a dialog
    {"Backdrop", "", {0, 0, 1080, 1920}, true, {0, 0, 0, 0.6f}},
    {"OnBackdrop", "Backdrop", {90, 560, 900, 800}, true},
    {"Clear", "", {0, 0, 1080, 1920}, false, {0, 0, 0, 0}},  // a see-through holder
    {"OnClear", "Clear", {90, 460, 900, 1000}, true},
    {"LateStrip", "", {20, 1440, 1040, 180}, true},  // made after the dialogs
    {"Banner", "", {0, 0, 1080, 160}, false, {0.1f, 0.1f, 0.2f, 1}, 2},
};

View screen(const std::vector<std::string>& open) {
  View v;
  uint64_t id = 1;
  std::vector<std::pair<std::string, uint64_t>> ids;
  for (const Item& item : kScreen) {
    const std::string name = item.name;
    const bool optional = name != "TopBar" && name != "Card" && name != "CardPanel" && name != "Banner";
    bool shown = !optional || std::find(open.begin(), open.end(), name) != open.end();
    uint64_t parent = 0;
    for (const auto& [n, i] : ids)
      if (n == item.parent) parent = i;
    if (*item.parent && !parent) shown = false;  // its parent is closed
    if (!shown) continue;
    WidgetView w;
    w.object = id;
    w.name = name;
    w.parent = parent;
    w.canvas = item.canvas;
    w.depth = parent ? 1 : 0;
    w.rect = item.rect;
    w.panel = item.panel;
    w.hasImage = true;
    w.imageColour = item.colour;
    v.widgets.push_back(w);
    ids.emplace_back(name, id++);
  }
  return v;
}

std::vector<std::string> drawn(const View& v, const Layers& l) {
  std::vector<std::string> out;
  for (size_t i : l.order) out.push_back(v.widgets[i].name);
  return out;
}

// The names of the flagged widgets, in the order they were made.
std::vector<std::string> pick(const View& v, const std::vector<bool>& flags) {
  std::vector<std::string> out;
  for (size_t i = 0; i < v.widgets.size(); ++i)
    if (flags[i]) out.push_back(v.widgets[i].name);
  return out;
}

TEST(ScreenLayers, AnOpenDialogDimsWhatIsBehindItOnce) {
  struct Case {
    std::vector<std::string> open;
    std::vector<std::string> dimLayerBefore, dimmed;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{"Strip"}, {}, {}},
      {{"Dialog", "DialogText"}, {"Dialog"}, {"TopBar", "Card", "CardPanel"}},
      {{"Strip", "Dialog"}, {"Dialog"}, {"TopBar", "Card", "CardPanel", "Strip"}},
      {{"Dialog", "Inner"}, {"Dialog", "Inner"}, {"TopBar", "Card", "CardPanel", "Dialog"}},
      // The backdrop is the dim; the dialog on it adds no layer of its own.
      {{"Backdrop", "OnBackdrop"}, {}, {"TopBar", "Card", "CardPanel"}},
      {{"Clear", "OnClear"}, {"OnClear"}, {"TopBar", "Card", "CardPanel", "Clear"}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& o : c.open) label += o + " ";
    SCOPED_TRACE("open: " + label);
    const View v = screen(c.open);
    const Layers l = layers(v);
    EXPECT_EQ(pick(v, l.dimFirst), c.dimLayerBefore);
    EXPECT_EQ(pick(v, l.dimmed), c.dimmed);
  }
}

TEST(ScreenLayers, ADialogIsDrawnOverTheRestOfItsCanvasButNotOverLaterCanvases) {
  struct Case {
    std::vector<std::string> open;
    std::vector<std::string> order, dimmed;
  };
  const Case cases[] = {
      {{"LateStrip"}, {"TopBar", "Card", "CardPanel", "LateStrip", "Banner"}, {}},
      {{"Dialog", "DialogText", "LateStrip"},
       {"TopBar", "Card", "CardPanel", "LateStrip", "Dialog", "DialogText", "Banner"},
       {"TopBar", "Card", "CardPanel", "LateStrip"}},
      {{"Dialog", "DialogText", "Inner", "Clear", "OnClear"},
       {"TopBar", "Card", "CardPanel", "Clear", "Dialog", "DialogText", "Inner", "OnClear", "Banner"},
       {"TopBar", "Card", "CardPanel", "Dialog", "DialogText", "Inner", "Clear"}},
  };
  for (const Case& c : cases) {
    const View v = screen(c.open);
    const Layers l = layers(v);
    EXPECT_EQ(drawn(v, l), c.order);
    EXPECT_EQ(pick(v, l.dimmed), c.dimmed);
  }
}

TEST(ScreenLayers, OnlyCentredPanelsUnderTheScreenAreDialogs) {
  const View v = screen({"Strip", "Dialog", "Inner", "Backdrop", "OnBackdrop", "Clear", "OnClear"});
  EXPECT_EQ(pick(v, layers(v).dialog), (std::vector<std::string>{"Dialog", "Inner", "OnBackdrop", "OnClear"}));
  auto named = [&](const std::string& name) {
    for (const WidgetView& w : v.widgets)
      if (w.name == name) return w;
    return WidgetView{};
  };
  // A full-screen dark see-through panel is the screen's dim, not a dialog over it.
  EXPECT_TRUE(backdrop(named("Backdrop")));
  EXPECT_FALSE(backdrop(named("Clear"))) << "a clear holder dims nothing";
  EXPECT_FALSE(backdrop(named("Dialog")));
}

}  // namespace
}  // namespace duelrun::view
