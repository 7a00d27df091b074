#version 300 es
// An area of one colour (or a vertical blend), with no texture to read.
precision mediump float;

in vec2 vUv;
in vec4 vColour;
out vec4 fragColour;

void main() { fragColour = vColour; }
