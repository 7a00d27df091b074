// Our own ad provider: house ads shown as interface panels of the App (a banner strip
// and a full-screen interstitial or video with a close button), so the front-ends
// draw them like any other panel. A new interstitial loads a moment after one closes,
// and one that is asked for goes up a while later, as a real network's does: the
// screen the game showed when it asked stays readable until then.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/ads/ad_client.h"
#include "platform/engine/app.h"

namespace duelrun::ads {

class HouseAdClient : public AdClient, public std::enable_shared_from_this<HouseAdClient> {
 public:
  // Seconds of the frame clock an ad takes to load.
  static constexpr double kLoadSeconds = 1.0;
  // Seconds of the frame clock from showInterstitial() to the panel going up.
  static constexpr double kPresentSeconds = 2.5;
  static constexpr const char* kBannerName = "HouseAdBanner";
  static constexpr const char* kInterstitialName = "HouseAdInterstitial";
  static constexpr const char* kVideoName = "HouseAdVideo";

  // Held by a shared_ptr (installHouseAds): the Close buttons of its panels hold it weakly.
  explicit HouseAdClient(engine::App& app) : app_(app) {}

  void initialise() override;
  void setListener(AdFormat format, Listener listener) override;
  void showBanner(BannerAlignment alignment, int offsetX, int offsetY) override;
  void dismissBanner() override;
  bool interstitialLoaded() const override { return interstitialReady_; }
  void showInterstitial() override;
  bool rewardedVideoLoaded() const override { return videoReady_; }
  void showRewardedVideo() override;
  void pump() override;

 private:
  struct Pending {
    AdFormat format;
    AdEvent event;
  };
  engine::GameObject& canvas();
  engine::GameObject& fullScreen(const char* name, const std::string& headline, AdFormat format);
  void closed(AdFormat format, engine::GameObject* panel);
  void emit(AdFormat format, AdEvent event) { pending_.push_back({format, std::move(event)}); }
  double now() const { return app_.time().unscaledTime(); }

  engine::App& app_;
  bool initialised_ = false;
  Listener listeners_[3];
  std::deque<Pending> pending_;
  engine::Ref<engine::GameObject> canvas_, banner_;
  bool interstitialReady_ = false, videoReady_ = false;
  double interstitialReadyAt_ = -1, videoReadyAt_ = -1;
  double interstitialShowAt_ = -1;
};

}  // namespace duelrun::ads

namespace duelrun::ads {

// Gives the App a house-ad client and pumps it every frame.
void installHouseAds(engine::App& app);

}  // namespace duelrun::ads
