#version 300 es
// A texel (white for plain areas, coverage in alpha for glyphs and icons) in the
// quad's colour.
precision mediump float;

uniform sampler2D uTexture;

in vec2 vUv;
in vec4 vColour;
out vec4 fragColour;

void main() { fragColour = texture(uTexture, vUv) * vColour; }
