// The ad mediation client the game's ad front talks to: banners, interstitials and
// rewarded videos, with listener events delivered from pump() on the main loop.
#pragma once

#include <functional>
#include <string>

namespace duelrun::ads {

enum class AdFormat { Banner, Interstitial, RewardedVideo };
enum class AdEventKind { Opened, Closed, Reward, Error };

struct AdEvent {
  AdEventKind kind = AdEventKind::Opened;
  std::string error;  // set for Error
};

enum class BannerAlignment { Bottom, Top };

class AdClient {
 public:
  using Listener = std::function<void(const AdEvent&)>;
  virtual ~AdClient() = default;

  virtual void initialise() = 0;
  // One listener per format; a later call replaces the earlier one.
  virtual void setListener(AdFormat format, Listener listener) = 0;
  virtual void showBanner(BannerAlignment alignment, int offsetX, int offsetY) = 0;
  virtual void dismissBanner() = 0;
  virtual bool interstitialLoaded() const = 0;
  virtual void showInterstitial() = 0;
  virtual bool rewardedVideoLoaded() const = 0;
  virtual void showRewardedVideo() = 0;
  // Delivers pending events and advances loading.
  virtual void pump() = 0;
};

}  // namespace duelrun::ads
