// The window's command line: what a good one sets, and a clear message naming the
// option for every bad one.
#include <gtest/gtest.h>

#include "desktop/options.h"

namespace duelrun::desktop {
namespace {

TEST(Options, ReadsEveryOption) {
  const Options o = parseOptions({"--screenshot", "out.png", "--after", "1.5", "--script", "s.txt", "--data", "/tmp/d",
                                  "--profile", "second_1", "--scene", "2", "--seed", "9", "--size", "720x1280"});
  EXPECT_EQ(o.screenshot, "out.png");
  EXPECT_DOUBLE_EQ(*o.after, 1.5);
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.data, "/tmp/d");
  EXPECT_EQ(o.profile, "second_1");
  EXPECT_EQ(o.scene, 2);
  EXPECT_EQ(o.seed, 9u);
  EXPECT_EQ(o.width, 720);
  EXPECT_EQ(o.height, 1280);
  EXPECT_TRUE(parseOptions({"--help"}).help);
  EXPECT_TRUE(parseOptions({"--opengl"}).opengl);
  EXPECT_EQ(parseOptions({}).scene, -1);
}

TEST(Options, BadOnesNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {{"--fly"}, "--fly"},
      {{"--screenshot", "a.png"}, "--after"},
      {{"--after", "2"}, "--screenshot"},
      {{"--screenshot", "a.png", "--after", "0"}, "--after"},
      {{"--screenshot", "a.png", "--after", "soon"}, "--after"},
      {{"--screenshot", "a.png", "--after", "nan"}, "--after"},
      {{"--scene", "-1"}, "--scene"},
      {{"--scene", "two"}, "--scene"},
      {{"--profile", "../other"}, "--profile"},
      {{"--profile", ""}, "--profile"},
      {{"--size", "100"}, "--size"},
      {{"--size", "10x10"}, "--size"},
      {{"--seed", "-3"}, "--seed"},
      {{"--data"}, "--data"},
      {{"--opengl", "--screenshot", "a.png", "--after", "1"}, "--opengl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    try {
      parseOptions(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace duelrun::desktop
