#version 300 es
// The sky behind the world: the phone screen's whole area at the far plane, so it fills
// only what nothing in front covers, blue at the top fading to the haze at the foot.
precision highp float;

layout(location = 0) in vec2 aCorner;  // -1..1 across the screen's area

out float vUp;      // 0 at the foot, 1 at the top
out float vAcross;  // 0 at the left, 1 at the right

void main() {
  vUp = aCorner.y * 0.5 + 0.5;
  vAcross = aCorner.x * 0.5 + 0.5;
  gl_Position = vec4(aCorner, 1.0, 1.0);
}
