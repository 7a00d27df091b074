// Every widget field of every component class of the tree is in its class's
// DUELRUN_WIDGET_FIELDS, so scripts reach it as "Class.field"; and the reader that checks
// this finds what it should in small sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/script/widget_field_scan.h"

namespace duelrun::testing {
namespace {

// Checks the widget field reader on small sources, then uses it on the source tree itself. Both
// tests pass text through scanClasses and its classes through unlistedWidgetFields, which returns
// the "Class.field" names left out of the lists. The tree test expects none, and then compares a
// few known classes with what was read, since a reader that found nothing would also return none.
std::vector<std::string> unlisted(const std::string& source) { return unlistedWidgetFields(scanClasses(source, "s.h")); }

TEST(WidgetFieldReader, FindsEachWidgetFieldItsClassLeavesOut) {
  struct Case {
    const char* what;
    const char* source;
    // Compared in order. Classes follow the source, but the fields of one class come out of a
    // std::set, so they are sorted by character code: List before Options, and Volume before
    // name_.
    std::vector<std::string> missing;
  } cases[] = {
      {"listed", R"(class A : public engine::Component {
 public:
  engine::Ref<engine::Button> Ok;
  DUELRUN_WIDGET_FIELDS(A, Ok)
};)",
       {}},
      {"no list at all", R"(class A : public engine::Component {
  engine::Ref<engine::Button> Ok;
};)",
       {"A.Ok"}},
      {"several names, several lines, after the list", R"(class A : public engine::Component, public Other {
 public:
  engine::Ref<engine::Text> Title,
      Body;
  DUELRUN_WIDGET_FIELDS(A, Title)
  engine::Ref<engine::Slider> Volume;
 private:
  engine::TextInput* name_ = nullptr;
};)",
       {"A.Body", "A.Volume", "A.name_"}},
      {"arrays, vectors and pointers", R"(struct A : engine::Component {
  std::array<engine::Ref<engine::Image>, 3> Hearts;
  std::vector<engine::Toggle*> Options;
  engine::ScrollView *List;
};)",
       {"A.Hearts", "A.List", "A.Options"}},
      {"a component through its base; the base's fields when it lists its own", R"(
class Base : public engine::Component {
 public:
  engine::Ref<engine::Button> Ok;
  DUELRUN_WIDGET_FIELDS(Base, Ok)
};
class Same : public Base {};
class More final : public Base {
 public:
  engine::Ref<engine::Button> Cancel;
  DUELRUN_WIDGET_FIELDS(More, Cancel)
};)",
       {"More.Ok"}},
      {"not widgets, not members, not components", R"(
class A : public engine::Component {
 public:
  engine::Ref<engine::GameObject> Panel_;
  engine::Ref<Vemi_Net_Manager> VNM;
  std::string Text = "engine::Ref<engine::Button> Fake;";  // engine::Button* Commented;
  static constexpr const char* kPages[2] = {"a; b", "engine::Text* c;"};
  engine::Colour colour{0, 0, 0, 1};
  int limit = 1'000;
  void wire(engine::Ref<engine::Button>& button, void (A::*handler)());
  void follow() { engine::Button* local = nullptr; (void)local; }
  enum class Kind { Text, Button };
};
struct View { engine::Ref<engine::Button> Ok; };
#define FIELD(x) engine::Ref<engine::Button> x;
)",
       {}},
  };
  // Each source is scanned alone, so a base must stand in the same text to be resolved. In the
  // inheritance case Same has no list and no widgets of its own and is passed over, while More has
  // a list and must therefore repeat Ok from Base. In the last case View holds a button but does
  // not derive from a component.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unlisted(c.source), c.missing);
  }
}

// Every .h and .cpp of the source tree outside the tests and build trees.
std::vector<ScannedClass> scanTree(const std::filesystem::path& root) {
  std::vector<ScannedClass> out;
  namespace fs = std::filesystem;
  // The iterator is advanced by hand because the body must be able to tell it not to enter a
  // directory.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (it->is_directory()) {
      const std::string name = p.filename().string();
      // Hidden directories and build trees are cut off at any depth, but "tests" only directly
      // under the root. That test compares paths as written, so `root` must come without a
      // trailing slash.
      if (name.starts_with(".") || (p.parent_path() == root && name == "tests") || fs::exists(p / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".h" && p.extension() != ".cpp") continue;
    std::stringstream text;
    text << std::ifstream(p).rdbuf();
    // The path is stored relative to the root, so it does not depend on where the tree is checked
    // out.
    for (ScannedClass& c : scanClasses(text.str(), fs::relative(p, root).string())) out.push_back(std::move(c));
  }
  return out;
}

TEST(WidgetFieldLists, EveryComponentClassOfTheTreeListsEveryWidgetFieldItHolds) {
  // All files are gathered before the check, because a class and its base may be defined in
  // different files.
  const auto classes = scanTree(DUELRUN_SOURCE_DIR);
  EXPECT_EQ(unlistedWidgetFields(classes), std::vector<std::string>{});

  // The reader sees the tree: a few classes as they stand.
  std::map<std::string, const ScannedClass*> byName;
  // The map points into `classes`, which must outlive it. If two classes share a name, the later
  // one scanned wins.
  for (const ScannedClass& c : classes) byName[c.name] = &c;
  const std::map<std::string, std::set<std::string>> known = {
      {"Tutorial", {"DisplayTxt", "NextBtn", "BackBtn"}},
      {"FriendData", {"ChallangeBtn", "DeleteFriendBtn", "Accept_Btn", "Decline_Btn"}},
      {"IngameUIManager", {"Score", "PauseBtn", "SettingBtn", "SettingExit_Btn", "MasterVol", "SfxVol"}},
  };
  for (const auto& [name, fields] : known) {
    // Stops here for an absent class, since operator[] would otherwise insert a null pointer for
    // it.
    ASSERT_TRUE(byName.count(name)) << name;
    // The sets must be equal, so adding or removing a widget field in one of these classes means
    // changing `known` too.
    EXPECT_EQ(byName[name]->widgetMembers, fields) << name;
  }
  ASSERT_TRUE(byName.count("MultiplayerGameLevelManger"));
  EXPECT_TRUE(byName["MultiplayerGameLevelManger"]->widgetMembers.count("OtherHealth"));
  // A lower bound is enough for this large class and leaves it free to gain fields.
  EXPECT_GT(byName["MultiplayerUI"]->widgetMembers.size(), 40u);
}

}  // namespace
}  // namespace duelrun::testing
