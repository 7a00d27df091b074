#version 300 es
// Shapes placed by instance: a mesh built once in unit size, set in the world by each
// instance's centre, axes (scale included) and size; lit by one sun per vertex. Small
// surfaces take their haze per vertex; with CHECKER defined (big faces) the fragments
// work out the checker and the haze themselves.
precision highp float;

layout(std140) uniform Frame {
  mat4 viewProjection;
  vec4 eye;        // xyz: the camera
  vec4 sun;        // xyz: towards the sun, unit length
  vec4 haze;       // rgb: the colour far things fade to
  vec4 hazeRange;  // x: where the haze starts, y: over how far it thickens, z: at most
};

layout(location = 0) in vec3 aPosition;  // the unit mesh: a box of side 1, a sphere of radius 1
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aEnd;      // a capsule's hemisphere: -1 lower, 1 upper, 0 none
layout(location = 3) in vec4 iCentre;    // w: 0 lit, 1 lit with a checker of cells, 2 unlit
layout(location = 4) in vec3 iRight;
layout(location = 5) in vec3 iUp;
layout(location = 6) in vec3 iForward;
layout(location = 7) in vec4 iSize;      // xyz: the mesh's scale; w: a capsule's hemispheres from its centre
layout(location = 8) in vec4 iColour;

#ifdef CHECKER
out vec3 vWorld;
out vec3 vUnit;
out float vLight;
flat out vec3 vCells;
flat out vec3 vFace;
flat out vec4 vColour;
#else
out vec4 vColour;
#endif

vec3 inverseSquare(vec3 v) {
  float l = dot(v, v);
  return l > 1e-12 ? v / l : vec3(0.0);
}

void main() {
  vec3 local = aPosition * iSize.xyz + vec3(0.0, aEnd * iSize.w, 0.0);
  vec3 world = iCentre.xyz + iRight * local.x + iUp * local.y + iForward * local.z;
  gl_Position = viewProjection * vec4(world, 1.0);
#ifdef UNLIT
  vColour = iColour;
#else
  vec3 n = normalize(inverseSquare(iRight) * aNormal.x + inverseSquare(iUp) * aNormal.y +
                     inverseSquare(iForward) * aNormal.z + vec3(0.0, 1e-9, 0.0));
  float light = 0.58 + 0.42 * max(0.0, dot(n, sun.xyz));
#ifdef CHECKER
  vLight = light;
  vWorld = world;
  vUnit = aPosition;
  vFace = aNormal;
  vCells = clamp(ceil(iSize.xyz / 3.0 - 0.01), 1.0, 1024.0);
  vColour = iColour;
#else
  float thick = clamp((distance(world, eye.xyz) - hazeRange.x) / hazeRange.y, 0.0, hazeRange.z);
  vColour = vec4(mix(clamp(iColour.rgb, 0.0, 1.0) * light, haze.rgb, thick), iColour.a);
#endif
#endif
}
