// Rendering values for logs and test failures.
// Byte arrays print their length only, since they may carry anything.
#include "protocol/room/value.h"

#include <cstdio>

namespace duelrun::room {
namespace {

// Renders recursively: std::visit picks the overload for the stored type, and arrays and maps call
// append again for their items. A stored type that no overload accepts fails to compile. Map
// entries come out sorted by key because Map is a std::map, so equal values give equal text.
void append(std::string& out, const Value& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(float f) const {
      char text[32];
      // The trailing f tells a float from a double: 2.5 prints as 2.5f here and as 2.5 below. %g
      // keeps six significant digits, so 32 characters are enough.
      std::snprintf(text, sizeof text, "%gf", static_cast<double>(f));
      out += text;
    }
    void operator()(double d) const {
      char text[32];
      std::snprintf(text, sizeof text, "%g", d);
      out += text;
    }
    void operator()(const std::string& s) const {
      out += '"';
      out += s;
      out += '"';
    }
    void operator()(const Bytes& b) const {
      out += '<';
      out += std::to_string(b.size());
      out += " bytes>";
    }
    void operator()(const Array& a) const {
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        append(out, a[i]);
      }
      out += ']';
    }
    void operator()(const Map& m) const {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : m) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += k;
        out += "\":";
        append(out, v);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, value.storage());
}

}  // namespace

std::string to_debug_string(const Value& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace duelrun::room
