#ifndef VORNEL_TEXTIO_NUMBER_TEXT_H
#define VORNEL_TEXTIO_NUMBER_TEXT_H

// Conversions between single-precision numbers and their text, free of streams so that the
// readers, the writers and the tests share one exact rule.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornel {

/// Only this many significant digits of a number's text count toward its value.
inline constexpr int kMaxSignificantDigits = 19;

constexpr bool isDecimalDigit(int c) { return static_cast<unsigned>(c - '0') < 10; }
/// A letter of the ASCII alphabet, in either case: what keywords and number words begin with.
constexpr bool isAsciiLetter(int c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26; }
constexpr char asciiLowerCase(int c) { return static_cast<char>(isAsciiLetter(c) ? c | 0x20 : c); }

/// Where the reading of an exponent's digits stops growing it: far past any float, far from
/// overflow.
inline constexpr int64_t kExponentClamp = 1'000'000'000;

/// A decimal number as its text gives it: value = digits x 10^exponent, with the leading zeros
/// dropped and only the first kMaxSignificantDigits digits kept.
struct DecimalNumber {
  bool negative = false;
  uint64_t digits = 0;
  int significantDigits = 0;
  int64_t exponent = 0;
  bool hasExponent = false;  ///< an e or E was part of the text
};

/// The short plain numbers of a grid: true, with the correctly rounded value, when the number has
/// no exponent, at most 7 significant digits and at most 10 decimals; false otherwise. Inline,
/// as the cell pass calls it for every value.
inline bool fastDecimalToFloat(const DecimalNumber& number, float& value) {
  // Below 2^24 the digits are an exact float, and every power of ten up to 10^10 is one too, so
  // one float division rounds correctly.
  constexpr int kFastMaxDigits = 7;
  static constexpr float kExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (number.hasExponent || number.significantDigits > kFastMaxDigits || number.exponent > 0 ||
      number.exponent < -10)
    return false;
  // Through a signed integer, which converts in one instruction; 0 for a zero of either sign.
  auto magnitude = static_cast<float>(static_cast<int64_t>(number.digits));
  if (number.exponent < 0) magnitude /= kExactPowersOfTen[-number.exponent];
  value = number.negative ? -magnitude : magnitude;
  return true;
}

/// The general exact conversion: the nearest float, ties to even; a magnitude of 2^128 or more is
/// an infinity and one below 2^-149 a zero, both of the number's sign.
float decimalToFloat(const DecimalNumber& number);

/// The exact conversion of a whole number text that the "%f" scanner took (sign, digits, point,
/// exponent, or a word for an infinity or a NaN) to the nearest double, every digit counted, ties
/// to even. The range stays single precision's, decided on that double: a magnitude of 2^128 or
/// more is an infinity and one below 2^-149 a zero, both of the number's sign.
double numberTextToDouble(std::string_view text);

/// Room for any text below, of any double: a sign, the 309 integer digits of the largest double,
/// a point, 6 decimals.
inline constexpr size_t kNumberTextCapacity = 1 + 309 + 1 + 6;

/// Writes value rounded to `decimals` (0 to 6) decimals, ties to even on the exact binary value,
/// at most 19 significant digits with zeros after, "-" for any negative value, +INF/-INF/+NAN/-NAN
/// for the non-finite ones. Returns the length written to out (no terminator).
size_t formatRounded(double value, int decimals, char* out);

/// Room for the shortest fixed text of any double: a sign, "0." and 340 decimals, as the first
/// digit of the smallest double is its 324th decimal and no shortest text has more than 17
/// digits; or a sign, the largest double's 309 digits and ".000000", which is shorter.
inline constexpr size_t kShortestFixedCapacity = 1 + 2 + 340;

/// Writes value in fixed notation as the shortest text that reads back as the same double,
/// padded with zeros to at least six decimals; +INF/-INF/+NAN/-NAN for the non-finite ones.
/// Returns the length written to out.
size_t formatShortestFixed(double value, char* out);

/// Room for any double with two decimals: a sign, the largest double's 309 digits, a point and
/// two decimals.
inline constexpr size_t kTwoDecimalsCapacity = 1 + 309 + 1 + 2;

/// Writes value with two decimals, every digit of its integer part: its exact binary value
/// rounded, ties to even (78.125 gives 78.12); +INF/-INF/+NAN/-NAN for the non-finite ones.
/// Returns the length written to out.
size_t formatTwoDecimals(double value, char* out);

/// The number field " %4.0f": a space, then the value rounded to a whole number, right-aligned in
/// four characters and never cut. Returns the length written to out.
size_t formatNumberField(double value, char* out);

/// Plain signed decimal, as "%d" writes it. Returns the length written to out.
size_t formatInteger(int64_t value, char* out);

}  // namespace vornel

#endif
