// The page's pointer events as the frames see them: at most one press or release a frame.
#include "web/pointer_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duelrun::webapp {
namespace {

using K = PointerEvent::Kind;

// The frames a queue hands out for events pushed all at once: "held@x" or "up@x" each.
std::vector<std::string> frames(const std::vector<PointerEvent>& events, int count) {
  // The whole burst is queued before the first take, as when several events arrive between two
  // frames. Asking for more frames than there are presses and releases shows that the last state
  // is repeated.
  PointerQueue q;
  for (const PointerEvent& e : events) q.push(e);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const PointerFrame f = q.take();
    // The cast drops the fraction, so a held frame at x 10.0 reads "held@10" and whole runs of
    // frames compare as plain strings.
    out.push_back(std::string(f.held ? "held@" : "up@") + std::to_string(static_cast<int>(f.x)));
  }
  return out;
}

TEST(PointerQueue, PressesAndReleasesBetweenFramesEachGetAFrame) {
  struct Case {
    const char* name;
    std::vector<PointerEvent> events;
    std::vector<std::string> expected;
  };
  // In the swipe, the press at 10 and the moves to 50 and 90 share one frame, "held@90", while the
  // release at 95 has to wait for the next.
  const Case cases[] = {
      {"a tap between two frames", {{K::Down, 10, 0}, {K::Up, 10, 0}}, {"held@10", "up@10", "up@10"}},
      {"a double tap between two frames",
       {{K::Down, 10, 0}, {K::Up, 11, 0}, {K::Down, 12, 0}, {K::Up, 13, 0}},
       {"held@10", "up@11", "held@12", "up@13"}},
      {"a swipe between two frames: the moves go with the press",
       {{K::Down, 10, 0}, {K::Move, 50, 0}, {K::Move, 90, 0}, {K::Up, 95, 0}},
       {"held@90", "up@95", "up@95"}},
      {"moves of a held pointer end at the last one", {{K::Down, 10, 0}}, {"held@10", "held@10"}},
      {"hovering moves the pointer without a press", {{K::Move, 5, 0}, {K::Move, 7, 0}}, {"up@7", "up@7"}},
      {"a release with no press changes nothing", {{K::Up, 3, 0}, {K::Down, 4, 0}}, {"held@4", "held@4"}},
  };
  // The length of the expected list also sets how many frames are taken.
  for (const Case& c : cases) EXPECT_EQ(frames(c.events, static_cast<int>(c.expected.size())), c.expected) << c.name;
}

TEST(PointerQueue, EventsOfLaterFramesWaitBehindTheOnesTaken) {
  PointerQueue q;
  q.push({K::Down, 1, 1});
  EXPECT_TRUE(q.take().held);
  q.push({K::Move, 2, 2});
  q.push({K::Up, 3, 3});
  q.push({K::Down, 4, 4});
  // This take uses up both the move to 2 and the release at 3, then stops before the press at 4,
  // which stays queued.
  PointerFrame f = q.take();
  EXPECT_FALSE(f.held);
  EXPECT_EQ(f.x, 3);
  EXPECT_FALSE(q.empty());
  f = q.take();
  EXPECT_TRUE(f.held);
  EXPECT_EQ(f.y, 4);
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace duelrun::webapp
