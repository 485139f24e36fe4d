#ifndef VORNEL_TEXTIO_TOKEN_PARSER_H
#define VORNEL_TEXTIO_TOKEN_PARSER_H

// Every read rule of the program's text, each a pure function from bytes to a value, the place
// just after what it took and a result code, in the shape of std::from_chars. The rules of the
// cell pass are inline here, so that each grid's read gets them in its own place.
//
// The bytes are a window: [first, last) holds whole tokens, each ending at white space or at
// last; from last on stand bytes without white space, then eight NUL bytes. A ByteSource's
// windows are such, and so is a text in memory with eight NUL bytes behind it. Every parse skips
// white space first. None reads past those NUL bytes, and none needs an end test per byte: a
// scan stops at the white space that ends its token or at the NUL bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "textio/number_text.h"
#include "textio/white_space.h"

namespace vornel {

/// What a parse found.
enum class ParseCode {
  kOk,          ///< the value is stored
  kNone,        ///< no value of its kind stands here; nothing is stored
  kOutOfRange,  ///< a number stands here, outside the value's range; nothing is stored
};

/// A parse's code and its place: just after the bytes it took, also when it found nothing (a
/// sign alone, the digits before a stray byte), as a formatted read leaves its stream.
struct ParseResult {
  const char* ptr;
  ParseCode code;
};

/// The words for a NaN or an infinity that a number read takes.
enum class NumberWords {
  kSignedCapitals,  ///< "+INF", "-INF", "+NAN", "-NAN" only: every "%f" read
  /// Also nan, inf and infinity in any letter case, with or without a sign, and nan(...) with
  /// letters, digits and _ inside: how GIS tools and C libraries write empty grid cells.
  kAnySpelling,
};

/// True when a token that runs to p ends there: at white space, or at the end of the window.
inline bool endsToken(const char* p, const char* last) { return p == last || isWhiteSpace(*p); }

/// "%s": the token up to white space, a view of the window's bytes; kNone at the end of the
/// window.
ParseResult parseName(const char* first, const char* last, std::string_view& name);
/// "%d". A sign with no digit after it is taken; kOutOfRange outside signed 32-bit.
ParseResult parseInt(const char* first, const char* last, int32_t& value);
/// "%d" as a whole token, as the control file's counts are: 10.5 and 24, are none.
ParseResult parseIntToken(const char* first, const char* last, int32_t& value);
/// A header's count: a whole-token "%d" of 0 or more, with a zero fraction or none: 40.0 is 40;
/// 40.5, 4.0e1 and 40.0x are none.
ParseResult parseCount(const char* first, const char* last, int32_t& value);
/// A header's map coordinate: a whole-token number of "%f" to the nearest double, every digit of
/// its text counted, in single precision's range (numberTextToDouble).
ParseResult parseCoordinate(const char* first, const char* last, double& value);
/// A header's no-data value: as a coordinate, with the number words of grid values.
ParseResult parseNoDataValue(const char* first, const char* last, double& value);

/// The value of a digit byte; 10 or more for any other byte.
inline uint32_t digitValue(char c) { return static_cast<unsigned char>(c) - uint32_t{'0'}; }

namespace detail {

inline int byteAt(const char* p) { return static_cast<unsigned char>(*p); }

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
inline bool takeSignedWord(const char*& p, bool negative, float& value) {
  const char* word = *p == 'I' ? "INF" : "NAN";
  for (const char* letter = word; *letter != '\0'; ++letter, ++p)
    if (*p != *letter) return false;  // the letters before the break stay taken
  const float magnitude = word[0] == 'I' ? std::numeric_limits<float>::infinity()
                                         : std::numeric_limits<float>::quiet_NaN();
  value = negative ? -magnitude : magnitude;
  return true;
}

// nan, inf, infinity or nan(...), in any letter case, after the sign if any. False when the
// letters spell none of them: a word that begins as these do is then taken as far as its
// letters go, as "+IN" is by "%f", and any other is left. Inline, as every scan that reaches it
// is: a position whose address reached a call would live in memory for the whole scan.
inline bool takeAnyNumberWord(const char*& p, bool negative, float& value) {
  if (const char first = asciiLowerCase(byteAt(p)); first != 'i' && first != 'n') return false;
  constexpr size_t kLongestWord = 8;  // "infinity"
  char word[kLongestWord + 1];
  size_t length = 0;
  for (; length <= kLongestWord && isAsciiLetter(byteAt(p)); ++p)
    word[length++] = asciiLowerCase(byteAt(p));
  const std::string_view letters(word, length);
  float magnitude;
  if (letters == "inf" || letters == "infinity") {
    magnitude = std::numeric_limits<float>::infinity();
  } else if (letters == "nan") {
    magnitude = std::numeric_limits<float>::quiet_NaN();
    if (*p == '(') {  // nan(ind), as C and Windows runtimes print some NaNs
      ++p;
      while (isAsciiLetter(byteAt(p)) || isDecimalDigit(byteAt(p)) || *p == '_') ++p;
      if (*p != ')') return false;
      ++p;
    }
  } else {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Where no digit or point begins a number, after the sign if any: the words of kWords.
template <NumberWords kWords>
bool takeNumberWord(const char*& p, bool signTaken, bool negative, float& value) {
  if constexpr (kWords == NumberWords::kAnySpelling) {
    return takeAnyNumberWord(p, negative, value);
  } else {
    return signTaken && (*p == 'I' || *p == 'N') && takeSignedWord(p, negative, value);
  }
}

// The exponent after its e or E, which is taken even when no digit follows: "5e" reads as 5.
inline void takeExponent(const char*& p, DecimalNumber& number) {
  ++p;
  number.hasExponent = true;
  int c = byteAt(p);
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = byteAt(++p);
  int64_t exponent = 0;
  for (; isDecimalDigit(c); c = byteAt(++p))
    if (exponent < kExponentClamp) exponent = exponent * 10 + (c - '0');
  number.exponent += negative ? -exponent : exponent;
}

// The general conversion gets a copy: the scanner's own number, whose address is then never
// taken, lives in registers.
inline float generalDecimalToFloat(DecimalNumber number) { return decimalToFloat(number); }

// "%f" from p, a token's start, with the words of kWords; false when no number stands there.
// Inline with its parts: a number whose address reached a call would live in memory, and every
// byte would cost a store.
template <NumberWords kWords>
inline bool takeNumber(const char*& p, float& value) {
  DecimalNumber number;
  int c = byteAt(p);
  const bool signTaken = c == '+' || c == '-';
  if (signTaken) {
    number.negative = c == '-';
    c = byteAt(++p);
  }
  bool anyDigit = false;
  // Leading zeros, here and behind the point, are not significant: the digit loops need no
  // test for them.
  for (; c == '0'; c = byteAt(++p)) anyDigit = true;
  if (isDecimalDigit(c)) {
    anyDigit = true;
    do {
      addIntegerDigit(number, c);
      c = byteAt(++p);
    } while (isDecimalDigit(c));
  } else if (!anyDigit && c != '.') {
    // No number begins here: the words are the slow way out of the scan.
    return takeNumberWord<kWords>(p, signTaken, number.negative, value);
  }
  if (c == '.') {
    c = byteAt(++p);
    if (number.digits == 0) {
      for (; c == '0'; c = byteAt(++p)) {
        anyDigit = true;
        --number.exponent;
      }
    }
    for (; isDecimalDigit(c); c = byteAt(++p)) {
      anyDigit = true;
      addFractionDigit(number, c);
    }
  }
  if (!anyDigit) return false;
  if (c == 'e' || c == 'E') takeExponent(p, number);
  if (!fastDecimalToFloat(number, value)) value = generalDecimalToFloat(number);
  return true;
}

/// What the first two bytes of a token say, indexed by the first plus 256 times the second: one
/// digit and white space, or two digits, each with the digits' value; else nothing. Built once,
/// in token_parser.cpp.
struct TokenStartTable {
  static constexpr uint16_t kOneDigit = 0x100, kTwoDigits = 0x200, kValue = 0xFF;
  uint16_t byPair[1 << 16];
};
extern const TokenStartTable kTokenStarts;

template <class Number>
inline bool takeTokenStart(const char*& p, unsigned start, size_t size, Number& value) {
  value = static_cast<Number>(start & TokenStartTable::kValue);
  p += size;  // the token and the white space after it
  return true;
}

// The commonest values of all, "3", "12" and "123", by one look-up of the token's first two
// bytes; p is taken past the white space that ends them.
template <class Number>
inline bool takeOneToThreeDigits(const char*& p, Number& value) {
  // Wherever a token starts, the byte behind it can be read: it is white space, one of the
  // held-back bytes or a NUL byte.
  const unsigned firstTwo = static_cast<unsigned>(byteAt(p)) | static_cast<unsigned>(byteAt(p + 1))
                                                                   << 8;
  const unsigned start = kTokenStarts.byPair[firstTwo];
  if (start & TokenStartTable::kOneDigit) return takeTokenStart(p, start, 2, value);
  // Two digits next, laid out straight after one: where classes of one and of two digits mix,
  // the processor goes both ways in turn.
  if (!(start & TokenStartTable::kTwoDigits)) [[unlikely]]
    return false;
  if (isWhiteSpace(p[2])) [[likely]]
    return takeTokenStart(p, start, 3, value);
  // "123": the length a branch, which the processor foresees through a run of such tokens,
  // where a length worked out from the bytes would hold up the next token's read.
  if (const uint32_t third = digitValue(p[2]); third < 10 && isWhiteSpace(p[3])) {
    value = static_cast<Number>((start & TokenStartTable::kValue) * 10 + third);
    p += 4;
    return true;
  }
  return false;
}

// Most values of a grid are short plain integers that end at white space: "-9999", "3". They
// need neither the general scanner nor a conversion; anything else is left to the scanner, with
// p at the token's start. Number is float or int32_t: below 2^24 the integer is exact in either
// (and -0 a float's). The token at p may start at the window's end: it then ends at the NUL
// bytes, which are no white space, and is left.
template <class Number>
inline bool takeShortInteger(const char*& p, Number& value) {
  constexpr size_t kExactDigits = 7;
  // Most often the token starts at once: the white space behind the last one went with it.
  if (takeOneToThreeDigits(p, value)) return true;
  if (const char* token = afterWhiteSpace(p); token != p) {
    p = token;
    if (takeOneToThreeDigits(p, value)) return true;
  }
  const char* digits = p + (*p == '-');
  uint32_t magnitude = 0;  // wraps on a long token, which is then left to the scanner
  size_t length = 0;
  for (uint32_t digit; (digit = digitValue(digits[length])) < 10; ++length)
    magnitude = magnitude * 10 + digit;
  // One test for "no digit" and "too many digits": the length less one, taken unsigned.
  if (length - 1 >= kExactDigits || !isWhiteSpace(digits[length])) return false;
  const auto number = static_cast<Number>(magnitude);
  value = digits != p ? -number : number;
  p = digits + length + 1;
  return true;
}

// A grid value from p, a token's start or the window's end, by the general scanner.
inline ParseResult scanGridValue(const char* p, const char* last, float& value) {
  if (p == last) return {p, ParseCode::kNone};
  float number;
  if (!takeNumber<NumberWords::kAnySpelling>(p, number) || !endsToken(p, last))
    return {p, ParseCode::kNone};
  value = number;
  return {p + (p != last), ParseCode::kOk};  // with the white-space byte that ends the token
}

// The integer part of a number, truncated toward zero; false when it has none in signed 32-bit:
// a NaN, an infinity, or a magnitude of 2^31 or more.
inline bool integerPart(float value, int32_t& integer) {
  if (!(std::fabs(value) < 2147483648.0f)) return false;
  integer = static_cast<int32_t>(value);
  return true;
}

}  // namespace detail

/// "%f", with the words +INF, -INF, +NAN and -NAN only.
inline ParseResult parseFloat(const char* first, const char* last, float& value) {
  const char* p = afterWhiteSpace(first);
  if (p == last) return {p, ParseCode::kNone};
  float number;
  if (!detail::takeNumber<NumberWords::kSignedCapitals>(p, number)) return {p, ParseCode::kNone};
  value = number;
  return {p, ParseCode::kOk};
}

/// A grid value: "%f" with the number words of any spelling, as a token of its own, so that 12x,
/// 72,5 and nanx are none. The white-space byte that ends it is taken with it.
inline ParseResult parseGridValue(const char* first, const char* last, float& value) {
  const char* p = first;
  if (detail::takeShortInteger(p, value)) return {p, ParseCode::kOk};
  return detail::scanGridValue(p, last, value);
}

/// The class number of a cell: the integer part of its grid value (parseGridValue), truncated
/// toward zero; kOutOfRange for a NaN, an infinity or a magnitude of 2^31 or more. A plain short
/// integer needs no conversion.
inline ParseResult parseCellClass(const char* first, const char* last, int32_t& value) {
  const char* p = first;
  if (detail::takeShortInteger(p, value)) return {p, ParseCode::kOk};
  float number;
  const ParseResult read = detail::scanGridValue(p, last, number);
  if (read.code != ParseCode::kOk) return read;
  return {read.ptr, detail::integerPart(number, value) ? ParseCode::kOk : ParseCode::kOutOfRange};
}

}  // namespace vornel

#endif
