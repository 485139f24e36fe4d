#ifndef VORNEL_TEXTIO_NUMBER_SCANNER_H
#define VORNEL_TEXTIO_NUMBER_SCANNER_H

// The one scanner of "%f" text. It reads its bytes through a cursor, so that the reader can run
// it on a bare pointer where the window holds whole tokens (the cell pass's every value) and on
// the refilling stream where a token may cross a buffer's end. It lives in a header so that the
// cell pass gets it inlined.

#include <cstdint>
#include <limits>

#include "textio/number_text.h"

namespace vornel {

/// The value of a digit byte; 10 or more for any other byte.
inline uint32_t digitValue(char c) { return static_cast<unsigned char>(c) - uint32_t{'0'}; }

/// The cursor over a window known to end at white space or at a sentinel byte that no number
/// takes: no scan can run past its end, so it needs no end test.
struct WindowCursor {
  const char* at;
  int peek() const { return static_cast<unsigned char>(*at); }
  void advance() { ++at; }
};

namespace scanner {

// A digit after the leading zeros, before the point.
inline void addIntegerDigit(DecimalNumber& number, int c) {
  if (number.significantDigits < kMaxSignificantDigits) {
    number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
    ++number.significantDigits;
  } else {
    ++number.exponent;  // a digit past the 19th only sets the scale
  }
}

// A digit after the leading zeros, behind the point.
inline void addFractionDigit(DecimalNumber& number, int c) {
  if (number.significantDigits == kMaxSignificantDigits) return;
  --number.exponent;
  number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
  ++number.significantDigits;
}

// +INF, -INF, +NAN or -NAN after its sign.
template <class Cursor>
inline bool takeSignedWord(Cursor& in, bool negative, float& value) {
  const char* word = in.peek() == 'I' ? "INF" : "NAN";
  for (const char* letter = word; *letter != '\0'; ++letter) {
    if (in.peek() != *letter) return false;  // the letters before the break stay taken
    in.advance();
  }
  const float magnitude = word[0] == 'I' ? std::numeric_limits<float>::infinity()
                                         : std::numeric_limits<float>::quiet_NaN();
  value = negative ? -magnitude : magnitude;
  return true;
}

// The exponent after its e or E, which is taken even when no digit follows: "5e" reads as 5.
template <class Cursor>
inline void takeExponent(Cursor& in, DecimalNumber& number) {
  in.advance();
  number.hasExponent = true;
  int c = in.peek();
  const bool negative = c == '-';
  if (c == '+' || c == '-') {
    in.advance();
    c = in.peek();
  }
  int64_t exponent = 0;
  for (; isDecimalDigit(c); in.advance(), c = in.peek())
    if (exponent < kExponentClamp) exponent = exponent * 10 + (c - '0');
  number.exponent += negative ? -exponent : exponent;
}

// The general conversion gets a copy: the scanner's own number, whose address is then never
// taken, lives in registers.
inline float generalDecimalToFloat(DecimalNumber number) { return decimalToFloat(number); }

}  // namespace scanner

/// "%f" once the white space is skipped, over a cursor with peek() (the next byte, or -1 at the
/// end of the data) and advance(). False, with value unchanged, when no number stands there.
/// In the header, with its parts, so that it is inlined: a cursor or a number whose address
/// reached a call would live in memory, and every byte would cost a store.
template <class Cursor>
inline bool takeNumber(Cursor& in, float& value) {
  using namespace scanner;
  DecimalNumber number;
  int c = in.peek();
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    in.advance();
    c = in.peek();
    if (c == 'I' || c == 'N') return takeSignedWord(in, number.negative, value);
  }
  bool anyDigit = false;
  // Leading zeros, here and behind the point, are not significant: the digit loops need no
  // test for them.
  for (; c == '0'; in.advance(), c = in.peek()) anyDigit = true;
  if (isDecimalDigit(c)) {
    anyDigit = true;
    do {
      addIntegerDigit(number, c);
      in.advance();
      c = in.peek();
    } while (isDecimalDigit(c));
  }
  if (c == '.') {
    in.advance();
    c = in.peek();
    if (number.digits == 0) {
      for (; c == '0'; in.advance(), c = in.peek()) {
        anyDigit = true;
        --number.exponent;
      }
    }
    for (; isDecimalDigit(c); in.advance(), c = in.peek()) {
      anyDigit = true;
      addFractionDigit(number, c);
    }
  }
  if (!anyDigit) return false;
  if (c == 'e' || c == 'E') takeExponent(in, number);
  if (!fastDecimalToFloat(number, value)) value = generalDecimalToFloat(number);
  return true;
}

}  // namespace vornel

#endif
