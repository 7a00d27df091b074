/*
 * Plays a view's music and sound effects through OpenAL, from buffers filled with synthesised
 * samples. When a constructor gets a context, it hands over to start, which makes one looping
 * music source and a fixed pool of voices and prepares the known clips. After that, play takes one
 * view at a time and handles stops, level changes, music and new sounds in that order. Without a
 * context, play does nothing and render returns silence.
 */
#include "sound/sound_player.h"

#include <AL/al.h>
#include <AL/alc.h>
// OpenAL Soft's extensions (rendering into memory); a browser's OpenAL has none of them.
#if __has_include(<AL/alext.h>)
#include <AL/alext.h>
#endif

#include <algorithm>
#include <cmath>
#include <iostream>

#include "view/clip_synth.h"
#include "view/sound_levels.h"

namespace duelrun::sound {

namespace {

constexpr int kVoices = 31;  // besides the music's own source

ALCdevice* device(void* d) { return static_cast<ALCdevice*>(d); }
ALCcontext* context(void* c) { return static_cast<ALCcontext*>(c); }

}  // namespace

SoundPlayer::SoundPlayer() {
  device_ = alcOpenDevice(nullptr);
  if (!device_) {
    std::cerr << "duelrun: no sound: no OpenAL output device\n";
    return;
  }
  context_ = alcCreateContext(device(device_), nullptr);
  // A context that cannot be made current is given up along with its device. Both members go back
  // to null, since the other methods test context_ to learn whether there is sound.
  if (!context_ || !alcMakeContextCurrent(context(context_))) {
    std::cerr << "duelrun: no sound: OpenAL has no context on its device\n";
    if (context_) alcDestroyContext(context(context_));
    context_ = nullptr;
    alcCloseDevice(device(device_));
    device_ = nullptr;
    return;
  }
  // Clips are synthesised at the device's own rate. 44100 stands in when the query leaves no
  // positive value.
  ALCint rate = 44100;
  alcGetIntegerv(device(device_), ALC_FREQUENCY, 1, &rate);
  start(rate > 0 ? rate : 44100);
}

SoundPlayer::SoundPlayer(Loopback, int rate) {
#if defined(ALC_SOFT_loopback) && defined(ALC_SOFT_output_limiter) && defined(ALC_SOFT_HRTF)
  // Looked up at run time, because having the extension's header does not mean that the running
  // library offers the function.
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  if (!open) return;
  device_ = open(nullptr);
  if (!device_) return;
  // Pairs of attribute and value, closed by 0. The limiter and HRTF are switched off so that
  // neither alters the rendered mix.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY,
                               rate, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, ALC_HRTF_SOFT, ALC_FALSE, 0};
  context_ = alcCreateContext(device(device_), attributes);
  if (!context_ || !alcMakeContextCurrent(context(context_))) {
    if (context_) alcDestroyContext(context(context_));
    context_ = nullptr;
    alcCloseDevice(device(device_));
    device_ = nullptr;
    return;
  }
  start(rate);
#else
  (void)rate;
#endif
}

std::unique_ptr<SoundPlayer> SoundPlayer::loopback(int rate) {
  std::unique_ptr<SoundPlayer> p(new SoundPlayer(Loopback{}, rate));
  if (!p->available()) return nullptr;
  return p;
}

void SoundPlayer::start(int rate) {
  rate_ = rate;
  alDistanceModel(AL_NONE);
  auto source = [] {
    ALuint s = 0;
    alGenSources(1, &s);
    // Every sound plays where the listener is: no panning, no distance.
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0, 0, 0);
    return s;
  };
  music_ = source();
  alSourcei(music_, AL_LOOPING, AL_TRUE);
  for (int i = 0; i < kVoices; ++i) voices_.push_back({source(), 0, "", 0});
  // Known clips are made ahead, so their first play does not wait for synthesis. Other names are
  // filled in by buffer on first use.
  for (const std::string& name : view::knownClips()) buffer(name);
}

SoundPlayer::~SoundPlayer() {
  if (!context_) return;
  alcMakeContextCurrent(context(context_));
  // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached to
  // a source.
  alSourceStop(music_);
  alDeleteSources(1, &music_);
  for (const Voice& v : voices_) {
    alSourceStop(v.source);
    alDeleteSources(1, &v.source);
  }
  for (auto* buffers : {&buffers_, &musicLoops_})
    for (const auto& [name, b] : *buffers) alDeleteBuffers(1, &b);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context(context_));
  alcCloseDevice(device(device_));
}

ALuint SoundPlayer::makeBuffer(const std::vector<float>& mono) const {
  std::vector<int16_t> samples(mono.size());
  // Clamping comes before scaling, as a louder sample would not fit 16 bits: 1.5 becomes 1.0 and
  // then 32767.
  for (size_t i = 0; i < mono.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32767));
  ALuint b = 0;
  alGenBuffers(1, &b);
  alBufferData(b, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(int16_t)), rate_);
  return b;
}

