/*
 * Derives what the screen shows from state that other code writes: a card's tint, a heart's tint,
 * the coin text and price, or the clock. The components hold no copy of that state and read it
 * again on each pass, so a change needs no notification. The wait indicator alone keeps something
 * between frames, its resting position.
 */
#include "content/screen_widgets.h"

#include <cmath>
#include <cstdlib>

#include "menus/character_selection.h"

namespace duelrun::content {

std::string figureSprite(int character, bool locked) {
  return "figure:" + std::to_string(character) + (locked ? ":locked" : "");
}

void CharacterCard::follow() {
  auto* image = getComponent<engine::Image>();
  if (!image) return;
  // The comparison is exact: any tint but opaque white counts as locked, even white at half alpha.
  const bool locked = !(image->colour == engine::Colour{1, 1, 1, 1});
  image->sprite = figureSprite(character, locked);
  engine::GameObject* price = gameObject().findChild("Price");
  if (!price) return;
  price->setActive(locked);
  const auto* screen = gameObject().parent() ? gameObject().parent()->getComponent<Chr_Selection_UI>() : nullptr;
  if (auto* value = price->findChild("Value"); value && screen)
    if (auto* text = value->getComponent<engine::Text>()) text->text = std::to_string(screen->PriceOf(character));
}

void HealthHeart::follow() {
  auto* image = getComponent<engine::Image>();
  if (!image) return;
  // White gives red 1 and reads as full; black gives 0 and reads as empty.
  const bool full = image->colour.r > 0.5f;
  image->sprite = full ? "icon:heart" : "icon:heart_empty";
  if (engine::GameObject* icon = gameObject().findChild("Icon"))
    if (auto* inner = icon->getComponent<engine::Image>()) {
      inner->sprite = image->sprite;
      inner->colour = full ? kFull : kEmpty;
    }
}

void UnlockShortfall::lateUpdate() {
  auto* text = getComponent<engine::Text>();
  if (!text) return;
  const Chr_Selection_UI* screen = nullptr;
  for (engine::GameObject* o = gameObject().parent(); o && !screen; o = o->parent()) screen = o->getComponent<Chr_Selection_UI>();
  if (!screen || !screen->CoinVal) return;
  // A price of 500 with 320 coins gives 180; empty coin text parses as 0.
  const int missing = screen->CurrentReq - std::atoi(screen->CoinVal->text.c_str());
  text->text = missing > 0 ? "Not enough coins: " + std::to_string(missing) + " more needed" : "";
}

void WaitIndicator::update() {
  auto* rect = getComponent<engine::UiRect>();
  if (!rect) return;
  // The resting x is taken once, so later swings start from it and don't add up to a drift.
  if (!placed_) {
    baseX_ = rect->offset.x;
    placed_ = true;
  }
  constexpr float kTwoPi = 6.2831853f;
  const float phase = static_cast<float>(std::fmod(app().time().unscaledTime(), double{period})) / period;
  rect->offset.x = baseX_ + swing * std::sin(phase * kTwoPi);
  if (auto* image = getComponent<engine::Image>()) image->colour.a = 0.6f + 0.4f * std::cos(phase * 2 * kTwoPi);
}

}  // namespace duelrun::content
