/*
 * Merges an object's baked light maps into the scene's list, then points its renderers and lights
 * at the result. Each map is matched by its colour texture, which gives a table from the object's
 * own map numbers to positions in the merged list. The same work runs on creation and after each
 * scene load, and maps already listed are reused.
 */
#include "audio_ads/baked_lighting.h"

namespace duelrun {

void Lightning_Bundle::Init() {
  if (m_RendererInfo.empty()) return;
  engine::Lighting& lighting = app().lighting();
  const std::vector<engine::LightmapData> existing = lighting.lightmaps;
  std::vector<engine::LightmapData> added;
  std::vector<int> offsetIndex(m_Lightmaps.size(), 0);
  // Direction and mask lists are used only when they pair up one to one with the colour maps.
  const bool withDirections = m_LightmapsDir.size() == m_Lightmaps.size();
  const bool withMasks = m_ShadowMasks.size() == m_Lightmaps.size();
  for (size_t i = 0; i < m_Lightmaps.size(); ++i) {
    bool found = false;
    for (size_t j = 0; j < existing.size(); ++j)
      if (existing[j].colour == m_Lightmaps[i]) {
        offsetIndex[i] = static_cast<int>(j);  // the last match wins
        found = true;
      }
    if (found) continue;
    engine::LightmapData entry;
    entry.colour = m_Lightmaps[i];
    if (withDirections) entry.directional = m_LightmapsDir[i];
    if (withMasks) entry.shadowMask = m_ShadowMasks[i];
    // New maps go after the existing ones: with 3 in the scene, the second one added gets index 4.
    offsetIndex[i] = static_cast<int>(existing.size() + added.size());
    added.push_back(entry);
  }
  std::vector<engine::LightmapData> merged = existing;
  merged.insert(merged.end(), added.begin(), added.end());
  // The list is replaced before any renderer is given an index into it.
  lighting.lightmaps = std::move(merged);

  bool directional = withDirections;
  for (const auto& dir : m_LightmapsDir)
    if (!dir) directional = false;
  // The mode applies to the whole scene; one empty direction texture is enough to make it
  // non-directional.
  lighting.mode = directional ? engine::LightmapsMode::CombinedDirectional : engine::LightmapsMode::NonDirectional;

  ApplyRendererInfo(m_RendererInfo, offsetIndex, m_LightInfo);
}

void Lightning_Bundle::ApplyRendererInfo(const std::vector<RendererInfo>& infos,
                                         const std::vector<int>& lightmapOffsetIndex,
                                         const std::vector<LightInfo>& lightsInfo) {
  for (const RendererInfo& info : infos) {
    engine::Renderer* renderer = info.renderer.get();
    if (!renderer) continue;
    // An index outside the table, such as -1, leaves the renderer's current index alone.
    if (info.lightmapIndex >= 0 && static_cast<size_t>(info.lightmapIndex) < lightmapOffsetIndex.size())
      renderer->lightmapIndex = lightmapOffsetIndex[static_cast<size_t>(info.lightmapIndex)];
    renderer->lightmapScaleOffset = info.lightmapOffsetScale;
    for (auto& material : renderer->sharedMaterials) {
      if (!material || !material->shader) continue;
      // Shaders are looked up again by name; when none is found the material keeps its own.
      if (const engine::Shader* again = app().lighting().findShader(material->shader->name)) material->shader = again;
    }
  }
  for (const LightInfo& info : lightsInfo) {
    engine::Light* light = info.light.get();
    if (!light) continue;
    light->bakingOutput = {0, 0, info.lightmapBaketype, info.mixedLightingMode, true};
  }
}

void Lightning_Bundle::OnSceneLoaded(int /*buildIndex*/) { Init(); }

void Lightning_Bundle::onEnable() {
  app().scenes().onLoaded(*this, [this](int index) { OnSceneLoaded(index); });
}

void Lightning_Bundle::onDisable() {
  // Matches the subscription made in onEnable, so a disabled object no longer reacts to scene
  // loads.
  app().scenes().unsubscribe(this);
}

}  // namespace duelrun
