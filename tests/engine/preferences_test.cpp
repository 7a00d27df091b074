// The persistent key-value store: defaults, persistence across Apps, and what a
// damaged file or a leftover temporary file does to the next start.
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

AppConfig onDisk(const std::filesystem::path& dir) { return AppConfig{.seed = 1, .dataDir = dir, .label = "phone0"}; }

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Saves a store with a few keys and returns the file's path.
std::filesystem::path saveGoodStore(const std::filesystem::path& dir) {
  App app{onDisk(dir)};
  app.prefs().setInt("HighScore", 120);
  app.prefs().setFloat("MV", -12.5f);
  app.prefs().setString("Sound", "ON");
  app.frame(0);
  return app.prefs().file();
}

struct ReadCase {
  const char* name;
  std::function<void(Preferences&)> set;
  int asInt;
  float asFloat;
  std::string asString;
};

class PreferencesRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PreferencesRead, AbsentKeysAndKeysOfAnotherTypeReadAsDefaults) {
  const ReadCase& c = GetParam();
  App app{AppConfig{}};
  if (c.set) c.set(app.prefs());
  EXPECT_EQ(app.prefs().getInt("k"), c.asInt);
  EXPECT_EQ(app.prefs().getFloat("k"), c.asFloat);
  EXPECT_EQ(app.prefs().getString("k"), c.asString);
}

INSTANTIATE_TEST_SUITE_P(
    Types, PreferencesRead,
    ::testing::Values(ReadCase{"absent", nullptr, 0, 0.0f, ""},
                      ReadCase{"int", [](Preferences& p) { p.setInt("k", -5); }, -5, 0.0f, ""},
                      ReadCase{"float", [](Preferences& p) { p.setFloat("k", 0.25f); }, 0, 0.25f, ""},
                      ReadCase{"string", [](Preferences& p) { p.setString("k", "ON"); }, 0, 0.0f, "ON"},
                      ReadCase{"int_replaced_by_string",
                               [](Preferences& p) {
                                 p.setInt("k", 3);
                                 p.setString("k", "7");
                               },
                               0, 0.0f, "7"}),
    CaseName());

TEST(PreferencesPersistence, ValuesAreSavedAtTheEndOfTheFrameAndReadByTheNextApp) {
  ScratchDir dir;
  App first{onDisk(dir.path())};
  first.prefs().setInt("HighScore", 120);
  first.prefs().setFloat("MV", 0.1f);
  first.prefs().setString("Name", "Ana \"quoted\" \u00e9");
  EXPECT_EQ(App{onDisk(dir.path())}.prefs().getInt("HighScore"), 0) << "nothing is written before the frame ends";

  first.frame(0);
  App second{onDisk(dir.path())};
  EXPECT_EQ(second.prefs().getInt("HighScore"), 120);
  EXPECT_EQ(second.prefs().getFloat("MV"), 0.1f);
  EXPECT_EQ(second.prefs().getString("Name"), "Ana \"quoted\" \u00e9");
  EXPECT_EQ(second.log().errorCount(), 0);
}

struct DamageCase {
  const char* name;
  // Turns the good file's contents into the damaged ones.
  std::function<std::string(const std::string& good)> damage;
};

class PreferencesDamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PreferencesDamagedFile, StartsEmptyLogsOnceAndKeepsTheFileAside) {
  ScratchDir dir;
  const std::filesystem::path file = saveGoodStore(dir.path());
  const std::string bad = GetParam().damage(readFile(file));
  writeFile(file, bad);
  std::filesystem::path aside = file;
  aside += ".corrupt";

  {
    App app{onDisk(dir.path())};
    EXPECT_EQ(app.log().errorCount(), 1);
    EXPECT_FALSE(app.prefs().hasKey("HighScore"));
    EXPECT_EQ(app.prefs().getInt("HighScore"), 0);
    EXPECT_EQ(app.prefs().getString("Sound"), "");
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(readFile(aside), bad);

    app.prefs().setInt("HighScore", 7);
    app.frame(0);
  }
  App next{onDisk(dir.path())};
  EXPECT_EQ(next.log().errorCount(), 0);
  EXPECT_EQ(next.prefs().getInt("HighScore"), 7);
  EXPECT_EQ(readFile(aside), bad);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PreferencesDamagedFile,
    ::testing::Values(DamageCase{"truncated", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
                      DamageCase{"empty", [](const std::string&) { return std::string(); }},
                      DamageCase{"garbled",
                                 [](const std::string& g) {
                                   std::string s = g;
                                   for (size_t i = 0; i < s.size(); i += 3) s[i] = static_cast<char>(s[i] ^ 0x5a);
                                   return s;
                                 }},
                      DamageCase{"binary_zeros", [](const std::string& g) { return std::string(g.size(), '\0'); }},
                      DamageCase{"other_version",
                                 [](const std::string&) { return std::string(R"({"version":2,"entries":{}})"); }},
                      DamageCase{"entry_of_unknown_type",
                                 [](const std::string&) {
                                   return std::string(R"({"version":1,"entries":{"HighScore":{"int":"120"}}})");
                                 }},
                      DamageCase{"not_an_object", [](const std::string&) { return std::string("[1,2,3]"); }}),
    CaseName());

struct LeftoverCase {
  const char* name;
  std::string tmpContents;
};

class PreferencesLeftoverTemp : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(PreferencesLeftoverTemp, NeverReplacesGoodContents) {
  ScratchDir dir;
  const std::filesystem::path file = saveGoodStore(dir.path());
  std::filesystem::path temp = file;
  temp += ".tmp";
  writeFile(temp, GetParam().tmpContents);

  {
    App app{onDisk(dir.path())};
    EXPECT_EQ(app.log().errorCount(), 0);
    EXPECT_EQ(app.prefs().getInt("HighScore"), 120);
    EXPECT_EQ(app.prefs().getString("Sound"), "ON");
    app.prefs().setInt("HighScore", 130);
    app.frame(0);
  }
  App next{onDisk(dir.path())};
  EXPECT_EQ(next.prefs().getInt("HighScore"), 130);
  EXPECT_EQ(next.prefs().getFloat("MV"), -12.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, PreferencesLeftoverTemp,
    ::testing::Values(LeftoverCase{"half_written", R"({"version":1,"entries":{"HighScore":{"i)"},
                      LeftoverCase{"complete_but_never_renamed", R"({"version":1,"entries":{"HighScore":{"int":1}}})"}),
    CaseName());

}  // namespace
}  // namespace duelrun::engine::testing
