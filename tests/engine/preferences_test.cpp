// The persistent key-value store: defaults, persistence across Apps, and what a
// damaged file (what of it is kept) or a leftover temporary file does to the next start.
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <variant>
#include <vector>

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// Apps built over the same directory share one store file, so opening another App on `dir` plays
// the part of the next start of the program.
AppConfig onDisk(const std::filesystem::path& dir) { return AppConfig{.seed = 1, .dataDir = dir, .label = "phone0"}; }

// Reads raw bytes, so contents can be compared exactly. A missing file gives the same empty result
// as an empty one, so a test that must tell them apart checks first that the file exists.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode keeps zero bytes and line breaks as given, and truncation leaves nothing of a longer
// old file behind. The stream closes at the end of the function, so an App opened next sees all of
// the data.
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

// The one key "k" is read through all three getters after `set` has run. A null `set` leaves the
// key unwritten, and the three results are then the defaults: 0, 0.0 and no text.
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
                                 // The second write replaces the type as well as the value: getInt
                                 // then gives 0, neither the old 3 nor a 7 parsed from the text.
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
  // The first App is still alive here, so it was the frame that saved the values and not the end
  // of the App.
  App second{onDisk(dir.path())};
  EXPECT_EQ(second.prefs().getInt("HighScore"), 120);
  // Compared without tolerance: 0.1f has no exact binary form, so the text in the file must carry
  // enough digits to give the very same float back.
  EXPECT_EQ(second.prefs().getFloat("MV"), 0.1f);
  EXPECT_EQ(second.prefs().getString("Name"), "Ana \"quoted\" \u00e9");
  EXPECT_EQ(second.log().errorCount(), 0);
}

// A phone's settings as a player leaves them; every damaged file below is made from this
// store's file.
struct Setting {
  const char* key;
  // The held type chooses the setSetting or getSetting overload, and so the type under which the
  // key is stored.
  std::variant<int, float, std::string> value;
};
// The list is in the order in which the entries stand in the saved file. The cut cases rely on it:
// a cut inside the third key is expected to keep the first two, MV and SFXV.
const std::vector<Setting> kSettings = {
    {"MV", -20.5f}, {"SFXV", -7.25f}, {"Starting_Tutorial", 1}, {"Vibrate", std::string("OFF")}};

void setSetting(Preferences& p, const char* key, int v) { p.setInt(key, v); }
void setSetting(Preferences& p, const char* key, float v) { p.setFloat(key, v); }
void setSetting(Preferences& p, const char* key, const std::string& v) { p.setString(key, v); }
// The last argument lends just its type to pick the overload; its value is not used. This lets one
// generic lambda read back whichever type a setting holds.
int getSetting(const Preferences& p, const char* key, int) { return p.getInt(key); }
float getSetting(const Preferences& p, const char* key, float) { return p.getFloat(key); }
std::string getSetting(const Preferences& p, const char* key, const std::string&) { return p.getString(key); }

std::filesystem::path saveSettings(const std::filesystem::path& dir) {
  App app{onDisk(dir)};
  for (const Setting& s : kSettings) {
    std::visit([&](const auto& v) { setSetting(app.prefs(), s.key, v); }, s.value);
  }
  app.frame(0);
  return app.prefs().file();
}

// Checks that exactly the settings named in `kept` are there, with their own values.
void expectKept(const Preferences& prefs, const std::set<std::string>& kept) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.key);
    // Presence is checked both ways, so a key that should be gone but is still there fails too. A
    // failed ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(prefs.hasKey(s.key), kept.count(s.key) == 1);
    if (!prefs.hasKey(s.key)) continue;
    std::visit([&](const auto& v) { EXPECT_EQ(getSetting(prefs, s.key, v), v); }, s.value);
  }
}

// Replaces the entry of `key` in a saved file by `entry` (a JSON value).
std::string withEntry(const std::string& good, const std::string& key, const std::string& entry) {
  // Entries are flat objects, so the first '}' after the key's '{' closes its entry. The key must
  // be present in `good`. The new text is pasted in as it is, so it may run on into a further key,
  // as the bad_int_entry case does.
  const size_t at = good.find("\"" + key + "\"");
  const size_t from = good.find('{', at);
  const size_t to = good.find('}', from) + 1;
  return good.substr(0, from) + entry + good.substr(to);
}

