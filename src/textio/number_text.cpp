#include "textio/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vornel {
namespace {

// The first 19 significant digits of 2^128 and of 2^-149; neither power ends there, so a
// 19-digit mantissa equal to one of them lies strictly below that power.
constexpr uint64_t kTwoPow128Digits = 3402823669209384634ULL;
constexpr int kTwoPow128Decade = 38;
constexpr uint64_t kTwoPowMinus149Digits = 1401298464324817070ULL;
constexpr int kTwoPowMinus149Decade = -45;

float withSign(bool negative, float magnitude) { return negative ? -magnitude : magnitude; }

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
                            std::chars_format::scientific, kMaxSignificantDigits - 1).ptr;
  char digits[kMaxSignificantDigits];
  digits[0] = scientific[0];
  std::memcpy(digits + 1, scientific + 2, kMaxSignificantDigits - 1);
  // The text is d.ddd...e+XX: from_chars takes a minus sign but no plus sign.
  const char* exponentText = scientific + kMaxSignificantDigits + 2;
  if (*exponentText == '+') ++exponentText;
  int exponent = 0;
  std::from_chars(exponentText, end, exponent);
  auto digitAt = [&](int position) { return position < kMaxSignificantDigits ? digits[position] : '0'; };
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
  p = std::to_chars(p, out + kNumberTextCapacity, magnitude, std::chars_format::fixed, decimals).ptr;
  return static_cast<size_t>(p - out);
}

size_t formatInteger(int64_t value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kNumberTextCapacity, value).ptr - out);
}

size_t formatNumberField(float value, char* out) {
  constexpr int kFieldWidth = 4;
  constexpr float kTwoPow31 = 2147483648.0f;
  char text[kNumberTextCapacity];
  size_t length;
  if (std::fabs(value) < kTwoPow31) {
    // A whole-number field needs no general conversion: round to even, then plain digits.
    const auto magnitude = static_cast<int64_t>(std::nearbyint(std::fabs(static_cast<double>(value))));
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
