#version 300 es
// Camera-facing squares and streaks, already in the world: a colour each, no light.
precision highp float;

layout(std140) uniform Frame {
  mat4 viewProjection;
  vec4 eye;
  vec4 sun;
  vec4 haze;
  vec4 hazeRange;
};

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;

out vec4 vColour;

void main() {
  vColour = aColour;
  gl_Position = viewProjection * vec4(aPosition, 1.0);
}
