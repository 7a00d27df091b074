// duelrun in a browser: one phone on the page's canvas. The page (web/page/) fetches the
// faces, keeps the phone's files in its storage and hosts the text field; this side runs
// the App on requestAnimationFrame, feeds it the page's touches, mouse and keys as the
// window feeds its mouse, draws its view and hands the device's requests (clipboard,
// share sheet, store page, quit) back to the page.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "account/account_manager.h"
#include "content/content.h"
#include "runner/level_manager.h"
#include "runner/runner_controller.h"
#include "view/app_view.h"
#include "view/canvas_layout.h"
#include "view/input_mapper.h"
#include "render/font.h"
#include "render/renderer.h"
#include "sound/sound_player.h"
#include "game/scene_index.h"
#include "platform/engine/app.h"
#include "platform/engine/ui.h"
#include "web/fetch_backend_client.h"
#include "wiring/backend_services.h"
#include "web/fetch_web_client.h"
#include "web/phone_files.h"
#include "web/pointer_queue.h"

namespace {

using namespace duelrun;

// The page's side, in web/page/page_library.js.
extern "C" {
char* page_font(int bold, int* size);
void page_text_field(int shown, double x, double y, double w, double h, const char* text, int focused, int limit);
void page_copy(const char* text);
void page_share(const char* title, const char* text);
void page_open(const char* url);
}

// A face's bytes as the page fetched them.
std::vector<uint8_t> fontBytes(int bold) {
  int size = 0;
  char* bytes = page_font(bold, &size);
  std::vector<uint8_t> out(bytes, bytes + (bytes ? size : 0));
  std::free(bytes);
  return out;
}

constexpr const char* kPhoneDir = "/phone";

struct WebPhone {
  // The files first: the App reads its device id and preferences as it starts.
  explicit WebPhone(uint64_t seed) : files(kPhoneDir), app(config(seed)) { files.store(); }
  static engine::AppConfig config(uint64_t seed) {
    engine::AppConfig c;
    c.seed = seed;
    c.dataDir = kPhoneDir;
    c.label = "browser";
    return c;
  }
  webapp::PhoneFiles files;
  engine::App app;
  view::InputMapper mapper;
  view::View view;
  std::unique_ptr<render::FontFace> regular, bold;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<sound::SoundPlayer> sound;  // opened in the first touch's end or click
  webapp::PointerQueue pointer;
  std::vector<view::WindowKey> keysPressed;
  std::vector<view::WindowKey> keysHeld;
  std::optional<std::string> fieldValue;  // the page's text field changed to this
  bool paused = false;
  bool stopped = false;  // another tab took the game over
  double startMs = -1;
  int64_t frames = 0;
  std::size_t sharedSeen = 0, urlsSeen = 0;
  std::string clipboardSeen;
  view::CanvasLayout layout;  // of the last frame, canvas pixels
  // Milliseconds of the last frames' own work (the game's frame and its drawing), for benchmarks.
  static constexpr int kWorkFrames = 120;
  std::array<double, kWorkFrames> workMs{};
};

WebPhone* phone = nullptr;

view::CanvasLayout currentLayout(int& width, int& height) {
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#game", &cssW, &cssH);
  const double ratio = emscripten_get_device_pixel_ratio();
  width = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
  height = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
  int haveW = 0, haveH = 0;
  emscripten_get_canvas_element_size("#game", &haveW, &haveH);
  if (haveW != width || haveH != height) emscripten_set_canvas_element_size("#game", width, height);
  return view::CanvasLayout::fit(width, height);
}

// The visible text input, if any, shown as the page's field at its place on the screen.
void syncTextField(const view::CanvasLayout& layout) {
  const double ratio = emscripten_get_device_pixel_ratio();
  for (const view::WidgetView& w : phone->view.widgets) {
    if (w.kind != view::WidgetView::Kind::TextInput || !w.interactable) continue;
    const double x = layout.toWindowX(w.rect.x) / ratio, y = layout.toWindowY(w.rect.y + w.rect.h) / ratio;
    const double width = w.rect.w * layout.scale() / ratio, height = w.rect.h * layout.scale() / ratio;
    int limit = 0;
    if (engine::GameObject* o = [&]() -> engine::GameObject* {
          for (const auto& obj : phone->app.objects())
            if (obj->id() == w.object) return obj.get();
          return nullptr;
        }())
      if (auto* input = o->getComponent<engine::TextInput>()) limit = input->characterLimit;
    page_text_field(1, x, y, width, height, w.text.c_str(), w.focused ? 1 : 0, limit);
    return;
  }
  page_text_field(0, 0, 0, 0, 0, "", 0, 0);
}

engine::TextInput* focusedInput() {
  for (const auto& o : phone->app.objects())
    if (!o->destroyPending() && o->activeInHierarchy())
      if (auto* input = o->getComponent<engine::TextInput>(); input && input->focused) return input;
  return nullptr;
}

// The device's requests of the frame go to the page.
void deviceRequests() {
  engine::Device& d = phone->app.device();
  if (d.clipboard != phone->clipboardSeen) {
    phone->clipboardSeen = d.clipboard;
    page_copy(d.clipboard.c_str());
  }
  for (; phone->sharedSeen < d.shared.size(); ++phone->sharedSeen)
    page_share(d.shared[phone->sharedSeen].title.c_str(), d.shared[phone->sharedSeen].text.c_str());
  for (; phone->urlsSeen < d.openedUrls.size(); ++phone->urlsSeen) page_open(d.openedUrls[phone->urlsSeen].c_str());
  if (d.quitRequested) {
    // A page cannot close itself: the game goes back to its title.
    d.quitRequested = false;
    phone->app.scenes().loadNow(kBootScene);
  }
}

EM_BOOL frame(double timeMs, void*) {
  if (!phone || phone->stopped) return EM_FALSE;
  if (phone->startMs < 0) phone->startMs = timeMs;
  int width = 0, height = 0;
  const view::CanvasLayout layout = currentLayout(width, height);
  phone->layout = layout;
  const webapp::PointerFrame p = phone->pointer.take();
  view::WindowInput input;
  input.pointerHeld = p.held;
  layout.toCanvas(static_cast<int>(p.x), static_cast<int>(p.y), input.pointerX, input.pointerY);
  input.keysPressed = std::move(phone->keysPressed);
  phone->keysPressed.clear();
  input.keysHeld = phone->keysHeld;
  if (phone->fieldValue) {
    if (engine::TextInput* editing = focusedInput()) editing->setText(*phone->fieldValue);
    phone->fieldValue.reset();
  }
  const double workStart = emscripten_get_now();
  engine::InputFrame in = phone->mapper.map(phone->app, input, phone->view.widgets);
  const int64_t clock = static_cast<int64_t>((timeMs - phone->startMs) * 1000.0);
  phone->app.frame(clock, in);
  phone->view = view::buildView(phone->app, phone->mapper.pressedWidget());
  phone->renderer->draw(phone->view, width, height);
  if (phone->sound) phone->sound->play(phone->view);
  phone->workMs[static_cast<size_t>(phone->frames % WebPhone::kWorkFrames)] = emscripten_get_now() - workStart;
  syncTextField(layout);
  deviceRequests();
  if (++phone->frames % 30 == 0) phone->files.store();
  return EM_TRUE;
}

void pushPointer(webapp::PointerEvent::Kind kind, double cssX, double cssY) {
  const double ratio = emscripten_get_device_pixel_ratio();
  phone->pointer.push({kind, static_cast<float>(cssX * ratio), static_cast<float>(cssY * ratio)});
}

// Only the first finger on the screen is the pointer, as a phone reports its first touch
// as the mouse.
long primaryTouch = -1;

// A page may start sound only inside a touch's end or a click (iOS wants exactly there): the
// first one opens the sound device.
void startSound() {
  if (!phone->sound) phone->sound = std::make_unique<sound::SoundPlayer>();
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void*) {
  if (type == EMSCRIPTEN_EVENT_TOUCHEND) startSound();
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART && primaryTouch < 0) {
      primaryTouch = t.identifier;
      pushPointer(webapp::PointerEvent::Kind::Down, t.targetX, t.targetY);
    } else if (t.identifier == primaryTouch) {
      if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        pushPointer(webapp::PointerEvent::Kind::Move, t.targetX, t.targetY);
      } else if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
        pushPointer(webapp::PointerEvent::Kind::Up, t.targetX, t.targetY);
        primaryTouch = -1;
      }
    }
  }
  return EM_TRUE;  // no scrolling, zooming or mouse events made up from the touch
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void*) {
  if (e->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return EM_FALSE;
  const auto kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? webapp::PointerEvent::Kind::Down
                    : type == EMSCRIPTEN_EVENT_MOUSEUP ? webapp::PointerEvent::Kind::Up
                                                       : webapp::PointerEvent::Kind::Move;
  if (type == EMSCRIPTEN_EVENT_MOUSEUP) startSound();
  pushPointer(kind, e->targetX, e->targetY);
  return EM_TRUE;
}

std::optional<view::WindowKey> windowKey(const char* code) {
  const std::string c = code;
  using K = view::WindowKey;
  if (c == "ArrowLeft") return K::Left;
  if (c == "ArrowRight") return K::Right;
  if (c == "ArrowUp") return K::Up;
  if (c == "ArrowDown") return K::Down;
  if (c == "Space") return K::Space;
  if (c == "Escape") return K::Escape;
  if (c == "Enter" || c == "NumpadEnter") return K::Enter;
  return std::nullopt;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  const auto key = windowKey(e->code);
  if (!key) return EM_FALSE;
  auto& held = phone->keysHeld;
  if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
    if (!e->repeat) phone->keysPressed.push_back(*key);
    if (std::find(held.begin(), held.end(), *key) == held.end()) held.push_back(*key);
  } else {
    held.erase(std::remove(held.begin(), held.end(), *key), held.end());
  }
  return EM_TRUE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  // The frame loop has already stopped when the page is hidden: the App hears it here.
  const bool hidden = e->hidden != 0;
  if (hidden == phone->paused) return EM_TRUE;
  phone->paused = hidden;
  phone->app.setPaused(hidden);
  if (hidden) phone->files.store();
  return EM_TRUE;
}

}  // namespace

