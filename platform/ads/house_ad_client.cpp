/*
 * Shows the game's own ads as engine interface objects and imitates the loading of an ad service
 * with timers. Full-screen ads become ready only when pump() finds their load time reached, and
 * closing one starts the next load. pump() also opens a requested interstitial and hands the
 * waiting events to the listeners, so without it nothing loads and no listener hears anything. A
 * negative time means that nothing is scheduled.
 */
#include "platform/ads/house_ad_client.h"

namespace duelrun::ads {

using engine::GameObject;

void HouseAdClient::initialise() {
  // A repeated call must not restart load timers that are already running.
  if (initialised_) return;
  initialised_ = true;
  interstitialReadyAt_ = now() + kLoadSeconds;
  videoReadyAt_ = now() + kLoadSeconds;
}

void HouseAdClient::setListener(AdFormat format, Listener listener) {
  listeners_[static_cast<int>(format)] = std::move(listener);
}

GameObject& HouseAdClient::canvas() {
  if (!canvas_) {
    GameObject& c = app_.createObject("HouseAdCanvas");
    c.addComponent<engine::Canvas>().sortOrder = 100;  // above every scene's interface
    // The canvas is made on first use and kept across scene loads, so an open ad stays up when the
    // scene changes.
    app_.dontDestroyOnLoad(&c);
    canvas_ = &c;
  }
  return *canvas_;
}

void HouseAdClient::showBanner(BannerAlignment alignment, int offsetX, int offsetY) {
  if (!initialised_) {
    emit(AdFormat::Banner, {AdEventKind::Error, "not initialised"});
    return;
  }
  // A second request leaves the first banner as it is, even with another alignment, and raises no
  // event.
  if (banner_) return;
  GameObject& b = app_.createObject(kBannerName, &canvas());
  b.addComponent<engine::Panel>();
  auto& rect = b.addComponent<engine::UiRect>();
  const bool bottom = alignment == BannerAlignment::Bottom;
  rect.anchor = {0.5f, bottom ? 0.0f : 1.0f};
  rect.size = {1000, 150};
  // 75 is half the banner's height, and the sign points away from the chosen edge: an offsetY of
  // 10 gives +85 at the bottom and -85 at the top.
  rect.offset = {static_cast<float>(offsetX), (bottom ? 1.0f : -1.0f) * (75.0f + static_cast<float>(offsetY))};
  b.addComponent<engine::Image>().colour = {0.1f, 0.2f, 0.35f, 0.95f};
  GameObject& line = app_.createObject("Text", &b);
  line.addComponent<engine::UiRect>().size = {960, 120};
  auto& text = line.addComponent<engine::Text>();
  text.text = "duelrun: race a friend in real time!";
  text.colour = {1, 1, 1, 1};
  text.fontSize = 44;
  banner_ = &b;
  emit(AdFormat::Banner, {AdEventKind::Opened, {}});
}

void HouseAdClient::dismissBanner() {
  if (!banner_) return;
  app_.destroy(banner_.get());
  banner_.reset();
  emit(AdFormat::Banner, {AdEventKind::Closed, {}});
}

GameObject& HouseAdClient::fullScreen(const char* name, const std::string& headline, AdFormat format) {
  GameObject& panel = app_.createObject(name, &canvas());
  panel.addComponent<engine::Panel>();
  auto& rect = panel.addComponent<engine::UiRect>();
  rect.size = {engine::Canvas::kWidth, engine::Canvas::kHeight};
  panel.addComponent<engine::Image>().colour = {0.05f, 0.08f, 0.15f, 0.97f};
  GameObject& title = app_.createObject("Headline", &panel);
  title.addComponent<engine::UiRect>().size = {900, 300};
  auto& text = title.addComponent<engine::Text>();
  text.text = headline;
  text.colour = {1, 0.85f, 0.3f, 1};
  text.fontSize = 72;
  GameObject& close = app_.createObject("Close", &panel);
  auto& closeRect = close.addComponent<engine::UiRect>();
  closeRect.anchor = {0.5f, 0.0f};
  closeRect.offset = {0, 260};
  closeRect.size = {420, 150};
  close.addComponent<engine::Image>().colour = {0.9f, 0.9f, 0.9f, 1};
  GameObject& label = app_.createObject("Text", &close);
  label.addComponent<engine::UiRect>().size = {400, 130};
  auto& closeText = label.addComponent<engine::Text>();
  closeText.text = "Close";
  // The panel may outlive this client (another one provided in its place): then Close does nothing.
  engine::Ref<GameObject> held(&panel);
  // The button holds the client weakly so that an open panel does not keep it alive.
  close.addComponent<engine::Button>().onClick.add([client = weak_from_this(), held, format] {
    if (auto self = client.lock()) self->closed(format, held.get());
  });
  return panel;
}

// Only schedules the ad; pump() opens it after kPresentSeconds. Clearing the flag first makes a
// second request do nothing until the ad has been closed and loaded again.
void HouseAdClient::showInterstitial() {
  if (!interstitialReady_) return;
  interstitialReady_ = false;
  interstitialShowAt_ = now() + kPresentSeconds;
}

void HouseAdClient::showRewardedVideo() {
  if (!videoReady_) return;
  videoReady_ = false;
  fullScreen(kVideoName, "Watch the runners of the week!", AdFormat::RewardedVideo);
  emit(AdFormat::RewardedVideo, {AdEventKind::Opened, {}});
}

// Reward is raised before Closed, so a listener already knows of the reward when it handles the
// close. A panel that is already gone still gets its events and the next load.
void HouseAdClient::closed(AdFormat format, GameObject* panel) {
  if (panel) app_.destroy(panel);
  if (format == AdFormat::RewardedVideo) {
    emit(format, {AdEventKind::Reward, {}});
    videoReadyAt_ = now() + kLoadSeconds;
  } else {
    interstitialReadyAt_ = now() + kLoadSeconds;
  }
  emit(format, {AdEventKind::Closed, {}});
}

void HouseAdClient::pump() {
  if (interstitialShowAt_ >= 0 && now() >= interstitialShowAt_) {
    interstitialShowAt_ = -1;
    fullScreen(kInterstitialName, "Three lanes. Two runners. One winner.", AdFormat::Interstitial);
    emit(AdFormat::Interstitial, {AdEventKind::Opened, {}});
  }
  if (interstitialReadyAt_ >= 0 && now() >= interstitialReadyAt_) {
    interstitialReady_ = true;
    interstitialReadyAt_ = -1;
  }
  if (videoReadyAt_ >= 0 && now() >= videoReadyAt_) {
    videoReady_ = true;
    videoReadyAt_ = -1;
  }
  // The queue is emptied before any listener runs. A listener may show or dismiss an ad, and the
  // events this raises wait for the next pump() instead of changing the list being walked. Events
  // of a format without a listener are dropped.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& p : pending)
    if (auto& l = listeners_[static_cast<int>(p.format)]) l(p.event);
}

}  // namespace duelrun::ads

namespace duelrun::ads {

void installHouseAds(engine::App& app) {
  // The client has to be owned by a shared_ptr, because the Close buttons reach it through
  // weak_from_this().
  auto client = std::make_shared<HouseAdClient>(app);
  app.services().provide<AdClient>(client);
  app.addServicePump([raw = client.get()] { raw->pump(); });
}

}  // namespace duelrun::ads
