// The window's command line: what a good one sets, and a clear message naming the
// option for every bad one.
#include <gtest/gtest.h>

#include "desktop/options.h"

namespace duelrun::desktop {
namespace {

// Passes argument lists to parseOptions and checks either the Options it returns or the UsageError
// it throws. Accepted lists are compared field by field, including the defaults left when an
// option is absent. The later tests run tables of independent rows, one parse per row, covering
// the renderer choice, how server and port combine, and the refusals.
TEST(Options, ReadsEveryOption) {
  const Options o = parseOptions({"--screenshot", "out.png", "--after", "1.5", "--script", "s.txt", "--data", "/tmp/d",
                                  "--profile", "second_1", "--scene", "2", "--seed", "9", "--size", "720x1280"});
  EXPECT_EQ(o.screenshot, "out.png");
  // after is dereferenced, which is valid only because --after is in the list.
  EXPECT_DOUBLE_EQ(*o.after, 1.5);
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.data, "/tmp/d");
  EXPECT_EQ(o.profile, "second_1");
  EXPECT_EQ(o.scene, 2);
  EXPECT_EQ(o.seed, 9u);
  EXPECT_EQ(o.width, 720);
  EXPECT_EQ(o.height, 1280);
  // Without --after-shown the list is empty; given twice, as below, the option appends in order
  // instead of replacing the first name.
  EXPECT_TRUE(o.afterShown.empty());
  EXPECT_EQ(parseOptions({"--screenshot", "a.png", "--after", "1", "--after-shown", "WinPanel", "--after-shown", "LosePanel"})
                .afterShown,
            (std::vector<std::string>{"WinPanel", "LosePanel"}));
  EXPECT_TRUE(parseOptions({"--help"}).help);
  EXPECT_TRUE(parseOptions({"--version"}).version);
  // -1 stands for no scene asked for. It cannot be typed, since --scene -1 is among the refused
  // cases below.
  EXPECT_EQ(parseOptions({}).scene, -1);
}

TEST(Options, RendererIsChosenUnlessForced) {
  struct Case {
    std::vector<std::string> args;
    Renderer renderer;
  };
  // Repeating the same renderer option is accepted; only naming both is refused, as the last test
  // checks.
  const std::vector<Case> cases = {
      {{}, Renderer::Automatic},
      {{"--opengl"}, Renderer::OpenGL},
      {{"--software"}, Renderer::Software},
      {{"--software", "--software"}, Renderer::Software},
      {{"--opengl", "--screenshot", "a.png", "--after", "1"}, Renderer::OpenGL},
      {{"--software", "--screenshot", "a.png", "--after", "1"}, Renderer::Software},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOptions(c.args).renderer, c.renderer) << ::testing::PrintToString(c.args);
}

TEST(Options, ServerAndBackendPort) {
  struct Case {
    std::vector<std::string> args;
    std::string server;
    int port;
  };
  // A port written in --server wins over --backend-port even when the latter comes afterwards:
  // 9000 stays, not 7000. Without a port there, --backend-port applies, and failing that 17840.
  // Port 0 is accepted only while no server is named.
  const std::vector<Case> cases = {
      {{}, "", 17840},
      {{"--backend-port", "0"}, "", 0},
      {{"--server", "example.org"}, "example.org", 17840},
      {{"--server", "example.org:9000"}, "example.org", 9000},
      {{"--backend-port", "7000", "--server", "10.0.0.2"}, "10.0.0.2", 7000},
      {{"--server", "10.0.0.2:9000", "--backend-port", "7000"}, "10.0.0.2", 9000},
  };
  for (const Case& c : cases) {
    const Options o = parseOptions(c.args);
    EXPECT_EQ(o.server, c.server);
    EXPECT_EQ(o.backendPort, c.port);
  }
}

TEST(Options, BadOnesNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    // The option the message must contain, which need not be the first argument: --screenshot
    // alone has to mention the --after it lacks.
    std::string mentions;
  };
  // The values sit at the edges of what is accepted: 65536 is one past the largest 16-bit port,
  // and nan is refused although number parsers commonly read it. When both renderers are given,
  // the message names the second one.
  const std::vector<Case> cases = {
      {{"--fly"}, "--fly"},
      {{"--screenshot", "a.png"}, "--after"},
      {{"--after", "2"}, "--screenshot"},
      {{"--screenshot", "a.png", "--after", "0"}, "--after"},
      {{"--screenshot", "a.png", "--after", "soon"}, "--after"},
      {{"--screenshot", "a.png", "--after", "nan"}, "--after"},
      {{"--after-shown", "WinPanel"}, "--after-shown"},
      {{"--screenshot", "a.png", "--after", "1", "--after-shown", ""}, "--after-shown"},
      {{"--scene", "-1"}, "--scene"},
      {{"--scene", "two"}, "--scene"},
      {{"--profile", "../other"}, "--profile"},
      {{"--profile", ""}, "--profile"},
      {{"--size", "100"}, "--size"},
      {{"--size", "10x10"}, "--size"},
      {{"--seed", "-3"}, "--seed"},
      {{"--data"}, "--data"},
      {{"--server", ":80"}, "--server"},
      {{"--server", "host:0"}, "--server"},
      {{"--server", "host:http"}, "--server"},
      {{"--server", "host", "--backend-port", "0"}, "--server"},
      {{"--backend-port", "65536"}, "--backend-port"},
      {{"--backend-port", "-1"}, "--backend-port"},
      {{"--opengl", "--software"}, "--software"},
      {{"--software", "--opengl"}, "--opengl"},
  };
  for (const Case& c : cases) {
    // Each row needs at least one argument, because its first one labels the failure.
    SCOPED_TRACE(c.args[0]);
    try {
      parseOptions(c.args);
      // Reached only when parseOptions returned, meaning that the bad list was taken.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Only the option's name is looked for, so the rest of the message can be reworded freely.
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace duelrun::desktop
