// Turns message structs into msgpack arrays of their fields and back, with a check of every field.
// A struct takes part by a visit_fields(visitor, const T&) found by argument-dependent lookup.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/room/decoded.h"
#include "protocol/room/value.h"
#include "protocol/room/value_codec.h"

namespace duelrun::room::wire {

// The largest valid value of each enum on the wire; specialised beside the enums' codecs.
template <class E>
struct EnumMax;

// Appends one Value per field to an Array owned by the caller, which must outlive the encoder. It
// never clears that array, so encode_variant can put the kind in front of the fields first.
class Encoder {
 public:
  explicit Encoder(Array& out) : out_(out) {}
  // The comma fold runs left to right, so the argument order of visit_fields becomes the order on
  // the wire.
  template <class... T>
  void operator()(const T&... fields) {
    (put(fields), ...);
  }

 private:
  void put(const std::string& s) { out_.emplace_back(s); }
  void put(bool b) { out_.emplace_back(b); }
  void put(std::int64_t i) { out_.emplace_back(i); }
  void put(std::int32_t i) { out_.emplace_back(std::int64_t{i}); }
  // Integers of every width travel as int64, which holds the whole uint32 range: 4294967295 stays
  // positive. The decoder checks the range again when it narrows.
  void put(std::uint32_t i) { out_.emplace_back(std::int64_t{i}); }
  void put(std::uint8_t i) { out_.emplace_back(std::int64_t{i}); }
  void put(float f) { out_.emplace_back(f); }
  void put(const Value& v) { out_.push_back(v); }
  void put(const Array& a) { out_.emplace_back(a); }
  void put(const Map& m) { out_.emplace_back(m); }
  // An empty optional still takes up a slot, as a null, so the fields after it keep their
  // positions.
  void put(const std::optional<bool>& b) {
    if (b) put(*b);
    else out_.emplace_back();
  }
  template <std::size_t N>
  void put(const std::array<float, N>& xs) {
    Array a;
    for (const float x : xs) a.emplace_back(x);
    out_.emplace_back(std::move(a));
  }
  template <class E>
    requires std::is_enum_v<E>
  void put(E e) {
    out_.emplace_back(static_cast<std::int64_t>(e));
  }
  // Items go through put one by one, so each takes a single slot of the nested array, and the
  // array's own length serves as the count.
  template <class T>
  void put(const std::vector<T>& items) {
    Array a;
    Encoder inner(a);
    for (const auto& item : items) inner.put(item);
    out_.emplace_back(std::move(a));
  }
  // Strings, maps and vectors are classes too, but their own overloads are preferred; only structs
  // with a visit_fields should end up here. The whole struct fills one slot of the outer array.
  template <class S>
    requires std::is_class_v<S>
  void put(const S& s) {
    Array a;
    Encoder inner(a);
    visit_fields(inner, s);
    out_.emplace_back(std::move(a));
  }

  Array& out_;
};

// Reads the slots in order and keeps only the first error. After a failure the remaining fields
// are skipped and keep their defaults, so the caller must check ok() before using the object. The
// array is held by reference and must outlive the decoder.
class Decoder {
 public:
  Decoder(const Array& fields, std::size_t first, std::string context)
      : fields_(fields), index_(first), context_(std::move(context)) {}

