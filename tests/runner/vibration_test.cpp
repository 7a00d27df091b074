// Vibration: single vibrations follow the stored "Vibrate" switch; patterns and cancel
// ignore it.
#include <gtest/gtest.h>

#include "account/vibration.h"
#include "platform/engine/app.h"

namespace duelrun {
namespace {

// The stored text must be exactly "ON": an absent value, "OFF" and lower-case "on" all suppress
// the single vibration.
TEST(Vibration, OnlyTheSingleFormReadsTheSwitch) {
  struct Case {
    const char* stored;  // nullptr: absent
    size_t singles;
  } cases[] = {{nullptr, 0}, {"OFF", 0}, {"on", 0}, {"ON", 1}};
  for (const Case& c : cases) {
    engine::App app(engine::AppConfig{});
    if (c.stored) app.prefs().setString("Vibrate", c.stored);
    Vibration::Vibrate(app, 250);
    Vibration::Vibrate(app, {0, 100, 50}, -1);
    Vibration::Cancel(app);
    const auto& asked = app.device().vibrations();
    ASSERT_EQ(asked.size(), c.singles + 2) << (c.stored ? c.stored : "absent");
    if (c.singles) {
      EXPECT_EQ(asked[0].milliseconds, 250);
    }
    // The device lists requests in call order, so the pattern comes after zero or one single
    // vibration and the cancel right behind it: indexes 0 and 1, or 1 and 2 for "ON".
    EXPECT_EQ(asked[c.singles].kind, engine::Device::Vibration::Kind::Pattern);
    EXPECT_EQ(asked[c.singles + 1].kind, engine::Device::Vibration::Kind::Cancel);
  }
}

}  // namespace
}  // namespace duelrun
