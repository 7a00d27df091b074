// A plain-data picture of one App for the window to draw and play, and the window's
// input handed back. C++17 with no engine types, so a renderer can include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/figure/pose_graph.h"

namespace duelrun::view {

struct ViewVec3 {
  float x = 0, y = 0, z = 0;
};

struct ViewColour {
  float r = 1, g = 1, b = 1, a = 1;
};

// A visible object of the scene: its Shape component placed in the world.
struct ShapeView {
  enum class Kind { Box, Capsule, Sphere, Plane };
  uint64_t object = 0;
  std::string name;
  std::string tag;
  Kind kind = Kind::Box;
  // World centre of the shape (the object's position plus its offset) and the
  // object's world axes, each scaled by the object's world scale.
  ViewVec3 centre;
  ViewVec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
  ViewVec3 size{1, 1, 1};  // box extents; capsule: x = diameter, y = height; plane: x by z
  ViewColour colour;
  std::string label;
  bool figure = false;  // a runner's body: drawn as the figure of the same object
};

// A runner, drawn as its character's figure in place of its shape.
struct FigureView {
  uint64_t object = 0;
  int character = 1;  // 1..5
  ViewVec3 position;  // the runner's feet
  ViewVec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};  // its world axes, scale included
  double time = 0;    // game time: the clock of the runner's animations
  figure::Signals signals;
  bool boosting = false;  // "BoostActive", or the boosting flag of a copy's stream
};

// A particle effect on screen. A continuous one puffs as long as it is shown; a burst
// plays once from `age` 0 to `duration`.
struct EmitterView {
  uint64_t object = 0;
  ViewVec3 position;
  ViewColour colour;
  float size = 1;
  bool burst = false;
  double age = 0;       // seconds of game time since it started
  double duration = 0;  // a burst's length
  double time = 0;      // game time, the clock of a continuous effect's puffs
};

// A fruit the runner has just touched, between the touch and its payout.
struct PickupView {
  uint64_t object = 0;
  ViewVec3 position;
  ViewColour colour;
  int value = 0;  // the bonus score it pays
};

struct CameraView {
  ViewVec3 position;
  ViewVec3 forward{0, 0, 1};
  ViewVec3 up{0, 1, 0};
  float fieldOfView = 60;  // vertical, degrees
  bool fromScene = false;  // false: the fallback that follows the runner
};

// A rectangle on the 1080 x 1920 reference canvas, origin bottom-left, y up.
struct ViewRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

// One interface object with a rectangle. An object may carry several widget
// components (an image behind a button); `kind` is the one that decides how it
// behaves, the other fields say what else is there.
struct WidgetView {
  enum class Kind { Rect, Panel, Image, Text, Button, Slider, Toggle, TextInput, ScrollView };
  uint64_t object = 0;
  std::string name;
  Kind kind = Kind::Rect;
  ViewRect rect;
  ViewRect clip{0, 0, 1080, 1920};  // the enclosing scroll views' area
  int depth = 0;                    // nesting under its canvas
  uint64_t parent = 0;              // the enclosing widget; 0 under a canvas or at the root
  uint64_t canvas = 0;              // the canvas it is drawn on; 0 for a root outside any
  bool panel = false;
  bool hasImage = false;
  ViewColour imageColour;
  // What the image shows: "" a plain area of its colour, "icon:NAME" a vector icon in
  // its colour, "figure:N" or "figure:N:locked" character N's figure.
  std::string sprite;
  float fillAmount = 1;
  bool hasText = false;
  std::string text;
  ViewColour textColour{0, 0, 0, 1};
  float fontSize = 48;  // reference pixels
  bool interactable = true;
  bool pressed = false;  // the pointer went down on it and is still held over it
  float sliderValue = 0;  // 0..1 along the slider's range
  bool toggleOn = false;
  bool focused = false;  // text input taking the keyboard
  // Decoration the view decides (view/dressing.h): the chosen one of a pair of tabs, and
  // a display-only bar (an image filled to fillAmount over its empty track).
  bool selected = false;
  bool bar = false;
  // A scroll view: how far its content reaches below its area (reference pixels), what its
  // content is drawn moved up by at its position, so 0 when all of it fits.
  float scrollRange = 0;
};

struct SoundStart {
  std::string clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  std::string group;  // "SFX" or "Music"
  uint64_t source = 0;  // 0: a one-shot nobody can stop
};

// The two runners of a race that has just ended, for its Win or Lose panel to compare.
struct RaceResultView {
  struct Runner {
    std::string name;
    int score = 0;
    int distance = 0;  // metres run along the track
    int character = 1;
    ViewColour colour;  // the character's
  };
  bool shown = false;  // the Win or Lose panel is up
  Runner mine, theirs;
};

struct View {
  int scene = -1;
  double clock = 0;  // frame clock, seconds
  std::vector<ShapeView> shapes;
  std::vector<FigureView> figures;
  std::vector<EmitterView> emitters;
  std::vector<PickupView> pickups;
  CameraView camera;
  std::vector<WidgetView> widgets;  // in draw order, back to front
  RaceResultView result;
  std::vector<SoundStart> soundsStarted;  // since the previous frame
  std::vector<uint64_t> sourcesStopped;
  std::string music;    // the theme that loops under this scene ("" none)
  float masterDb = 0;   // mixer "MV"
  float effectsDb = 0;  // mixer "SFXV"
};

// Keys the window reports; arrows make swipes, the rest reach the game as keys.
enum class WindowKey { Left, Right, Up, Down, Space, Escape, Enter, Backspace };

// What the window saw during one frame.
struct WindowInput {
  // The primary mouse button and the pointer on the reference canvas (1080 x 1920,
  // origin bottom-left, y up); a pointer outside the canvas is clamped to its edge.
  bool pointerHeld = false;
  float pointerX = 0, pointerY = 0;
  std::vector<WindowKey> keysPressed;  // went down this frame, in order
  std::vector<WindowKey> keysHeld;     // down at the end of the frame
  std::string typed;                   // UTF-8 characters typed this frame
  float wheel = 0;                     // wheel notches turned this frame, away from the user > 0
};

}  // namespace duelrun::view