extern "C" {

// The page's text field holds `text` now.
EMSCRIPTEN_KEEPALIVE void web_field_input(const char* text) {
  if (phone) phone->fieldValue = text;
}

// The page's text field took (1) or lost (0) the keyboard.
EMSCRIPTEN_KEEPALIVE void web_field_focus(int focused) {
  if (!phone) return;
  if (focused) {
    // The text input under the field is the one the player touched.
    for (const view::WidgetView& w : phone->view.widgets)
      if (w.kind == view::WidgetView::Kind::TextInput && w.interactable)
        for (const auto& o : phone->app.objects())
          if (o->id() == w.object)
            if (auto* input = o->getComponent<engine::TextInput>()) {
              input->focused = true;
              phone->app.device().keyboardOpen = true;
              return;
            }
  }
}

// Enter in the page's text field.
EMSCRIPTEN_KEEPALIVE void web_field_submit(const char* text) {
  if (!phone) return;
  phone->fieldValue = text;
  phone->keysPressed.push_back(view::WindowKey::Enter);
}

// Another tab of the same browser profile took the game over: this one stops for good.
EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (!phone) return;
  phone->files.store();
  phone->stopped = true;
}

// The phone as the page's tests read it: scene, the visible panels and texts, the run.
EMSCRIPTEN_KEEPALIVE const char* web_state() {
  static std::string out;
  nlohmann::json s;
  if (!phone) return "{}";
  s["scene"] = phone->view.scene;
  s["clock"] = phone->view.clock;
  s["device_id"] = phone->app.device().uniqueId();
  s["paused"] = phone->paused;
  s["stopped"] = phone->stopped;
  s["frames"] = phone->frames;
  const int64_t counted = std::min<int64_t>(phone->frames, WebPhone::kWorkFrames);
  double work = 0;
  for (int64_t i = 0; i < counted; ++i) work += phone->workMs[static_cast<size_t>(i)];
  s["frame_work_ms"] = counted ? work / static_cast<double>(counted) : 0.0;
  const view::CanvasLayout& l = phone->layout;
  s["layout"] = {{"left", l.left}, {"top", l.top}, {"width", l.width}, {"height", l.height},
                 {"ratio", emscripten_get_device_pixel_ratio()}};
  if (Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(phone->app).get()) {
    s["player_name"] = vnm->Player_Name;
    s["coins"] = vnm->Coins;
  }
  if (engine::GameObject* holder = phone->app.findWithTag("LevelManager"))
    if (LM* level = holder->getComponent<LM>()) s["run"] = {{"score", level->ScoreVar + level->BonasScore}};
  if (engine::GameObject* player = phone->app.findWithTag("Player"))
    if (TPC* tpc = player->getComponent<TPC>()) {
      const engine::Vec3 at = player->transform().position();
      s["player"] = {{"x", at.x}, {"y", at.y}, {"z", at.z}, {"hits", tpc->hits}, {"stamina", tpc->CurrentStamina},
                     {"boosting", tpc->BoostActive}};
    }
  s["tags"] = nlohmann::json::object();
  for (const char* tag : {"NameEditor", "PNMUI"}) s["tags"][tag] = phone->app.tagDeclared(tag) && phone->app.findWithTag(tag) != nullptr;
  nlohmann::json widgets = nlohmann::json::array();
  for (const view::WidgetView& w : phone->view.widgets) {
    if (w.kind == view::WidgetView::Kind::Rect) continue;
    nlohmann::json j{{"name", w.name}, {"text", w.text}, {"panel", w.panel}, {"interactable", w.interactable}};
    j["rect"] = {w.rect.x, w.rect.y, w.rect.w, w.rect.h};
    if (w.kind == view::WidgetView::Kind::Button) j["button"] = true;
    widgets.push_back(std::move(j));
  }
  s["widgets"] = std::move(widgets);
  nlohmann::json shapes = nlohmann::json::array();
  for (const view::ShapeView& sh : phone->view.shapes)
    if (!sh.tag.empty() && sh.tag != "Untagged") shapes.push_back({{"tag", sh.tag}, {"name", sh.name}, {"x", sh.centre.x}, {"y", sh.centre.y}, {"z", sh.centre.z}});
  s["shapes"] = std::move(shapes);
  s["figures"] = nlohmann::json::array();
  for (const view::FigureView& f : phone->view.figures)
    s["figures"].push_back({{"x", f.position.x}, {"y", f.position.y}, {"z", f.position.z}, {"boosting", f.boosting},
                            {"on_ground", f.signals.onGround}, {"slide", f.signals.slide}});
  out = s.dump();
  return out.c_str();
}

}  // extern "C"

