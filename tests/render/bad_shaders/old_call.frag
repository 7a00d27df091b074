#version 300 es
precision mediump float;
uniform sampler2D uTexture;
out vec4 fragColour;
void main() { fragColour = texture2D(uTexture, vec2(0.5)); }
