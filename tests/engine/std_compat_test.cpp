// Numbers to text and back give the same results on every standard library we build on:
// the same texts read as the same values (or the same refusals), and the shortest texts are
// the same characters. Where the library has a floating from_chars, the stand-in for the
// others is held to it.
#include "platform/compat/std_compat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace duelrun::compat {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUntouched = -7;  // what a refused text leaves in place

struct ReadCase {
  const char* text;
  long used;  // characters read
  std::errc ec;
  double asDouble;
  double asFloat;  // the float's value, widened
};

const ReadCase kReads[] = {
    {"1.5", 3, std::errc(), 1.5, 1.5},
    {"-0.25x", 5, std::errc(), -0.25, -0.25},
    {"1e+2", 4, std::errc(), 100, 100},
    {"1e0001", 6, std::errc(), 10, 10},
    {"00012", 5, std::errc(), 12, 12},
    {".5", 2, std::errc(), 0.5, 0.5},
    {"5.", 2, std::errc(), 5, 5},
    {"-.5e-3", 6, std::errc(), -0.0005, static_cast<double>(-0.0005f)},
    {"0.1", 3, std::errc(), 0.1, static_cast<double>(0.1f)},
    {"1e-40", 5, std::errc(), 1e-40, static_cast<double>(1e-40f)},  // a subnormal float
    {"4e-320", 6, std::errc(), 4e-320, kUntouched},                  // a subnormal double
    {"1.7976931348623157e308", 22, std::errc(), 1.7976931348623157e308, kUntouched},
    // An exponent without digits, a comma or hexadecimal digits end the number.
    {"1e", 1, std::errc(), 1, 1},
    {"1e+", 1, std::errc(), 1, 1},
    {"1,5", 1, std::errc(), 1, 1},
    {"0x10", 1, std::errc(), 0, 0},
    {"inf", 3, std::errc(), kInf, kInf},
    {"-Infinity", 9, std::errc(), -kInf, -kInf},
    {"infin", 3, std::errc(), kInf, kInf},
    // Refused: nothing read, the value untouched.
    {"+1", 0, std::errc::invalid_argument, kUntouched, kUntouched},
    {" 1", 0, std::errc::invalid_argument, kUntouched, kUntouched},
    {"", 0, std::errc::invalid_argument, kUntouched, kUntouched},
    {".", 0, std::errc::invalid_argument, kUntouched, kUntouched},
    {"-", 0, std::errc::invalid_argument, kUntouched, kUntouched},
    {"e5", 0, std::errc::invalid_argument, kUntouched, kUntouched},
    // Out of range: the whole number read, the value untouched.
    {"1e400", 5, std::errc::result_out_of_range, kUntouched, kUntouched},
    {"-1e400", 6, std::errc::result_out_of_range, kUntouched, kUntouched},
    {"1e-400", 6, std::errc::result_out_of_range, kUntouched, kUntouched},
    {"1.7976931348623159e308", 22, std::errc::result_out_of_range, kUntouched, kUntouched},
    {"2.4703282292062327e-324", 23, std::errc::result_out_of_range, kUntouched, kUntouched},
};

// The float cases whose outcome differs from the double's.
struct FloatOnly {
  const char* text;
  std::errc ec;
};
const FloatOnly kFloatOutOfRange[] = {
    {"4e-320", std::errc::result_out_of_range},
    {"1.7976931348623157e308", std::errc::result_out_of_range},
    {"3.4e39", std::errc::result_out_of_range},
    {"1e-46", std::errc::result_out_of_range},
};

template <class T, class Read>
void expectRead(const ReadCase& c, double expected, std::errc ec, Read read) {
  T value = static_cast<T>(kUntouched);
  const char* end = c.text + std::strlen(c.text);
  const auto [ptr, got] = read(c.text, end, value);
  EXPECT_EQ(ptr - c.text, c.used);
  EXPECT_EQ(got, ec);
  EXPECT_EQ(static_cast<double>(value), expected);
}

struct Reader {
  bool fallback;
  template <class T>
  std::from_chars_result operator()(const char* first, const char* last, T& value) const {
    return fallback ? detail::fromCharsFloating(first, last, value) : from_chars(first, last, value);
  }
};

