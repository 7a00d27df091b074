// Reads C++ source text for component classes and the widget fields they hold, so a test
// can tell every widget field of the tree apart from the ones its class lists in
// DUELRUN_WIDGET_FIELDS. A rough reader, made for this code base's style: comments and
// literals are blanked, then braces and semicolons split classes and their members.
#pragma once

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace duelrun::testing {

struct ScannedClass {
  std::string name;
  std::string where;  // file of the definition
  std::vector<std::string> bases;  // as written, qualifiers dropped
  std::set<std::string> widgetMembers;
  std::set<std::string> listed;  // the names in its DUELRUN_WIDGET_FIELDS
  bool lists = false;
};

namespace scan_detail {

// Comments, preprocessor lines, string and character literals become blanks (newlines kept).
inline std::string blankCommentsAndLiterals(const std::string& s) {
  std::string out = s;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  auto hex = [&](size_t k) { return k < out.size() && std::isxdigit(static_cast<unsigned char>(out[k])); };
  bool lineStart = true;
  for (size_t i = 0; i < out.size();) {
    const char c = out[i];
    if (lineStart && c == '#') {
      size_t end = i;
      while (end < out.size() && (out[end] != '\n' || (end > 0 && out[end - 1] == '\\'))) ++end;
      blank(i, end);
      i = end;
    } else if (out.compare(i, 2, "//") == 0) {
      const size_t end = out.find('\n', i);
      blank(i, end == std::string::npos ? out.size() : end);
      i = end == std::string::npos ? out.size() : end;
    } else if (out.compare(i, 2, "/*") == 0) {
      const size_t end = out.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? out.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (out.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1])))) {
      const size_t open = out.find('(', i);
      std::string close = out.substr(i + 2, open - i - 2);  // the delimiter
      close.insert(close.begin(), ')');
      close.push_back('"');
      const size_t end = out.find(close, open);
      const size_t stop = end == std::string::npos ? out.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (c == '\'' && i > 0 && hex(i - 1) && hex(i + 1)) {
      ++i;  // a digit separator
    } else if (c == '"' || c == '\'') {
      size_t k = i + 1;
      while (k < out.size() && out[k] != c) k += out[k] == '\\' ? 2 : 1;
      blank(i, k + 1);
      i = k + 1;
    } else {
      if (c == '\n') lineStart = true;
      else if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
      ++i;
      continue;
    }
    lineStart = false;
  }
  return out;
}

inline std::string squeeze(const std::string& s) {
  static const std::regex blanks("\\s+");
  return std::regex_replace(s, blanks, " ");
}