ALuint SoundPlayer::buffer(const std::string& clip) {
  if (const auto it = buffers_.find(clip); it != buffers_.end()) return it->second;
  return buffers_[clip] = makeBuffer(view::synthesiseClip(clip, rate_));
}

bool SoundPlayer::hasBuffer(const std::string& clip) const {
  const auto it = buffers_.find(clip);
  return it != buffers_.end() && alIsBuffer(it->second);
}

float SoundPlayer::gain(float volume, const std::string& group) const {
  // Only the exact group "Music" follows the music mute; every other group counts as an effect.
  const bool music = group == "Music";
  if (music ? muteMusic_ : muteEffects_) return 0;
  return view::soundGain(volume, group, masterDb_, effectsDb_) * (music ? kMusicGain : kEffectsGain);
}

void SoundPlayer::applyLevels() {
  alSourcef(music_, AL_GAIN, gain(1, "Music"));
  for (const Voice& v : voices_) alSourcef(v.source, AL_GAIN, gain(v.volume, v.group));
}

void SoundPlayer::mute(bool music, bool effects) {
  muteMusic_ = music;
  muteEffects_ = effects;
  // The flags are kept even without a context. Muted sounds run on at gain 0, so unmuting brings
  // them back partway through instead of restarting them.
  if (context_) applyLevels();
}

void SoundPlayer::playMusic(const std::string& theme) {
  // play calls this for each view, so an unchanged theme must return here or the music would
  // restart each time. theme_ is also set for a theme that yields no samples, which keeps it from
  // being synthesised again on the next view.
  if (theme == theme_) return;
  theme_ = theme;
  alSourceStop(music_);
  alSourcei(music_, AL_BUFFER, 0);
  if (theme.empty()) return;
  auto it = musicLoops_.find(theme);
  if (it == musicLoops_.end()) {
    const std::vector<float> loop = view::synthesiseMusic(theme, rate_);
    if (loop.empty()) return;
    it = musicLoops_.emplace(theme, makeBuffer(loop)).first;
  }
  alSourcei(music_, AL_BUFFER, static_cast<ALint>(it->second));
  alSourcef(music_, AL_GAIN, gain(1, "Music"));
  alSourcePlay(music_);
}

void SoundPlayer::play(const view::View& view) {
  if (!context_) return;
  alcMakeContextCurrent(context(context_));
  auto halt = [&](uint64_t owner) {
    for (Voice& v : voices_)
      if (v.owner == owner) {
        alSourceStop(v.source);
        v.owner = 0;
      }
  };
  // Owner 0 means that no source holds the voice, so halt(0) would stop all unowned sounds at
  // once. Stops come before starts, so a source named in both lists ends up playing its new clip.
  for (uint64_t s : view.sourcesStopped)
    if (s != 0) halt(s);
  if (view.masterDb != masterDb_ || view.effectsDb != effectsDb_) {
    masterDb_ = view.masterDb;
    effectsDb_ = view.effectsDb;
    applyLevels();
  }
  playMusic(view.music);
  for (const view::SoundStart& s : view.soundsStarted) {
    // A source plays one clip at a time: starting it again replaces what it played.
    if (s.source != 0) halt(s.source);
    // Takes the first voice that is not playing, whether unused or finished. When all 31 are busy
    // the new sound is dropped, and those already playing go on.
    Voice* free = nullptr;
    for (Voice& v : voices_) {
      ALint state = AL_STOPPED;
      alGetSourcei(v.source, AL_SOURCE_STATE, &state);
      if (state != AL_PLAYING) {
        free = &v;
        break;
      }
    }
    if (!free) continue;
    free->owner = s.source;
    free->group = s.group;
    free->volume = s.volume;
    alSourcei(free->source, AL_BUFFER, static_cast<ALint>(buffer(s.clip)));
    // OpenAL accepts only a positive pitch, so 0 is raised to 0.1.
    alSourcef(free->source, AL_PITCH, std::clamp(s.pitch, 0.1f, 4.0f));
    alSourcei(free->source, AL_LOOPING, s.loop ? AL_TRUE : AL_FALSE);
    // The gain goes on before the start so no sample plays louder than it should.
    alSourcef(free->source, AL_GAIN, gain(s.volume, s.group));
    alSourcePlay(free->source);
  }
}

std::vector<float> SoundPlayer::render(int frames) {
  // Two floats per frame, left and right: 480 frames give 960 values. They start at zero, so the
  // result is silence of the asked length when nothing can be rendered, and a negative count gives
  // an empty vector.
  std::vector<float> out(static_cast<size_t>(std::max(0, frames)) * 2);
#ifdef ALC_SOFT_loopback
  auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(device(device_), "alcRenderSamplesSOFT"));
  if (!context_ || !renderSamples || frames <= 0) return out;
  alcMakeContextCurrent(context(context_));
  renderSamples(device(device_), out.data(), frames);
#endif
  return out;
}

}  // namespace duelrun::sound
