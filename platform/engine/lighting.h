// Baked lighting as renderers see it: the scene's list of light maps (colour,
// directional and shadow-mask textures) and its mode, renderers with a light-map index
// and scale-offset and shared materials, lights with their baking output, and shaders
// found again by name.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"

namespace duelrun::engine {

struct Texture {
  std::string name;
};
using TextureRef = std::shared_ptr<const Texture>;

struct LightmapData {
  TextureRef colour, directional, shadowMask;
};

enum class LightmapsMode { NonDirectional, CombinedDirectional };

struct Shader {
  std::string name;
};

struct Material {
  const Shader* shader = nullptr;
};

// The App's light maps and the shaders it knows by name.
class Lighting {
 public:
  std::vector<LightmapData> lightmaps;
  LightmapsMode mode = LightmapsMode::NonDirectional;

  const Shader* addShader(const std::string& name) {
    auto& slot = shaders_[name];
    if (!slot) slot = std::make_unique<Shader>(Shader{name});
    return slot.get();
  }
  const Shader* findShader(const std::string& name) const {
    auto it = shaders_.find(name);
    return it == shaders_.end() ? nullptr : it->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<Shader>> shaders_;
};

class Renderer : public Component {
 public:
  int lightmapIndex = -1;
  std::array<float, 4> lightmapScaleOffset{1, 1, 0, 0};  // scale x, scale y, offset x, offset y
  std::vector<std::shared_ptr<Material>> sharedMaterials;
};

class Light : public Component {
 public:
  struct BakingOutput {
    int probeOcclusionLightIndex = -1;
    int occlusionMaskChannel = -1;
    int lightmapBakeType = 0;
    int mixedLightingMode = 0;
    bool isBaked = false;
  };
  BakingOutput bakingOutput;
};

}  // namespace duelrun::engine
