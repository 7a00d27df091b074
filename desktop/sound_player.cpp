// Plays the sounds of each view through SDL2_mixer: clips synthesised at start-up,
// resampled for their pitch, at their volume through the mixer levels; a source's
// stop halts what it plays; under each scene its music loops on a channel of its own,
// through the master level. With no sound device it stays silent.
#include "desktop/sound_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "view/clip_synth.h"
#include "view/sound_levels.h"

namespace duelrun::desktop {

namespace {
constexpr int kChannels = 32;
// Channel 0 plays the music; sounds take the others (mixer group 1).
constexpr int kMusicChannel = 0;
constexpr int kSoundGroup = 1;
// Music sits under the game's sounds.
constexpr float kMusicVolume = 0.35f;
}

// Mix_QuickLoad_RAW plays from our buffer, so the buffer lives beside the chunk.
struct SoundPlayer::Chunk {
  std::vector<uint8_t> bytes;
  Mix_Chunk* chunk = nullptr;
  ~Chunk() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

SoundPlayer::SoundPlayer() {
  // SDL would turn Ctrl-C into an event nobody reads here; the window looks for it itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::cerr << "duelrun: no sound: " << SDL_GetError() << "\n";
    return;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    std::cerr << "duelrun: no sound: " << Mix_GetError() << "\n";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_QuerySpec(&rate_, &format_, &channels_);
  if (format_ != AUDIO_S16SYS && format_ != AUDIO_F32SYS) {
    std::cerr << "duelrun: no sound: the device's sample format is not supported\n";
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  open_ = true;
  Mix_AllocateChannels(kChannels);
  Mix_GroupChannels(kMusicChannel + 1, kChannels - 1, kSoundGroup);
  playing_.resize(kChannels);
  for (const std::string& name : knownClips()) clips_[name] = synthesiseClip(name, rate_);
}

SoundPlayer::~SoundPlayer() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  chunks_.clear();
  music_.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SoundPlayer::chunk(const std::string& clip, float pitch) {
  const int hundredths = std::clamp(static_cast<int>(std::lround(pitch * 100)), 10, 400);
  auto key = std::make_pair(clip, hundredths);
  if (auto it = chunks_.find(key); it != chunks_.end()) return it->second->chunk;

  auto source = clips_.find(clip);
  if (source == clips_.end()) source = clips_.emplace(clip, synthesiseClip(clip, rate_)).first;
  auto& made = chunks_[key] = encode(resample(source->second, static_cast<float>(hundredths) / 100.0f));
  return made->chunk;
}

// Turns mono samples into a chunk in the device's format; the chunk is kept until
// the player closes.
std::unique_ptr<SoundPlayer::Chunk> SoundPlayer::encode(const std::vector<float>& mono) const {
  auto c = std::make_unique<Chunk>();
  const size_t frames = mono.size(), width = format_ == AUDIO_F32SYS ? 4 : 2;
  c->bytes.resize(frames * static_cast<size_t>(channels_) * width);
  uint8_t* out = c->bytes.data();
  for (float s : mono)
    for (int ch = 0; ch < channels_; ++ch) {
      if (format_ == AUDIO_F32SYS) {
        std::memcpy(out, &s, 4);
      } else {
        const int16_t v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
        std::memcpy(out, &v, 2);
      }
      out += width;
    }
  c->chunk = Mix_QuickLoad_RAW(c->bytes.data(), static_cast<Uint32>(c->bytes.size()));
  return c;
}

void SoundPlayer::applyLevels() {
  setMusicVolume();
  for (int ch = kMusicChannel + 1; ch < kChannels; ++ch)
    if (Mix_Playing(ch)) {
      const Channel& c = playing_[static_cast<size_t>(ch)];
      Mix_Volume(ch, static_cast<int>(std::lround(soundGain(c.volume, c.group, masterDb_, effectsDb_) * MIX_MAX_VOLUME)));
    }
}

void SoundPlayer::setMusicVolume() {
  Mix_Volume(kMusicChannel, static_cast<int>(std::lround(soundGain(kMusicVolume, "Music", masterDb_, effectsDb_) * MIX_MAX_VOLUME)));
}

void SoundPlayer::playMusic(int scene) {
  const std::string theme = musicForScene(scene);
  if (theme == theme_) return;
  theme_ = theme;
  Mix_HaltChannel(kMusicChannel);
  if (theme.empty()) return;
  auto& loop = music_[theme];
  if (!loop) loop = encode(synthesiseMusic(theme, rate_));
  if (!loop->chunk) return;
  setMusicVolume();
  Mix_PlayChannel(kMusicChannel, loop->chunk, -1);
}

void SoundPlayer::play(const View& view) {
  if (!open_) return;
  auto halt = [&](uint64_t source) {
    for (int ch = 0; ch < kChannels; ++ch)
      if (playing_[static_cast<size_t>(ch)].source == source && Mix_Playing(ch)) Mix_HaltChannel(ch);
  };
  for (uint64_t source : view.sourcesStopped)
    if (source != 0) halt(source);
  if (view.masterDb != masterDb_ || view.effectsDb != effectsDb_) {
    masterDb_ = view.masterDb;
    effectsDb_ = view.effectsDb;
    applyLevels();
  }
  playMusic(view.scene);
  for (const SoundStart& s : view.soundsStarted) {
    // A source plays one clip at a time: starting it again replaces what it played.
    if (s.source != 0) halt(s.source);
    Mix_Chunk* c = chunk(s.clip, s.pitch);
    if (!c) continue;
    // The volume goes on before the start so no sample plays louder than it should.
    const int ch = Mix_GroupAvailable(kSoundGroup);
    if (ch < 0 || ch >= kChannels) continue;
    playing_[static_cast<size_t>(ch)] = {s.source, s.group, s.volume};
    Mix_Volume(ch, static_cast<int>(std::lround(soundGain(s.volume, s.group, masterDb_, effectsDb_) * MIX_MAX_VOLUME)));
    Mix_PlayChannel(ch, c, s.loop ? -1 : 0);
  }
}

}  // namespace duelrun::desktop
