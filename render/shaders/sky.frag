#version 300 es
precision mediump float;

uniform vec3 uTop;
uniform vec3 uFoot;

in float vUp;
out vec4 fragColour;

void main() { fragColour = vec4(mix(uFoot, uTop, vUp), 1.0); }
