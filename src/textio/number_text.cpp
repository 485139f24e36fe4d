#include "textio/number_text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vornel {
namespace {

// The first 19 significant digits of 2^128 and of 2^-149; neither power ends there, so a
// 19-digit mantissa equal to one of them lies strictly below that power.
constexpr uint64_t kTwoPow128Digits = 3402823669209384634ULL;
constexpr int kTwoPow128Decade = 38;
constexpr uint64_t kTwoPowMinus149Digits = 1401298464324817070ULL;
constexpr int kTwoPowMinus149Decade = -45;

float withSign(bool negative, float magnitude) { return negative ? -magnitude : magnitude; }
double withSign(bool negative, double magnitude) { return negative ? -magnitude : magnitude; }

// A number's significant digits, with no leading or trailing zero, and the decade of the first:
// the value is d.ddd x 10^decade. No digits for a zero.
struct SignificantDigits {
  std::string digits;
  int64_t decade = 0;
};

// The digits, point and exponent of a text that the scanner took.
SignificantDigits significantDigitsOf(std::string_view text) {
  std::string all;
  int64_t integerDigits = 0;
  size_t i = 0;
  for (bool beforePoint = true; i < text.size() && (isDecimalDigit(text[i]) || text[i] == '.');
       ++i) {
    if (text[i] == '.') {
      beforePoint = false;
      continue;
    }
    all += text[i];
    integerDigits += beforePoint;
  }
  int64_t exponent = 0;
  if (i < text.size()) {  // e or E, then an optional sign and digits
    const bool negative = i + 1 < text.size() && text[i + 1] == '-';
    for (++i; i < text.size(); ++i)
      if (isDecimalDigit(text[i]) && exponent < kExponentClamp)
        exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  SignificantDigits number;
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return number;
  const size_t last = all.find_last_not_of('0');
  number.digits = all.substr(first, last - first + 1);
  number.decade = integerDigits - 1 - static_cast<int64_t>(first) + exponent;
  return number;
}

uint64_t widenTo19Digits(uint64_t digits, int significantDigits) {
  for (int i = significantDigits; i < kMaxSignificantDigits; ++i) digits *= 10;
  return digits;
}

size_t copyText(const char* text, char* out) {
  const size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return length;
}

// Rounds to 19 significant digits and lays them out in fixed form, zeros past the 19th.
size_t formatNineteenDigits(double magnitude, int decimals, char* out) {
  char scientific[kNumberTextCapacity];
  char* end = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                            std::chars_format::scientific, kMaxSignificantDigits - 1)
                  .ptr;
  char digits[kMaxSignificantDigits];
  digits[0] = scientific[0];
  std::memcpy(digits + 1, scientific + 2, kMaxSignificantDigits - 1);
  // The text is d.ddd...e+XX: from_chars takes a minus sign but no plus sign.
  const char* exponentText = scientific + kMaxSignificantDigits + 2;
  if (*exponentText == '+') ++exponentText;
  int exponent = 0;
  std::from_chars(exponentText, end, exponent);
  auto digitAt = [&](int position) {
    return position < kMaxSignificantDigits ? digits[position] : '0';
  };
  char* p = out;
  const int integerDigits = exponent + 1;
  for (int i = 0; i < integerDigits; ++i) *p++ = digitAt(i);
  if (decimals > 0) {
    *p++ = '.';
    for (int i = 0; i < decimals; ++i) *p++ = digitAt(integerDigits + i);
  }
  return static_cast<size_t>(p - out);
}

}  // namespace

float decimalToFloat(const DecimalNumber& number) {
  if (number.digits == 0) return withSign(number.negative, 0.0f);
  const int64_t decade = number.significantDigits - 1 + number.exponent;
  const uint64_t mantissa = widenTo19Digits(number.digits, number.significantDigits);
  if (decade > kTwoPow128Decade || (decade == kTwoPow128Decade && mantissa > kTwoPow128Digits))
    return withSign(number.negative, std::numeric_limits<float>::infinity());
  if (decade < kTwoPowMinus149Decade ||
      (decade == kTwoPowMinus149Decade && mantissa <= kTwoPowMinus149Digits))
    return withSign(number.negative, 0.0f);

  // From here the decade is small, so the text below is short; from_chars rounds it once.
  char text[kNumberTextCapacity];
  constexpr int kUint64Digits = 20;
  char* p = std::to_chars(text, text + kUint64Digits, number.digits).ptr;
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, number.exponent).ptr;
  float magnitude = 0.0f;
  const auto result = std::from_chars(text, p, magnitude);
  // Between the largest float and 2^128 the nearest float is the largest one.
  if (result.ec == std::errc::result_out_of_range || std::isinf(magnitude))
    magnitude = std::numeric_limits<float>::max();
  return withSign(number.negative, magnitude);
}

