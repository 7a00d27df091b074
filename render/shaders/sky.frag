#version 300 es
precision mediump float;

uniform vec3 uTop;
uniform vec3 uFoot;

in float vUp;
in float vAcross;
out vec4 fragColour;

// The sun high on the right: a warm core and its glow over the gradient (the screen's
// area is 9 wide to 16 high).
const vec2 kSun = vec2(0.8, 0.93);
const float kCore = 0.032, kGlow = 0.13;

void main() {
  vec3 sky = mix(uFoot, uTop, vUp);
  float d = length(vec2((vAcross - kSun.x) * 0.5625, vUp - kSun.y));
  float glow = 1.0 - smoothstep(kCore, kGlow, d);
  sky = mix(sky, vec3(1.0, 0.95, 0.8), 0.55 * glow * glow);
  sky = mix(sky, vec3(1.0, 0.98, 0.9), 1.0 - smoothstep(kCore - 0.004, kCore, d));
  fragColour = vec4(sky, 1.0);
}