  // Called by visit_fields with the fields of a default-constructed, non-const object.
  template <class... T>
  void operator()(const T&... fields) {
    (take(const_cast<T&>(fields)), ...);
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Every field must have been read: a longer message is malformed, not ignored.
  void finish() {
    // For example [1, 5000, 7] as a chat request has one field too many for SetDisconnectTimeout:
    // index_ stops at 2 while the size is 3.
    if (ok() && index_ != fields_.size()) fail("has more fields than expected");
  }

 private:
  // Reports index_ as the faulty slot, which is why callers that have already moved past a slot
  // step back before they fail.
  void fail(const std::string& what) {
    if (error_.empty()) error_ = context_ + " field " + std::to_string(index_) + ": " + what;
  }
  const Value* next() {
    if (!ok()) return nullptr;
    if (index_ >= fields_.size()) {
      fail("missing");
      return nullptr;
    }
    return &fields_[index_++];
  }
  template <class T>
  const T* next_as(const char* expected) {
    const Value* v = next();
    if (v == nullptr) return nullptr;
    const T* p = v->get_if<T>();
    if (p == nullptr) {
      --index_;
      fail(std::string("expected ") + expected);
    }
    return p;
  }
  // Both bounds are inclusive, and out is written only on success. Comparing in 64 bits before the
  // caller narrows keeps 256 from turning into 0 in a uint8 field.
  bool integer(std::int64_t low, std::int64_t high, std::int64_t& out) {
    const auto* p = next_as<std::int64_t>("an integer");
    if (p == nullptr) return false;
    if (*p < low || *p > high) {
      --index_;
      fail("integer out of range");
      return false;
    }
    out = *p;
    return true;
  }

  void take(std::string& s) {
    if (const auto* p = next_as<std::string>("a string")) s = *p;
  }
  void take(bool& b) {
    if (const auto* p = next_as<bool>("a bool")) b = *p;
  }
  void take(std::int64_t& i) {
    if (const auto* p = next_as<std::int64_t>("an integer")) i = *p;
  }
  void take(std::int32_t& i) {
    std::int64_t v = 0;
    if (integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v)) {
      i = static_cast<std::int32_t>(v);
    }
  }
  void take(std::uint32_t& i) {
    std::int64_t v = 0;
    if (integer(0, std::numeric_limits<std::uint32_t>::max(), v)) i = static_cast<std::uint32_t>(v);
  }
  void take(std::uint8_t& i) {
    std::int64_t v = 0;
    if (integer(0, 255, v)) i = static_cast<std::uint8_t>(v);
  }
  // Takes a double as well as a float, since msgpack has both widths, and narrows it.
  void take(float& f) {
    const Value* v = next();
    if (v == nullptr) return;
    if (const auto* p = v->get_if<float>()) f = *p;
    else if (const auto* d = v->get_if<double>()) f = static_cast<float>(*d);
    else {
      --index_;
      fail("expected a float");
    }
  }
  void take(Value& out) {
    if (const Value* v = next()) out = *v;
  }
  void take(Array& out) {
    if (const auto* p = next_as<Array>("an array")) out = *p;
  }
  void take(Map& out) {
    if (const auto* p = next_as<Map>("a map")) out = *p;
  }
  // Null stands for "not set", but the slot itself must be there: a shorter array fails as
  // missing.
  void take(std::optional<bool>& out) {
    const Value* v = next();
    if (v == nullptr) return;
    if (v->is_null()) out.reset();
    else if (const auto* b = v->get_if<bool>()) out = *b;
    else {
      --index_;
      fail("expected a bool or nil");
    }
  }
  template <std::size_t N>
  void take(std::array<float, N>& out) {
    const auto* a = next_as<Array>("an array of floats");
    if (a == nullptr) return;
    if (a->size() != N) {
      --index_;
      fail("expected " + std::to_string(N) + " floats");
      return;
    }
    // next_as has already moved on, so index_ - 1 is the slot that holds this array. Inner errors
    // then read as a path, such as "field 2 field 0: expected a float".
    Decoder inner(*a, 0, context_ + " field " + std::to_string(index_ - 1));
    for (auto& x : out) inner.take(x);
    adopt(inner);
  }
  // Checks only 0 to EnumMax, so the enum must start at 0 and have no gaps. An enum without an
  // EnumMax specialisation does not compile here.
  template <class E>
    requires std::is_enum_v<E>
  void take(E& out) {
    std::int64_t v = 0;
    if (integer(0, static_cast<std::int64_t>(EnumMax<E>::value), v)) out = static_cast<E>(v);
  }
  template <class T>
  void take(std::vector<T>& out) {
    const auto* a = next_as<Array>("an array");
    if (a == nullptr) return;
    Decoder inner(*a, 0, context_ + " field " + std::to_string(index_ - 1));
    out.clear();
    out.reserve(a->size());
    // Stops at the first bad item. That item is still pushed, half read, but adopt passes the
    // error up and decode_kind then drops the whole message.
    for (std::size_t i = 0; i < a->size() && inner.ok(); ++i) {
      T item{};
      inner.take(item);
      out.push_back(std::move(item));
    }
    adopt(inner);
  }
  template <class S>
    requires std::is_class_v<S>
  void take(S& s) {
    const auto* a = next_as<Array>("a nested record");
    if (a == nullptr) return;
    Decoder inner(*a, 0, context_ + " field " + std::to_string(index_ - 1));
    // visit_fields takes a const reference, and operator() casts the const away to write the
    // members. This is valid only because s itself is not const.
    visit_fields(inner, static_cast<const S&>(s));
    inner.finish();
    adopt(inner);
  }
  // The inner text already holds the full path, so it is copied as it is; going through fail would
  // prefix the context twice.
  void adopt(const Decoder& inner) {
    if (!inner.ok() && error_.empty()) error_ = inner.error_;
  }

