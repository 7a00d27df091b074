#version 300 es
// The flat layers over the world (the sky, labels, the interface, text) in window
// pixels, origin top-left.
precision highp float;

uniform vec2 uScreen;  // the window's size in pixels

layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;

out vec2 vUv;
out vec4 vColour;

void main() {
  vUv = aUv;
  vColour = aColour;
  gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
