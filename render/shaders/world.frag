#version 300 es
// A shape's colour; with CHECKER defined, worked out here: its light, the checker of big
// faces (it shows speed and the lanes) and the haze that thickens with distance.
precision highp float;

layout(std140) uniform Frame {
  mat4 viewProjection;
  vec4 eye;
  vec4 sun;
  vec4 haze;
  vec4 hazeRange;
};

#ifdef CHECKER
in vec3 vWorld;
in vec3 vUnit;
in float vLight;
flat in vec3 vCells;
flat in vec3 vFace;
flat in vec4 vColour;
#else
in vec4 vColour;
#endif

out vec4 fragColour;

void main() {
#ifdef CHECKER
  float shade = 1.0;
  vec3 a = abs(vFace);
  vec2 at = a.x > 0.5 ? vUnit.yz : (a.y > 0.5 ? vUnit.xz : vUnit.xy);
  vec2 cells = a.x > 0.5 ? vCells.yz : (a.y > 0.5 ? vCells.xz : vCells.xy);
  float count = cells.x * cells.y;
  if (count > 1.0 && count <= 4096.0) {
    vec2 cell = min(floor((at + 0.5) * cells), cells - 1.0);
    if (mod(cell.x + cell.y, 2.0) > 0.5) shade = 0.93;
  }
  vec3 lit = clamp(vColour.rgb, 0.0, 1.0) * vLight * shade;
  float thick = clamp((distance(vWorld, eye.xyz) - hazeRange.x) / hazeRange.y, 0.0, hazeRange.z);
  fragColour = vec4(mix(lit, haze.rgb, thick), vColour.a);
#else
  fragColour = vColour;
#endif
}
