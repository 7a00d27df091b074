/*
 * Passes ad requests from the game to the ad client in two steps: the front object decides whether
 * to ask, and the component beside it talks to the client. The client is looked up for each
 * request, and a missing component or client turns the request into a no-op. Ad events come back
 * through listeners that only write to the log.
 */
#include "audio_ads/ad_front.h"

namespace duelrun {

using ads::AdEvent;
using ads::AdEventKind;
using ads::AdFormat;

// ---------------------------------------------------------------- Advert_Handler

void Advert_Handler::SoloInstance() {
  // A later copy, such as one from a reloaded scene, finds the slot taken and destroys its own
  // object, leaving the first in charge.
  app().dontDestroyOnLoad(&gameObject());
  auto& instance = AHInstance(app());
  if (instance && instance.get() != this) {
    app().destroy(&gameObject());
    return;
  }
  instance = this;
}

void Advert_Handler::StartShowingBanners() {
  if (AdNet) AdNet->ShowBanner();
}

void Advert_Handler::HideBanners() {
  if (AdNet) AdNet->HideBanner();
}

void Advert_Handler::Start_Inter() {
  // One flag serves both full-screen formats, so requests alternate: the first is passed on and
  // sets it, the next of either kind is skipped and clears it. It is set even when no ad was
  // loaded to show.
  if (NOAD) {
    NOAD = false;
    return;
  }
  if (AdNet) AdNet->ShowInterstitial();
  NOAD = true;
}

void Advert_Handler::Start_Reward() {
  if (NOAD) {
    NOAD = false;
    return;
  }
  if (AdNet) AdNet->ShowRewardedVideo();
  NOAD = true;
}

// ---------------------------------------------------------------- AdNetAM

void AdNetAM::AdNetInit() {
  // Listeners are attached after the client has been initialised.
  if (auto* c = client()) c->initialise();
  CallbackFunctions();
}

namespace {

const char* kindName(AdEventKind kind) {
  switch (kind) {
    case AdEventKind::Opened: return "opened";
    case AdEventKind::Closed: return "closed";
    case AdEventKind::Reward: return "reward";
    case AdEventKind::Error: return "error";
  }
  return "?";
}

// The second line each listener writes for an event kind; empty for none.
struct ListenerTexts {
  const char* delegate;
  const char* opened;
  const char* closed;
  const char* reward;
  const char* errorPrefix;
};
constexpr ListenerTexts kBanner{"BannerdDelegate:", "Banner ad has been shown.", "Banner ad has been closed.", "",
                                "Banner ad error, "};
constexpr ListenerTexts kInterstitial{"InterstitialAdDelegate:", "Interstital ad has been shown.",
                                      "Interstital ad has been closed.", "", "Interstital ad error, "};
constexpr ListenerTexts kRewarded{"RewardVideoDelegate:", "Reward video ad has shown successful.",
                                  "Reward video ad has been closed.",
                                  "Reward video ad reward, give rewards to the player.", "Reward video ad error, "};

}  // namespace

void AdNetAM::CallbackFunctions() {
  ads::AdClient* c = client();
  if (!c) return;
  engine::App* a = &app();
  for (auto [format, texts] : {std::pair{AdFormat::Banner, &kBanner}, std::pair{AdFormat::Interstitial, &kInterstitial},
                               std::pair{AdFormat::RewardedVideo, &kRewarded}}) {
    // The closure outlives this loop, so it holds the App pointer and a pointer to one of the
    // namespace-level text tables, not a loop variable.
    c->setListener(format, [a, texts = texts](const AdEvent& e) {
      a->log().debug(kLogTag, texts->delegate, " ", kindName(e.kind), " ", e.error);
      std::string second;
      switch (e.kind) {
        case AdEventKind::Opened: second = texts->opened; break;
        case AdEventKind::Closed: second = texts->closed; break;
        case AdEventKind::Reward: second = texts->reward; break;
        // Only errors build their second line from the event; a banner error "x" gives "Banner ad
        // error, x".
        case AdEventKind::Error: second = std::string(texts->errorPrefix) + e.error; break;
      }
      if (!second.empty()) a->log().debug(kLogTag, second);
    });
  }
}

void AdNetAM::ShowBanner() {
  if (auto* c = client()) c->showBanner(ads::BannerAlignment::Bottom, 10, 10);
}

void AdNetAM::HideBanner() {
  if (auto* c = client()) c->dismissBanner();
}

void AdNetAM::ShowInterstitial() {
  // An ad that is not loaded yet is skipped, not queued.
  if (auto* c = client(); c && c->interstitialLoaded()) c->showInterstitial();
}

void AdNetAM::ShowRewardedVideo() {
  if (auto* c = client(); c && c->rewardedVideoLoaded()) c->showRewardedVideo();
}

}  // namespace duelrun
