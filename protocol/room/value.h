// The payload values players send each other: a small tree of plain types, as msgpack carries them.
// Remote-call arguments, event content, room properties and stream records are all Values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace duelrun::room {

class Value;
using Bytes = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;

// float and double stay distinct so that a 32-bit float sent by one phone is a 32-bit float on the
// other (the runner stream is defined in 32-bit floats); integers are all 64-bit.
class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, float, double, std::string, Bytes, Array, Map>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int i) : data_(std::int64_t{i}) {}
  Value(std::int64_t i) : data_(i) {}
  Value(float f) : data_(f) {}
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Bytes b) : data_(std::move(b)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Map m) : data_(std::move(m)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(data_); }
  // nullptr when the value holds another type.
  template <class T>
  const T* get_if() const { return std::get_if<T>(&data_); }
  template <class T>
  T* get_if() { return std::get_if<T>(&data_); }

  const Storage& storage() const { return data_; }
  bool operator==(const Value& other) const = default;

 private:
  Storage data_;
};

// For diagnostics and test messages: a compact, JSON-like rendering.
std::string to_debug_string(const Value& value);

}  // namespace duelrun::room
