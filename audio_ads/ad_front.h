// Advert_Handler, the ad front the rest of the game calls (one live copy, kept across
// loads, tag "AM"), and AdNetAM, which talks to the ad mediation client.
#pragma once

#include "platform/ads/ad_client.h"
#include "platform/engine/app.h"

namespace duelrun {

class AdNetAM : public engine::Component {
 public:
  static constexpr const char* kLogTag = "[AdNet] ";

  void AdNetInit();
  void CallbackFunctions();
  void ShowBanner();
  void HideBanner();
  void ShowInterstitial();
  void ShowRewardedVideo();

  void start() override { AdNetInit(); }

 private:
  ads::AdClient* client() const { return app().services().get<ads::AdClient>(); }
};

class Advert_Handler : public engine::Component {
 public:
  AdNetAM* AdNet = nullptr;
  bool NOAD = false;

  // The one live ad front of this App.
  static engine::Ref<Advert_Handler>& AHInstance(engine::App& app) { return app.classWide<Advert_Handler>(); }

  void SoloInstance();
  void StartShowingBanners();
  void HideBanners();
  void Start_Inter();
  void Start_Reward();

  void awake() override { SoloInstance(); }
  void start() override { AdNet = getComponent<AdNetAM>(); }
};

}  // namespace duelrun