// Cuts a saved file just after `mark`, the first one after `from` when that is given.
std::string cutAfter(const std::string& good, const std::string& mark, const std::string& from = "") {
  // With mark "}," and from "-7.25" the search passes over the end of MV's entry and stops behind
  // SFXV's, so two whole entries remain.
  const size_t at = good.find(mark, good.find(from));
  return good.substr(0, at + mark.size());
}

// These names must match the keys of kSettings; a setting added there needs its name here too.
const std::set<std::string> kAll = {"MV", "SFXV", "Starting_Tutorial", "Vibrate"};

std::set<std::string> allBut(const std::string& key) {
  std::set<std::string> s = kAll;
  s.erase(key);
  return s;
}

struct DamageCase {
  const char* name;
  // Turns the good file's contents into the damaged ones.
  std::function<std::string(const std::string& good)> damage;
  std::set<std::string> kept;
};

class PreferencesDamagedFile : public ::testing::TestWithParam<DamageCase> {};

// Two starts are played: the first meets the damaged file, keeps what it can and saves it again;
// the second must find a whole file with the same settings and no error.
TEST_P(PreferencesDamagedFile, KeepsWhatCanBeReadLogsOnceAndKeepsTheFileAside) {
  const DamageCase& c = GetParam();
  ScratchDir dir;
  const std::filesystem::path file = saveSettings(dir.path());
  const std::string bad = c.damage(readFile(file));
  // Guards the case itself: if the damage function changed nothing, the checks below would run on
  // a good file.
  ASSERT_NE(bad, readFile(file));
  writeFile(file, bad);
  std::filesystem::path aside = file;
  aside += ".corrupt";

  {
    App app{onDisk(dir.path())};
    EXPECT_EQ(app.log().errorCount(), 1);
    expectKept(app.prefs(), c.kept);
    EXPECT_FALSE(app.prefs().hasKey("LastLevel"));
    // Needed before the comparison: in the "empty" case a missing file would read as equal to the
    // damaged contents.
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(readFile(aside), bad);

    app.prefs().setInt("HighScore", 7);
    app.frame(0);
  }
  App next{onDisk(dir.path())};
  EXPECT_EQ(next.log().errorCount(), 0);
  expectKept(next.prefs(), c.kept);
  EXPECT_EQ(next.prefs().getInt("HighScore"), 7);
  EXPECT_EQ(readFile(aside), bad);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PreferencesDamagedFile,
    ::testing::Values(
        // One entry that cannot be read goes alone.
        DamageCase{"bad_int_entry",
                   [](const std::string& g) {
                     // Vibrate is written back whole and an unreadable LastLevel is added behind
                     // it, so all four settings survive, while the test's check for LastLevel
                     // shows that the bad entry was dropped.
                     return withEntry(g, "Vibrate", R"({"string":"OFF"},"LastLevel":{"int":"x3"})");
                   },
                   kAll},
        DamageCase{"bad_float_entry", [](const std::string& g) { return withEntry(g, "MV", R"({"float":"loud"})"); },
                   allBut("MV")},
        DamageCase{"bad_string_entry",
                   [](const std::string& g) { return withEntry(g, "Vibrate", R"({"string":false})"); },
                   allBut("Vibrate")},
        DamageCase{"entry_of_unknown_type",
                   [](const std::string& g) { return withEntry(g, "Starting_Tutorial", R"({"bool":true})"); },
                   allBut("Starting_Tutorial")},
        DamageCase{"int_with_a_fraction",
                   [](const std::string& g) { return withEntry(g, "Starting_Tutorial", R"({"int":1.5})"); },
                   allBut("Starting_Tutorial")},
        // 2^32 + 1 would wrap to 1, the value the tutorial flag had.
        DamageCase{"int_out_of_range",
                   [](const std::string& g) { return withEntry(g, "Starting_Tutorial", R"({"int":4294967297})"); },
                   allBut("Starting_Tutorial")},
        DamageCase{"float_out_of_range",
                   [](const std::string& g) { return withEntry(g, "SFXV", R"({"float":1e300})"); },
                   allBut("SFXV")},
        DamageCase{"bare_value", [](const std::string& g) { return withEntry(g, "SFXV", "-7.25"); },
                   allBut("SFXV")},
        DamageCase{"two_types_at_once",
                   [](const std::string& g) { return withEntry(g, "Vibrate", R"({"string":"OFF","int":0})"); },
                   allBut("Vibrate")},
        // A file cut short keeps the entries closed before the cut.
        DamageCase{"truncated", [](const std::string& g) { return g.substr(0, g.size() / 2); }, {"MV"}},
        // The cut leaves "-7" of "-7.25": a number that reads, but not the stored one.
        DamageCase{"cut_inside_a_number", [](const std::string& g) { return cutAfter(g, "-7"); }, {"MV"}},
        DamageCase{"cut_between_entries",
                   [](const std::string& g) { return cutAfter(g, "},", "-7.25"); },
                   {"MV", "SFXV"}},
        DamageCase{"cut_inside_a_key", [](const std::string& g) { return cutAfter(g, "\"Starting_Tut"); },
                   {"MV", "SFXV"}},
        DamageCase{"cut_before_the_entries", [](const std::string& g) { return cutAfter(g, "\"entr"); }, {}},
        DamageCase{"garbage_after_a_whole_file", [](const std::string& g) { return g + "}]x"; }, kAll},
        // Nothing in these can be read: the store starts empty.
        DamageCase{"empty", [](const std::string&) { return std::string(); }, {}},
        DamageCase{"garbled",
                   [](const std::string& g) {
                     std::string s = g;
                     // Starting at byte 0 matters: an opening '{' (0x7b) becomes '!' (0x21), so
                     // not even the start of the text can be read as an object.
                     for (size_t i = 0; i < s.size(); i += 3) s[i] = static_cast<char>(s[i] ^ 0x5a);
                     return s;
                   },
                   {}},
        DamageCase{"binary_zeros", [](const std::string& g) { return std::string(g.size(), '\0'); }, {}},
        DamageCase{"binary_garbage",
                   [](const std::string&) { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe{", 18); }, {}},
        DamageCase{"other_version",
                   [](const std::string&) {
                     // The entry would be readable as it stands; the version alone makes the store
                     // start empty.
                     return std::string(R"({"version":2,"entries":{"MV":{"float":-20.5}}})");
                   },
                   {}},
        DamageCase{"other_version_cut_short",
                   [](const std::string&) { return std::string(R"({"version":2,"entries":{"MV":{"float":-20.5}},)"); },
                   {}},
        DamageCase{"not_an_object", [](const std::string&) { return std::string("[1,2,3]"); }, {}},
        DamageCase{"entries_not_an_object",
                   [](const std::string&) { return std::string(R"({"version":1,"entries":[{"int":1}]})"); }, {}}),
    CaseName());

TEST(PreferencesDamagedFile, TheMendedStoreIsWrittenBackWithoutAnyChange) {
  ScratchDir dir;
  const std::filesystem::path file = saveSettings(dir.path());
  writeFile(file, withEntry(readFile(file), "Vibrate", R"({"string":"OFF"},"LastLevel":{"int":"x3"})"));
  // The temporary App lives to the end of this statement: it loads and mends the store, and the
  // frame then saves it although no key was set.
  App{onDisk(dir.path())}.frame(0);

  App next{onDisk(dir.path())};
  EXPECT_EQ(next.log().errorCount(), 0);
  expectKept(next.prefs(), kAll);
}

// Wherever a saved file is cut, what is kept holds its saved values, and a longer piece
// never keeps less.
TEST(PreferencesDamagedFile, EveryCutOfASavedFileKeepsOnlyTrueValues) {
  ScratchDir dir;
  const std::filesystem::path file = saveSettings(dir.path());
  const std::string good = readFile(file);
  size_t keptBefore = 0;
  // n stops one short of the full size, so the whole file is not tried, and the last round lacks
  // just the final byte.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE("cut after " + std::to_string(n) + " bytes: " + good.substr(0, n));
    writeFile(file, good.substr(0, n));
    // The store is built directly on a log of its own, so errors are counted for this cut alone.
    // The empty sink keeps the expected messages out of the test output.
    Log log("phone0");
    log.setSink([](LogLevel, std::string_view) {});
    Preferences prefs(file, log);
    std::set<std::string> kept;
    for (const Setting& s : kSettings)
      if (prefs.hasKey(s.key)) kept.insert(s.key);
    // `kept` was taken from the store itself, so the presence check cannot fail here; what is
    // tested is that each value equals the saved one.
    expectKept(prefs, kept);
    EXPECT_GE(kept.size(), keptBefore);
    keptBefore = kept.size();
    // Only the final line break may be missing without a complaint.
    EXPECT_EQ(log.errorCount(), n + 1 < good.size() ? 1 : 0);
  }
  // By the last cut all four settings must be there. Without this line a loader that kept nothing
  // would pass the checks on kept values inside the loop.
  EXPECT_EQ(keptBefore, kSettings.size());
}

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
    // The second case's temporary file holds 1 for this key, so reading 120 shows that the
    // finished file was used.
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