int main() {
  const uint64_t seed = static_cast<uint64_t>(emscripten_random() * 4294967296.0) ^
                        (static_cast<uint64_t>(emscripten_get_now() * 1000.0) << 20);
  phone = new WebPhone(seed);

  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  attrs.alpha = EM_FALSE;
  attrs.antialias = EM_TRUE;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = emscripten_webgl_create_context("#game", &attrs);
  if (gl <= 0) {
    emscripten_log(EM_LOG_ERROR, "duelrun: this browser offers no WebGL 2");
    return 1;
  }
  emscripten_webgl_make_context_current(gl);
  try {
    phone->regular = std::make_unique<render::FontFace>(std::vector<std::vector<uint8_t>>{fontBytes(0)}, "DejaVuSans");
    phone->bold = std::make_unique<render::FontFace>(std::vector<std::vector<uint8_t>>{fontBytes(1)}, "DejaVuSans-Bold");
    phone->renderer = std::make_unique<render::Renderer>(*phone->regular, *phone->bold);
  } catch (const std::exception& e) {
    emscripten_log(EM_LOG_ERROR, "duelrun: %s", e.what());
    return 1;
  }

  engine::App& app = phone->app;
  content::install(app);
  // The page's own origin serves the back-end; its health endpoint is the connectivity probe.
  wiring::provideBackend(app, std::make_shared<webapp::FetchBackendClient>());
  web::WebSettings probes;
  probes.probe_url = "/health";
  wiring::provideWeb(app, std::make_shared<webapp::FetchWebClient>(), probes);
  app.scenes().loadNow(kBootScene);
  phone->view = view::buildView(app);

  emscripten_set_touchstart_callback("#game", nullptr, EM_FALSE, onTouch);
  emscripten_set_touchmove_callback("#game", nullptr, EM_FALSE, onTouch);
  emscripten_set_touchend_callback("#game", nullptr, EM_FALSE, onTouch);
  emscripten_set_touchcancel_callback("#game", nullptr, EM_FALSE, onTouch);
  emscripten_set_mousedown_callback("#game", nullptr, EM_FALSE, onMouse);
  emscripten_set_mousemove_callback("#game", nullptr, EM_FALSE, onMouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onMouse);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibility);
  emscripten_request_animation_frame_loop(frame, nullptr);
  return 0;
}