double numberTextToDouble(std::string_view text) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (!text.empty() && isAsciiLetter(text[0]))  // one of the words: inf..., or nan...
    return withSign(negative, asciiLowerCase(text[0]) == 'i'
                                  ? kInfinity
                                  : std::numeric_limits<double>::quiet_NaN());
  const SignificantDigits number = significantDigitsOf(text);
  // Far outside single precision's range the decade alone decides, before the double itself
  // could overflow or underflow.
  if (number.digits.empty() || number.decade < kTwoPowMinus149Decade)
    return withSign(negative, 0.0);
  if (number.decade > kTwoPow128Decade) return withSign(negative, kInfinity);
  const std::string exact =
      number.digits + "e" +
      std::to_string(number.decade - static_cast<int64_t>(number.digits.size()) + 1);
  double magnitude = 0.0;
  std::from_chars(exact.data(), exact.data() + exact.size(), magnitude);
  // The range is decided on the double, so that every value kept reads back from its text.
  if (magnitude >= 0x1p128) return withSign(negative, kInfinity);
  if (magnitude < 0x1p-149) return withSign(negative, 0.0);
  return withSign(negative, magnitude);
}

size_t formatShortestFixed(double value, char* out) {
  if (!std::isfinite(value)) return formatRounded(value, 0, out);
  constexpr ptrdiff_t kMinDecimals = 6;
  const std::to_chars_result written =
      std::to_chars(out, out + kShortestFixedCapacity, value, std::chars_format::fixed);
  assert(written.ec == std::errc());
  char* end = written.ptr;
  char* const point = std::find(out, end, '.');
  if (point == end) *end++ = '.';
  while (end - point - 1 < kMinDecimals) *end++ = '0';
  return static_cast<size_t>(end - out);
}

size_t formatTwoDecimals(double value, char* out) {
  if (!std::isfinite(value)) return formatRounded(value, 0, out);
  const std::to_chars_result written =
      std::to_chars(out, out + kTwoDecimalsCapacity, value, std::chars_format::fixed, 2);
  assert(written.ec == std::errc());
  return static_cast<size_t>(written.ptr - out);
}

size_t formatRounded(double value, int decimals, char* out) {
  if (std::isnan(value)) return copyText(std::signbit(value) ? "-NAN" : "+NAN", out);
  if (std::isinf(value)) return copyText(value < 0 ? "-INF" : "+INF", out);
  char* p = out;
  if (std::signbit(value)) *p++ = '-';  // also for a negative zero and for what rounds to zero
  const double magnitude = std::fabs(value);
  // Past 10^(19 - decimals) the fixed form would need more than 19 significant digits.
  double nineteenDigitLimit = 1.0;  // every power of ten up to 10^22 is exact in a double
  for (int i = decimals; i < kMaxSignificantDigits; ++i) nineteenDigitLimit *= 10.0;
  if (magnitude >= nineteenDigitLimit)
    return static_cast<size_t>(p - out) + formatNineteenDigits(magnitude, decimals, p);
  p = std::to_chars(p, out + kNumberTextCapacity, magnitude, std::chars_format::fixed, decimals)
          .ptr;
  return static_cast<size_t>(p - out);
}

size_t formatInteger(int64_t value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kNumberTextCapacity, value).ptr - out);
}

size_t formatNumberField(double value, char* out) {
  constexpr int kFieldWidth = 4;
  constexpr double kTwoPow31 = 2147483648.0;
  char text[kNumberTextCapacity];
  size_t length;
  if (std::fabs(value) < kTwoPow31) {
    // A whole-number field needs no general conversion: round to even, then plain digits.
    const auto magnitude = static_cast<int64_t>(std::nearbyint(std::fabs(value)));
    char* p = text;
    if (std::signbit(value)) *p++ = '-';
    p = std::to_chars(p, text + sizeof text, magnitude).ptr;
    length = static_cast<size_t>(p - text);
  } else {
    length = formatRounded(value, 0, text);
  }
  const size_t padding = length < kFieldWidth ? kFieldWidth - length : 0;
  std::memset(out, ' ', 1 + padding);
  std::memcpy(out + 1 + padding, text, length);
  return 1 + padding + length;
}

}  // namespace vornel
