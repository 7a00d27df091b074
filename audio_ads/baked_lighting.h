// Lightning_Bundle carries an object's baked lighting and re-applies it when the object
// is created and after every scene load, merging its light maps into the scene's list.
#pragma once

#include <array>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class Lightning_Bundle : public engine::Component {
 public:
  struct RendererInfo {
    engine::Ref<engine::Renderer> renderer;
    int lightmapIndex = 0;
    std::array<float, 4> lightmapOffsetScale{1, 1, 0, 0};
  };
  struct LightInfo {
    engine::Ref<engine::Light> light;
    int lightmapBaketype = 0;
    int mixedLightingMode = 0;
  };

  std::vector<RendererInfo> m_RendererInfo;
  std::vector<engine::TextureRef> m_Lightmaps;
  std::vector<engine::TextureRef> m_LightmapsDir;
  std::vector<engine::TextureRef> m_ShadowMasks;
  std::vector<LightInfo> m_LightInfo;

  void Init();
  void ApplyRendererInfo(const std::vector<RendererInfo>& infos, const std::vector<int>& lightmapOffsetIndex,
                         const std::vector<LightInfo>& lightsInfo);
  void OnSceneLoaded(int buildIndex);

  void awake() override { Init(); }
  void onEnable() override;
  void onDisable() override;
};

}  // namespace duelrun
