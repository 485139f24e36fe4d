#ifndef VORNEL_TEXTIO_NUMBER_SCANNER_H
#define VORNEL_TEXTIO_NUMBER_SCANNER_H

// The one scanner of "%f" text. It reads its bytes through a cursor, so that the reader can run
// it on a bare pointer where the window holds whole tokens (the cell pass's every value) and on
// the refilling stream where a token may cross a buffer's end. It lives in a header so that the
// cell pass gets it inlined.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "textio/number_text.h"

namespace vornel {

/// The value of a digit byte; 10 or more for any other byte.
inline uint32_t digitValue(char c) { return static_cast<unsigned char>(c) - uint32_t{'0'}; }

/// The words for a NaN or an infinity that a number read takes.
enum class NumberWords {
  kSignedCapitals,  ///< "+INF", "-INF", "+NAN", "-NAN" only: every "%f" read
  /// Also nan, inf and infinity in any letter case, with or without a sign, and nan(...) with
  /// letters, digits and _ inside: how GIS tools and C libraries write empty grid cells.
  kAnySpelling,
};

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

// nan, inf, infinity or nan(...), in any letter case, after the sign if any. False when the
// letters spell none of them: a word that begins as these do is then taken as far as its
// letters go, as "+IN" is by "%f", and any other stays in the stream.
template <class Cursor>
bool takeAnyNumberWord(Cursor& in, bool negative, float& value) {
  if (const char first = asciiLowerCase(in.peek()); first != 'i' && first != 'n') return false;
  constexpr size_t kLongestWord = 8;  // "infinity"
  char word[kLongestWord + 1];
  size_t length = 0;
  for (; length <= kLongestWord && isAsciiLetter(in.peek()); in.advance())
    word[length++] = asciiLowerCase(in.peek());
  const std::string_view letters(word, length);
  float magnitude;
  if (letters == "inf" || letters == "infinity") {
    magnitude = std::numeric_limits<float>::infinity();
  } else if (letters == "nan") {
    magnitude = std::numeric_limits<float>::quiet_NaN();
    if (in.peek() == '(') {  // nan(ind), as C and Windows runtimes print some NaNs
      in.advance();
      for (int c; isAsciiLetter(c = in.peek()) || isDecimalDigit(c) || c == '_';) in.advance();
      if (in.peek() != ')') return false;
      in.advance();
    }
  } else {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Where no digit or point begins a number, after the sign if any: the words of kWords.
template <NumberWords kWords, class Cursor>
bool takeNumberWord(Cursor& in, bool signTaken, bool negative, float& value) {
  if constexpr (kWords == NumberWords::kAnySpelling) {
    return takeAnyNumberWord(in, negative, value);
  } else {
    return signTaken && (in.peek() == 'I' || in.peek() == 'N') &&
           takeSignedWord(in, negative, value);
  }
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
/// end of the data) and advance(), with the words of kWords. False, with value unchanged, when
/// no number stands there. In the header, with its parts, so that it is inlined: a cursor or a
/// number whose address reached a call would live in memory, and every byte would cost a store.
template <NumberWords kWords, class Cursor>
inline bool takeNumber(Cursor& in, float& value) {
  using namespace scanner;
  DecimalNumber number;
  int c = in.peek();
  const bool signTaken = c == '+' || c == '-';
  if (signTaken) {
    number.negative = c == '-';
    in.advance();
    c = in.peek();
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
  } else if (!anyDigit && c != '.') {
    // No number begins here: the words are the slow way out of the scan.
    return takeNumberWord<kWords>(in, signTaken, number.negative, value);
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
