// msgpack through msgpack-cxx: packing with its packer, parsing with its unpacker under limits.
// The parsed object tree is copied into a Value at once so nothing outlives the parser's zone.
#include "protocol/room/value_codec.h"

#include <cstring>
#include <limits>
#include <new>

#include <msgpack.hpp>

namespace duelrun::room {
namespace {

// The sink msgpack's packer writes to; it needs only this write signature. It holds a reference,
// so the string must outlive both the buffer and the packer.
struct StringBuffer {
  std::string& out;
  void write(const char* data, std::size_t size) { out.append(data, size); }
};

// The bits of a float or double (std::bit_cast, which not every library offers yet).
template <class U, class F>
U bitsOf(F f) {
  // With unequal sizes the memcpy below would read past f or copy only part of it.
  static_assert(sizeof(U) == sizeof(F));
  U bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// A msgpack float32 (0xca) or float64 (0xcb): the tag, then the bits in big-endian order.
template <class U>
void write_raw(StringBuffer& out, unsigned char tag, U bits) {
  char bytes[1 + sizeof(U)];
  bytes[0] = static_cast<char>(tag);
  // Shifting instead of copying memory makes the order independent of the host's. For 1.0f the
  // bits are 0x3f800000 and the shifts 24, 16, 8, 0, so the bytes are ca 3f 80 00 00.
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    bytes[1 + i] = static_cast<char>((bits >> (8 * (sizeof(U) - 1 - i))) & 0xff);
  }
  out.write(bytes, sizeof bytes);
}

// Appends one value, recursing into arrays and maps. The packer and the buffer feed the same
// string, and the packer holds nothing back, so hand-written floats land in their right place
// between packed items.
void pack(msgpack::packer<StringBuffer>& packer, StringBuffer& buffer, const Value& value) {
  struct Visitor {
    msgpack::packer<StringBuffer>& p;
    StringBuffer& out;
    void operator()(std::monostate) const { p.pack_nil(); }
    void operator()(bool b) const { b ? p.pack_true() : p.pack_false(); }
    // Takes the shortest encoding that fits, so 5 is one byte. The width is lost on the wire,
    // which does no harm as convert makes each integer 64-bit again.
    void operator()(std::int64_t i) const { p.pack_int64(i); }
    // Written by hand: msgpack-cxx packs a float with an integral value as an integer, and the
    // receiver must see the type that was sent.
    void operator()(float f) const { write_raw(out, 0xca, bitsOf<std::uint32_t>(f)); }
    void operator()(double d) const { write_raw(out, 0xcb, bitsOf<std::uint64_t>(d)); }

    void operator()(const std::string& s) const {
      // This writes only the type and length; the body must follow at once with the same size.
      p.pack_str(static_cast<std::uint32_t>(s.size()));
      p.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
    }
    // Packed as bin rather than str, so that the receiver gets Bytes back and not a string.
    void operator()(const Bytes& b) const {
      p.pack_bin(static_cast<std::uint32_t>(b.size()));
      p.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
    }
    void operator()(const Array& a) const {
      p.pack_array(static_cast<std::uint32_t>(a.size()));
      for (const auto& item : a) pack(p, out, item);
    }
    void operator()(const Map& m) const {
      // The header counts pairs, and each key is followed by its item. std::map iterates in key
      // order, so the order of insertion does not show in the bytes.
      p.pack_map(static_cast<std::uint32_t>(m.size()));
      for (const auto& [key, item] : m) {
        (*this)(key);
        pack(p, out, item);
      }
    }
  };
  std::visit(Visitor{packer, buffer}, value.storage());
}

// Returns an error message, or empty on success.
std::string convert(const msgpack::object& object, std::size_t depth, const ValueLimits& limits, Value& out) {
  // The outermost value has depth 0. With a max_depth of 16, a number inside 16 nested arrays
  // passes and one inside 17 is refused.
  if (depth > limits.max_depth) return "nested deeper than " + std::to_string(limits.max_depth);
  switch (object.type) {
    case msgpack::type::NIL:
      out = Value();
      return {};
    case msgpack::type::BOOLEAN:
      out = Value(object.via.boolean);
      return {};
    case msgpack::type::POSITIVE_INTEGER:
      // msgpack integers reach 2^64 - 1 but a Value holds an int64: 9223372036854775807 passes and
      // the next number up is refused, where the cast would make it negative.
      if (object.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return "integer too large";
      }
      out = Value(static_cast<std::int64_t>(object.via.u64));
      return {};
    case msgpack::type::NEGATIVE_INTEGER:
      out = Value(object.via.i64);
      return {};
    case msgpack::type::FLOAT32:
      // The parser keeps both float widths in f64. Narrowing restores the 32-bit value exactly,
      // and the separate case keeps its type as float.
      out = Value(static_cast<float>(object.via.f64));
      return {};
    case msgpack::type::FLOAT64:
      out = Value(object.via.f64);
      return {};
    case msgpack::type::STR:
      out = Value(std::string(object.via.str.ptr, object.via.str.size));
      return {};
    case msgpack::type::BIN: {
      const auto* begin = reinterpret_cast<const std::uint8_t*>(object.via.bin.ptr);
      out = Value(Bytes(begin, begin + object.via.bin.size));
      return {};
    }
    case msgpack::type::ARRAY: {
      // Made at full size with null Values, so each recursive call fills its slot in place. On an
      // error the partial array is dropped and out stays as it was.
      Array items(object.via.array.size);
      for (std::uint32_t i = 0; i < object.via.array.size; ++i) {
        auto error = convert(object.via.array.ptr[i], depth + 1, limits, items[i]);
        if (!error.empty()) return error;
      }
      out = Value(std::move(items));
      return {};
    }
    case msgpack::type::MAP: {
      Map entries;
      for (std::uint32_t i = 0; i < object.via.map.size; ++i) {
        const auto& key = object.via.map.ptr[i].key;
        if (key.type != msgpack::type::STR) return "map key is not a string";
        Value item;
        auto error = convert(object.via.map.ptr[i].val, depth + 1, limits, item);
        if (!error.empty()) return error;
        std::string name(key.via.str.ptr, key.via.str.size);
        // emplace leaves an existing entry alone and reports false, so {"a": 1, "a": 2} is refused
        // instead of quietly keeping the 1.
        if (!entries.emplace(std::move(name), std::move(item)).second) return "map key repeated";
      }
      out = Value(std::move(entries));
      return {};
    }
    case msgpack::type::EXT:
      return "extension types are not accepted";
  }
  return "unknown msgpack type";
}

}  // namespace

// Keeps what out already holds and adds the value after it.
void append_msgpack(std::string& out, const Value& value) {
  StringBuffer buffer{out};
  msgpack::packer<StringBuffer> packer(buffer);
  pack(packer, buffer, value);
}

std::string to_msgpack(const Value& value) {
  std::string out;
  append_msgpack(out, value);
  return out;
}

Decoded<Value> from_msgpack(std::string_view bytes, const ValueLimits& limits) {
  if (bytes.empty()) return Decoded<Value>::failure("empty message");
  // The parser reports bad input by throwing; the handlers turn that into failures. They run from
  // the specific to the general: depth_size_overflow is a size_overflow, which is an unpack_error,
  // so another order would lose the precise messages.
  try {
    std::size_t offset = 0;
    bool referenced = false;
    // In order: array, map, string, binary, extension and depth limits. max_bytes thus bounds a
    // single binary, not the whole input. These apply during parsing, before convert walks the
    // tree.
    const msgpack::unpack_limit limit(limits.max_elements, limits.max_elements, limits.max_string, limits.max_bytes,
                                      0, limits.max_depth + 1);
    msgpack::object_handle handle =
        msgpack::unpack(bytes.data(), bytes.size(), offset, referenced, nullptr, nullptr, limit);
    // offset is the number of bytes the parser used. For the bytes 01 02 it stops at 1 of 2, and
    // the input is refused.
    if (offset != bytes.size()) return Decoded<Value>::failure("trailing bytes after the value");
    Value value;
    // Must run while handle is alive, because handle owns the memory the parsed objects point
    // into.
    auto error = convert(handle.get(), 0, limits, value);
    if (!error.empty()) return Decoded<Value>::failure(error);
    return value;
  } catch (const msgpack::insufficient_bytes&) {
    return Decoded<Value>::failure("truncated msgpack");
  } catch (const msgpack::depth_size_overflow&) {
    return Decoded<Value>::failure("nested deeper than " + std::to_string(limits.max_depth));
  } catch (const msgpack::size_overflow&) {
    return Decoded<Value>::failure("msgpack value larger than allowed");
  } catch (const msgpack::unpack_error& e) {
    return Decoded<Value>::failure(std::string("malformed msgpack: ") + e.what());
  } catch (const std::bad_alloc&) {
    return Decoded<Value>::failure("msgpack value too large to hold");
  }
}

}  // namespace duelrun::room