  const Array& fields_;
  std::size_t index_;
  std::string context_;
  std::string error_;
};

// A message variant on the wire: [kind, field...], kind being the alternative's index.
template <class Variant>
std::string encode_variant(const Variant& message) {
  Array fields;
  // The kind must go in before the fields, as decoding expects it in slot 0: a chat Ping with time
  // 1234 becomes [2, 1234]. Reordering a variant's alternatives therefore changes the wire format.
  fields.emplace_back(static_cast<std::int64_t>(message.index()));
  std::visit([&](const auto& m) {
    Encoder encoder(fields);
    visit_fields(encoder, m);
  }, message);
  return to_msgpack(Value(std::move(fields)));
}

template <class Variant, std::size_t I>
Decoded<Variant> decode_kind(const Array& fields, const char* what) {
  using M = std::variant_alternative_t<I, Variant>;
  M message{};
  // Starts at slot 1 because slot 0 holds the kind, so field numbers in errors count from 1 for
  // the message's own fields.
  Decoder decoder(fields, 1, std::string(what) + " kind " + std::to_string(I));
  visit_fields(decoder, static_cast<const M&>(message));
  decoder.finish();
  if (!decoder.ok()) return Decoded<Variant>::failure(decoder.error());
  return Decoded<Variant>(Variant(std::in_place_index<I>, std::move(message)));
}

template <class Variant, std::size_t... I>
Decoded<Variant> decode_alternative(std::size_t kind, const Array& fields, const char* what,
                                    std::index_sequence<I...>) {
  using KindDecoder = Decoded<Variant> (*)(const Array&, const char*);
  // One decoder per alternative, in variant order, turns the run-time kind into the compile-time
  // index that decode_kind needs.
  static constexpr KindDecoder kDecoders[] = {&decode_kind<Variant, I>...};
  // Must come before the table lookup: with the five chat requests, kinds 0 to 4 are valid and 5
  // is refused here.
  if (kind >= sizeof...(I))
    return Decoded<Variant>::failure(std::string(what) + ": unknown message kind " + std::to_string(kind));
  return kDecoders[kind](fields, what);
}

template <class Variant>
Decoded<Variant> decode_variant(std::string_view bytes, const char* what, const ValueLimits& limits = {}) {
  auto value = from_msgpack(bytes, limits);
  if (!value) return Decoded<Variant>::failure(std::string(what) + ": " + value.error());
  // Points into value, which lives until this function returns; the decoders copy what they keep
  // into the message.
  const auto* fields = value.value().template get_if<Array>();
  if (fields == nullptr || fields->empty()) return Decoded<Variant>::failure(std::string(what) + ": not a message array");
  const auto* kind = (*fields)[0].template get_if<std::int64_t>();
  // A negative kind is refused before the cast to size_t, which would turn -1 into a huge number
  // and put that in the error text.
  if (kind == nullptr || *kind < 0) return Decoded<Variant>::failure(std::string(what) + ": bad message kind");
  return decode_alternative<Variant>(static_cast<std::size_t>(*kind), *fields, what,
                                     std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace duelrun::room::wire