TEST(StdCompat, TextsReadAsTheSameNumbersOnEveryLibrary) {
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "the stand-in" : "compat::from_chars");
    const auto readDouble = [fallback](const char* f, const char* l, double& v) { return Reader{fallback}(f, l, v); };
    const auto readFloat = [fallback](const char* f, const char* l, float& v) { return Reader{fallback}(f, l, v); };
    for (const ReadCase& c : kReads) {
      SCOPED_TRACE(c.text);
      expectRead<double>(c, c.asDouble, c.ec, readDouble);
      std::errc floatEc = c.ec;
      for (const FloatOnly& f : kFloatOutOfRange)
        if (std::strcmp(f.text, c.text) == 0) floatEc = f.ec;
      expectRead<float>(c, c.asFloat, floatEc, readFloat);
    }
    for (const char* text : {"nan", "nan(abc)x", "nan(", "-nan"}) {
      SCOPED_TRACE(text);
      double d = 0;
      const auto [ptr, ec] = Reader{fallback}(text, text + std::strlen(text), d);
      EXPECT_EQ(ec, std::errc());
      EXPECT_TRUE(std::isnan(d));
      EXPECT_EQ(ptr - text, std::string_view(text) == "nan(abc)x" ? 8 : (text[0] == '-' ? 4 : 3));
    }
  }
  const std::string digits = "42z";
  int n = 0;
  EXPECT_EQ(from_chars(digits.data(), digits.data() + digits.size(), n).ptr, digits.data() + 2);
  EXPECT_EQ(n, 42) << "integers read as std::from_chars reads them";
}

struct WriteCase {
  double value;
  const char* text;
};

TEST(StdCompat, NumbersWriteAsTheSameShortestTexts) {
  const WriteCase doubles[] = {
      {0.1, "0.1"},       {1001.5, "1001.5"}, {1e21, "1e+21"},     {1e-7, "1e-07"},
      {123456, "123456"}, {1e15, "1e+15"},    {100, "100"},        {-0.0, "-0"},
      {5e-324, "5e-324"}, {1e-4, "1e-04"},    {2.0 / 3, "0.6666666666666666"},
  };
  for (const WriteCase& c : doubles) {
    char text[64];
    const auto [end, ec] = to_chars(text, text + sizeof text, c.value);
    ASSERT_EQ(ec, std::errc());
    EXPECT_EQ(std::string(text, end), c.text);
  }
  const std::pair<float, const char*> floats[] = {
      {1.5f, "1.5"}, {0.1f, "0.1"}, {1002.6f, "1002.6"}, {123456789.0f, "123456792"}, {0.3f + 0.6f, "0.90000004"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const auto& [value, expected] : floats) {
    char text[64];
    const auto [end, ec] = to_chars(text, text + sizeof text, value);
    ASSERT_EQ(ec, std::errc());
    EXPECT_EQ(std::string(text, end), expected);
  }
}

// Every bit pattern's shortest text reads back as the same bits, through both readers, and
// where the library has its own floating reader the stand-in agrees with it on that text
// and on its 17-digit spelling.
template <class T, class Bits>
void roundTrips(int count) {
  std::mt19937_64 gen(4);
  int checked = 0;
  for (int i = 0; i < count; ++i) {
    const T value = std::bit_cast<T>(static_cast<Bits>(gen()));
    if (!std::isfinite(value)) continue;
    char text[64];
    const auto [end, ec] = to_chars(text, text + sizeof text, value);
    ASSERT_EQ(ec, std::errc());
    for (bool fallback : {false, true}) {
      T back = 0;
      const auto [ptr, ec2] = Reader{fallback}(text, end, back);
      ASSERT_EQ(ec2, std::errc()) << text;
      ASSERT_EQ(ptr, end) << text;
      ASSERT_EQ(std::bit_cast<Bits>(back), std::bit_cast<Bits>(value)) << text;
    }
#if defined(__cpp_lib_to_chars)
    char wide[64];
    const int n = std::snprintf(wide, sizeof wide, "%.17g", static_cast<double>(value));
    T mine = 0, theirs = 0;
    const auto a = detail::fromCharsFloating(wide, wide + n, mine);
    const auto b = std::from_chars(wide, wide + n, theirs);
    ASSERT_EQ(a.ptr, b.ptr) << wide;
    ASSERT_EQ(a.ec, b.ec) << wide;
    ASSERT_EQ(std::bit_cast<Bits>(mine), std::bit_cast<Bits>(theirs)) << wide;
#endif
    ++checked;
  }
  EXPECT_GT(checked, count / 2);
}

TEST(StdCompat, ShortestTextsReadBackAsTheSameBits) {
  roundTrips<double, uint64_t>(20000);
  roundTrips<float, uint32_t>(20000);
}

}  // namespace
}  // namespace duelrun::compat