// Splits at commas outside <> () [] {}.
inline std::vector<std::string> topLevelSplit(const std::string& s) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (char c : s) {
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    if (c == '>' || c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

inline const std::regex& widgetType() {
  static const std::regex r(
      "(^|[^:\\w])(engine::)?(Button|Slider|Toggle|TextInput|Text|Image|ScrollView|Panel|Canvas|UiRect)\\b");
  return r;
}

// The names a member declaration declares when its type holds widgets.
inline std::vector<std::string> widgetDeclarators(std::string stmt) {
  static const std::regex access("\\b(public|private|protected)\\s*:(?!:)");
  static const std::regex skip("^\\s*(using|typedef|friend|static|template|enum|class|struct|union)\\b");
  stmt = std::regex_replace(stmt, access, " ");
  if (stmt.find('(') != std::string::npos || std::regex_search(stmt, skip)) return {};
  std::vector<std::string> parts = topLevelSplit(stmt);
  // The first part is the type and the first name: the last identifier before any initializer.
  static const std::regex declarator("([A-Za-z_]\\w*)\\s*(\\[[^\\]]*\\])?\\s*(=.*|\\{.*)?$");
  std::smatch m;
  std::string first = parts[0];
  if (const size_t eq = first.find('='); eq != std::string::npos) first.resize(eq);
  if (const size_t br = first.find('{'); br != std::string::npos) first.resize(br);
  if (!std::regex_search(first, m, declarator)) return {};
  const std::string type = first.substr(0, static_cast<size_t>(m.position(0)));
  if (!std::regex_search(type, widgetType())) return {};
  std::vector<std::string> names = {m[1]};
  for (size_t i = 1; i < parts.size(); ++i)
    if (std::regex_search(parts[i], m, std::regex("^[\\s*&]*([A-Za-z_]\\w*)"))) names.push_back(m[1]);
  return names;
}

}  // namespace scan_detail

// Every class and struct defined in `source`, with the widget members it declares and what
// its DUELRUN_WIDGET_FIELDS lists.
inline std::vector<ScannedClass> scanClasses(const std::string& source, const std::string& where) {
  using namespace scan_detail;
  const std::string s = blankCommentsAndLiterals(source);
  static const std::regex listing("DUELRUN_WIDGET_FIELDS\\s*\\(([^)]*)\\)");
  static const std::regex head("\\b(class|struct|union)\\s+([A-Za-z_]\\w*)\\s*(final\\s*)?(:([^{]*))?$");
  static const std::regex enumHead("\\benum\\b");
  std::vector<ScannedClass> out;
  struct Scope {
    int cls = -1;  // index into `out`, or -1 for a namespace, function or other block
  };
  std::vector<Scope> scopes = {Scope{}};
  std::string stmt;
  auto inClass = [&] { return scopes.back().cls >= 0; };
  auto takeListing = [&] {
    std::smatch m;
    while (inClass() && std::regex_search(stmt, m, listing)) {
      ScannedClass& c = out[static_cast<size_t>(scopes.back().cls)];
      c.lists = true;
      const auto names = topLevelSplit(m[1]);
      for (size_t i = 1; i < names.size(); ++i) c.listed.insert(std::regex_replace(names[i], std::regex("\\s"), ""));
      stmt = m.prefix().str() + " " + m.suffix().str();
    }
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '{') {
      takeListing();
      const std::string text = squeeze(stmt);
      std::smatch m;
      if (std::regex_search(text, m, head) && !std::regex_search(text, enumHead)) {
        ScannedClass k;
        k.name = m[2];
        k.where = where;
        if (m[5].matched)
          for (std::string base : topLevelSplit(m[5])) {
            base = std::regex_replace(base, std::regex("\\b(public|protected|private|virtual)\\b|<.*"), "");
            base = std::regex_replace(base, std::regex("\\s"), "");
            if (const size_t q = base.rfind("::"); q != std::string::npos) base.erase(0, q + 2);
            if (!base.empty()) k.bases.push_back(base);
          }
        out.push_back(k);
        scopes.push_back(Scope{static_cast<int>(out.size()) - 1});
        stmt.clear();
      } else if (inClass() && text.find('(') == std::string::npos && text.find(')') == std::string::npos) {
        // A brace initializer of a member: skip to its closing brace.
        int depth = 0;
        for (; i < s.size(); ++i) {
          if (s[i] == '{') ++depth;
          if (s[i] == '}' && --depth == 0) break;
        }
      } else {
        scopes.push_back(Scope{});
        stmt.clear();
      }
    } else if (c == '}') {
      takeListing();
      if (scopes.size() > 1) scopes.pop_back();
      stmt.clear();
    } else if (c == ';') {
      takeListing();
      if (inClass())
        for (const std::string& name : widgetDeclarators(squeeze(stmt)))
          out[static_cast<size_t>(scopes.back().cls)].widgetMembers.insert(name);
      stmt.clear();
    } else {
      stmt += c;
    }
  }
  return out;
}

// "Class.field" for each widget field of a component class that its class's list leaves out.
// A class is a component when a base is engine::Component or another component class
// among `classes`; a class that lists fields must also list those of the bases it hides.
inline std::vector<std::string> unlistedWidgetFields(const std::vector<ScannedClass>& classes) {
  std::map<std::string, const ScannedClass*> byName;
  for (const ScannedClass& c : classes) byName[c.name] = &c;
  std::map<std::string, bool> component;
  auto isComponent = [&](auto& self, const std::string& name, int depth) -> bool {
    if (name == "Component") return true;
    auto it = byName.find(name);
    if (it == byName.end() || depth > 32) return false;
    for (const std::string& base : it->second->bases)
      if (self(self, base, depth + 1)) return true;
    return false;
  };
  // The widget fields a class's list must hold: its own and those of bases that no class on
  // the way lists.
  auto required = [&](auto& self, const ScannedClass& c, std::set<std::string>& into) -> void {
    into.insert(c.widgetMembers.begin(), c.widgetMembers.end());
    for (const std::string& base : c.bases)
      if (auto it = byName.find(base); it != byName.end()) self(self, *it->second, into);
  };
  std::vector<std::string> missing;
  for (const ScannedClass& c : classes) {
    if (!isComponent(isComponent, c.name, 0)) continue;
    if (c.widgetMembers.empty() && !c.lists) continue;
    std::set<std::string> need;
    required(required, c, need);
    for (const std::string& field : need)
      if (!c.listed.count(field)) missing.push_back(c.name + "." + field);
  }
  return missing;
}

}  // namespace duelrun::testing
