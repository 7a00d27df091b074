/*
 * Waits in a coroutine for the movie's end callback, then sets finished at the end of that frame.
 */
#include "audio_ads/intro_video.h"

#include <memory>

namespace duelrun {

engine::Routine Intro_Src::streamVideo(std::string video) {
  // Shared ownership keeps the flag valid if the callback outlives the routine.
  auto ended = std::make_shared<bool>(false);
  app().playFullScreenMovie(video, [ended] { *ended = true; });
  engine::WaitUntil untilEnded([ended] { return *ended; });
  if (!*ended) co_await untilEnded;
  co_await engine::EndOfFrame();
  finished = true;
  app().log().debug("intro movie ", video, " finished");
}

}  // namespace duelrun
