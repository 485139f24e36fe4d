// Text streams: the byte source's windows over the text-file convention, the read rules of the
// parser, the write conversions and the number field, and the exact decimal-to-float rule behind
// a float's read.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"
#include "textio/text_writer.h"
#include "textio/token_parser.h"

namespace vornel {
namespace {

using namespace std::string_view_literals;
using test::readFile;
using test::restOf;
using test::TempDir;
using test::writeFile;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Windows that cut every token, a CR or a 0x1A at a window's edge, and the window of every run:
// every reading result must be the same with any of them.
constexpr size_t kWindowSizes[] = {1, 2, 3, 7, ByteSource::kWindowSize};

/// A float as the tables spell it: "%.9g" names every float exactly; the sign of infinities and
/// NaNs is always shown.
std::string describe(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "+nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "+inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

/// A double as the tables spell it: the shortest text that reads back as it.
std::string describe(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "+nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "+inf";
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

/// What a parse of an integer found: the integer, "out-of-range" or "none".
std::string describe(ParseCode code, int32_t value) {
  if (code == ParseCode::kOk) return std::to_string(value);
  return code == ParseCode::kOutOfRange ? "out-of-range" : "none";
}

void appendItem(std::string& items, const std::string& item) {
  if (!items.empty()) items += ' ';
  items += item;
}

/// A text in memory as the parsers take it, with the NUL bytes of a window behind it: the
/// parsers alone, with no source.
class MemoryReading {
 public:
  explicit MemoryReading(std::string_view text)
      : bytes_(std::string(text) + std::string(ByteSource::kSentinels, '\0')),
        at_(bytes_.data()),
        last_(bytes_.data() + text.size()) {}

  template <class Parse, class Value>
  ParseCode parse(Parse rule, Value& value) {
    const ParseResult read = rule(at_, last_, value);
    at_ = read.ptr;
    return read.code;
  }
  void skipWhiteSpace() { at_ = afterWhiteSpace(at_); }
  std::string lookAtToken() {
    skipWhiteSpace();
    std::string_view token;
    parseName(at_, last_, token);
    return std::string(token);
  }
  int peek() const { return at_ < last_ ? static_cast<unsigned char>(*at_) : -1; }
  void take() { ++at_; }
  std::string rest() const { return {at_, last_}; }

 private:
  std::string bytes_;
  const char* at_;
  const char* last_;
};

/// A text read through a source with windows of the given size, the parsers run on each token.
class SourceReading {
 public:
  SourceReading(std::string_view text, size_t windowSize)
      : source_(ByteSource::ofText(text, windowSize)) {}

  template <class Parse, class Value>
  ParseCode parse(Parse rule, Value& value) {
    return parseNextToken(source_, rule, value);
  }
  void skipWhiteSpace() { source_.skipToToken(); }
  // The whole token is in the window: the source needs no look further ahead.
  std::string lookAtToken() {
    const char* const start = source_.skipToToken();
    std::string_view token;
    parseName(start, source_.end(), token);
    return std::string(token);
  }
  int peek() {
    if (source_.at() == source_.end() && !source_.next()) return -1;
    return static_cast<unsigned char>(*source_.at());
  }
  void take() { source_.takeTo(source_.at() + 1); }
  std::string rest() { return restOf(source_); }

 private:
  ByteSource source_;
};

// The reads of a format, each named in braces: {float} "%f" (parseFloat), {int} "%d"
// (parseInt), {name} "%s" (parseName), {value} a whole-token grid value (parseGridValue),
// {class} a cell's class number (parseCellClass), {coordinate} a header's map coordinate,
// {no-data} a header's no-data value, {peek} the next token, looked at and left.
enum class Read { kFloat, kInt, kName, kValue, kClass, kCoordinate, kNoData, kPeek };

Read readNamed(std::string_view name) {
  constexpr std::pair<std::string_view, Read> kNames[] = {
      {"float", Read::kFloat},    {"int", Read::kInt},     {"name", Read::kName},
      {"value", Read::kValue},    {"class", Read::kClass}, {"coordinate", Read::kCoordinate},
      {"no-data", Read::kNoData}, {"peek", Read::kPeek}};
  for (const auto& [known, read] : kNames)
    if (known == name) return read;
  ADD_FAILURE() << "no read named " << name;
  return Read::kName;
}

// One read; false when it took nothing. A parse that finds no value must leave its variable as
// it was.
template <class Reading>
bool applyConversion(Reading& reading, Read conversion, std::string& stored) {
  constexpr float kUntouchedNumber = 777.0f;
  constexpr int32_t kUntouchedInteger = 777;
  switch (conversion) {
    case Read::kFloat: {
      float value = kUntouchedNumber;
      if (reading.parse(parseFloat, value) == ParseCode::kOk) {
        appendItem(stored, describe(value));
        return true;
      }
      EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(kUntouchedNumber));
      return false;
    }
    case Read::kInt: {
      int32_t value = kUntouchedInteger;
      const ParseCode code = reading.parse(parseInt, value);
      if (code == ParseCode::kOk) {
        appendItem(stored, std::to_string(value));
        return true;
      }
      EXPECT_EQ(value, kUntouchedInteger);
      if (code == ParseCode::kOutOfRange) appendItem(stored, "out-of-range");
      return false;
    }
    case Read::kValue: {
      float value = kUntouchedNumber;
      if (reading.parse(parseGridValue, value) == ParseCode::kOk) {
        appendItem(stored, describe(value));
        return true;
      }
      EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(kUntouchedNumber));
      appendItem(stored, "none");
      return false;
    }
    case Read::kCoordinate:  // a double, "+INF" and the like its only words
    case Read::kNoData: {    // a double, with the words of grid values
      double value = kUntouchedNumber;
      const ParseCode code = conversion == Read::kNoData ? reading.parse(parseNoDataValue, value)
                                                         : reading.parse(parseCoordinate, value);
      if (code == ParseCode::kOk) {
        appendItem(stored, describe(value));
        return true;
      }
      EXPECT_EQ(value, kUntouchedNumber);
      appendItem(stored, "none");
      return false;
    }
    case Read::kPeek: {
      appendItem(stored, "[" + reading.lookAtToken() + "]");
      return true;
    }
    case Read::kClass: {  // the integer part of a whole-token grid value
      int32_t value = kUntouchedInteger;
      const ParseCode code = reading.parse(parseCellClass, value);
      appendItem(stored, describe(code, value));
      if (code == ParseCode::kOk) return true;
      EXPECT_EQ(value, kUntouchedInteger);
      return code == ParseCode::kOutOfRange;  // the number was taken
    }
    case Read::kName: {
      std::string_view value = "untouched";
      if (reading.parse(parseName, value) == ParseCode::kOk) {
        appendItem(stored, "[" + std::string(value) + "]");
        return true;
      }
      EXPECT_EQ(value, "untouched");
      return false;
    }
  }
  return false;
}

// Walks a read format as the reading modules do: a read, a blank, or a literal character; the
// first read or literal that takes nothing ends the format.
template <class Reading>
void applyFormat(Reading& reading, std::string_view format, std::string& stored) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{') {
      const size_t end = format.find('}', i);
      if (!applyConversion(reading, readNamed(format.substr(i + 1, end - i - 1)), stored)) return;
      i = end;
    } else if (format[i] == ' ') {
      reading.skipWhiteSpace();
    } else if (reading.peek() == static_cast<unsigned char>(format[i])) {
      reading.take();
    } else {
      return;
    }
  }
}

struct ReadCase {
  std::string_view format;
  std::string_view input;
  std::string_view stored;  ///< what the conversions stored, in order, as describe() spells it
  std::string_view rest;    ///< what the stream still delivers afterwards
  int times = 1;            ///< how often the format is applied, as a reader loops over values
};

// A literal "\x1A" is closed off with "" so that a following hex digit is not part of it.
const ReadCase kReadCases[] = {
    // Plain numbers and what ends them.
    {"{float}", "25", "25", ""},
    {"{float}", " \t\n\v\f-12.5x", "-12.5", "x"},
    {"{float}", "+5", "5", ""},
    {"{float}", "5.", "5", ""},
    {"{float}", ".5", "0.5", ""},
    {"{float}", "5.0", "5", ""},
    {"{float}", "007.50", "7.5", ""},
    {"{float}", ". 5", "", " 5"},
    {"{float}", "-.x", "", "x"},
    {"{float}", "1e3", "1000", ""},
    {"{float}", "1E3 ", "1000", " "},
    {"{float}", "1000", "1000", ""},
    {"{float}", "2.5e-1", "0.25", ""},
    {"{float}", "5e", "5", ""},
    {"{float}", "5ex", "5", "x"},
    {"{float}", "1,5", "1", ",5"},
    {"{float}", "-0", "-0", ""},
    {"{float}", "-0.000e7", "-0", ""},
    {"{float}", "0", "0", ""},
    {"{float}", "abc", "", "abc"},
    {"{float}", "", "", ""},
    {"{float}", " \n ", "", ""},
    // The words: only signed, only in capitals.
    {"{float}", "+INF", "+inf", ""},
    {"{float}", "-INF ", "-inf", " "},
    {"{float}", "+NAN", "+nan", ""},
    {"{float}", "-NAN", "-nan", ""},
    {"{float}", "+INFINITY", "+inf", "INITY"},
    {"{float}", "INF", "", "INF"},
    {"{float}", "inf", "", "inf"},
    {"{float}", "+inf", "", "inf"},
    {"{float}", "NAN", "", "NAN"},
    {"{float}", "-nan", "", "nan"},
    {"{float}", "+INX", "", "X"},
    {"{float}", "-NA", "", ""},
    // Only the first 19 significant digits count; the ones after them only set the scale.
    {"{float}", "16777217.000000000001", "16777216", ""},  // the 20th digit is dropped: a tie
    {"{float}", "16777217.00000000001", "16777218", ""},   // the 19th digit still counts
    {"{float}", "000000000000000000000016777217.000000000001", "16777216", ""},
    {"{float}", "12345678901234567890123", "1.23456794e+22", ""},
    {"{float}", "0.000000000000000000000012345678901234567890123e25", "123.456787", ""},
    // Exactly halfway between two floats: to the even one.
    {"{float}", "16777217", "16777216", ""},
    {"{float}", "16777219", "16777220", ""},
    {"{float}", "-16777217", "-16777216", ""},
    {"{float}", "16777215.5", "16777216", ""},
    {"{float}", "8388608.5", "8388608", ""},
    {"{float}", "8388609.5", "8388610", ""},
    {"{float}", "1.6777217e7", "16777216", ""},
    // Rounded once: through a double each of these would land on a tie and go the wrong way.
    {"{float}", "1.000000059604644776", "1.00000012", ""},
    {"{float}", "16777217.0000000001", "16777218", ""},
    {"{float}", "2.1019476964872256e-45", "1.40129846e-45", ""},
    // Subnormals and the bottom edge.
    {"{float}", "1.17549435e-38", "1.17549435e-38", ""},
    {"{float}", "1.17549421e-38", "1.17549421e-38", ""},
    {"{float}", "4.2e-45", "4.20389539e-45", ""},
    {"{float}", "2.1019476964872257e-45", "2.80259693e-45", ""},
    {"{float}", "1.401298464324817071e-45", "1.40129846e-45", ""},
    {"{float}", "1.401298464324817070e-45", "0", ""},  // the first 19 digits of 2^-149: below it
    {"{float}", "-7e-46", "-0", ""},
    {"{float}", "1e-50", "0", ""},
    {"{float}", "-1e-99999999999999", "-0", ""},
    // The top edge: below 2^128 the largest float, from 2^128 on an infinity.
    {"{float}", "3.40282347e38", "3.40282347e+38", ""},
    {"{float}", "3.4028236e38", "3.40282347e+38", ""},
    {"{float}", "3.402823669209384634e38", "3.40282347e+38", ""},
    {"{float}", "340282366920938463463374607431768211456", "3.40282347e+38", ""},  // 19 digits kept
    {"{float}", "3.402823669209384635e38", "+inf", ""},
    {"{float}", "-3.402823669209384635e38", "-inf", ""},
    {"{float}", "1e39", "+inf", ""},
    {"{float}", "-1e99999999999999", "-inf", ""},
    {"{float}", "0e99999999999999", "0", ""},
    // {int}: "%d".
    {"{int}", "400.0", "400", ".0"},
    {"{int}", "+17", "17", ""},
    {"{int}", "2147483647", "2147483647", ""},
    {"{int}", "-2147483648", "-2147483648", ""},
    {"{int}", "2147483648", "out-of-range", ""},
    {"{int}", "-2147483649", "out-of-range", ""},
    {"{int}", "99999999999999999999999x", "out-of-range", "x"},
    {"{int}", "- 5", "", " 5"},
    {"{int}", "abc", "", "abc"},
    {"{int}", "0x10", "0", "x10"},
    {"{int} {float}", "400.0", "400 0", ""},
    // A whole-token number ({value} here): short integers and everything else alike.
    {"{value} {value} {value}", "7 -9999\n12345678  x", "7 -9999 12345678",
     " x"},  // one blank taken
    {"{value}", "7  x", "7", " x"},
    {"{value} {value}", "-0 +5", "-0 5", ""},
    {"{value}", "72.5\r\n\n", "72.5", "\n"},
    {"{value}", "12x", "none", "x"},
    {"{value}", "72,5", "none", ",5"},
    {"{value}", "- 5", "none", " 5"},
    {"{value}", "", "none", ""},
    {"{value} {value}", "1234567 0000012", "1234567 12", ""},
    {"{value}",
     "1\x1A"
     "2",
     "1", ""},
    // The integer part of a whole-token number ({class} here), truncated toward zero.
    {"{class}", "3", "3 none none none", "", 4},
    {"{class}", "3.9 -1.2 -0.5 -0", "3 -1 0 0", "", 4},
    {"{class} {class} {class}", "1e3 1234567 12345678", "1000 1234567 12345678", ""},
    {"{class} {class}", "2147483520 -2147483520", "2147483520 -2147483520", ""},
    {"{class} {class} {class}", "2147483648 -2147483648 3e9",
     "out-of-range out-of-range out-of-range", ""},
    {"{class} {class} {class}", "+NAN -INF +INF", "out-of-range out-of-range out-of-range", ""},
    {"{class} {class}", "3\t\t4.5\n\nx", "3 4", "\nx"},
    {"{class}", "12x", "none", "x"},
    {"{class}", "123x", "none", "x"},
    {"{class} {class} {class} {class} {class}", "123.5 1234 -123 999 100", "123 1234 -123 999 100",
     ""},
    // One and two digits are told by their first two bytes; everything else goes on as before.
    {"{class} {class} {class} {class} {class}", "7\t12\n123 09 5\v", "7 12 123 9 5", ""},
    {"{class} {class} {class}", "1.5 12.5 10e1", "1 12 100", ""},
    {"{class}", "1x", "none", "x"},
    {"{class}", "9", "9", ""},
    {"{class}", "99", "99", ""},
    {"{class}",
     "99\x1A"
     "5",
     "99", ""},
    {"{class}", "5.5e", "5", ""},
    {"{class}", "INF", "out-of-range", ""},
    {"{class}", "", "none", ""},
    // The words of grid values ({value}, {class} and {no-data} here): nan, inf and infinity in any
    // letter case, with or without a sign, and nan(...) with letters, digits and _ inside, each a
    // token of its own.
    {"{value} {value} {value} {value} {value}", "nan -NaN +inf INF -Inf",
     "+nan -nan +inf +inf -inf", ""},
    {"{value} {value} {value}", "Infinity -INFINITY +iNfInItY", "+inf -inf +inf", ""},
    {"{value} {value} {value} {value}", "nan(ind) -nan(0x7fc00000) NAN() +nan(snan_1)",
     "+nan -nan +nan +nan", ""},
    {"{value} {value}", "+NAN\t-INF\n", "+nan -inf", ""},
    {"{value}", "nan(i-d)", "none", "-d)"},
    {"{value}", "nan(ind", "none", ""},
    {"{value}", "nanx", "none", ""},
    {"{value}", "infinit", "none", ""},
    {"{value}", "infinityy", "none", ""},
    {"{value}", "inf5", "none", "5"},
    {"{value}", "NA", "none", ""},
    {"{value}", "+ nan", "none", " nan"},
    {"{value}", "1.#QNAN", "none", "#QNAN"},
    {"{value}", "-1.#IND", "none", "#IND"},
    {"{value}", "x", "none", "x"},
    {"{class} {class} {class}", "nan -Infinity nan(ind)", "out-of-range out-of-range out-of-range",
     ""},
    {"{no-data} {no-data} {no-data} {no-data}", "nan -inf nan(ind) -9999", "+nan -inf +nan -9999",
     ""},
    {"{no-data}", "NA", "none", ""},
    // Map coordinates keep the words of {float}.
    {"{coordinate}", "nan", "none", "nan"},
    {"{coordinate}", "-inf", "none", "inf"},
    {"{coordinate}", "+INFINITY", "none", "INITY"},
    // A whole-token number to the nearest double ({coordinate} here), every digit counted, in
    // single precision's range.
    {"{coordinate} {coordinate} {coordinate}", "612345.67 4650123.4\n25", "612345.67 4650123.4 25",
     ""},
    {"{coordinate}", "0.000083333333333333333333", "8.333333333333333e-05", ""},
    {"{coordinate} {coordinate} {coordinate}", "+5 -0 .5e1", "5 -0 5", ""},
    {"{coordinate} {coordinate}", "5e 5e-1", "5 0.5", ""},
    {"{coordinate} {coordinate}", "+INF -NAN", "+inf -nan", ""},
    {"{coordinate}", "25m", "none", "m"},
    {"{coordinate}", "", "none", ""},
    // Halfway between 1 and the next double, and just above: the 54th digit decides.
    {"{coordinate} {coordinate}",
     "1.00000000000000011102230246251565404236316680908203125 "
     "1.00000000000000011102230246251565404236316680908203126",
     "1 1.0000000000000002", ""},
    {"{coordinate}", "000000000000000000000000000000612345.670000000000000000000000000001",
     "612345.67", ""},
    // The range is decided on the nearest double. 2^128, and texts below it whose double is
    // 2^128; just below the tie between 2^128 and the largest double under it.
    {"{coordinate} {coordinate}",
     "340282366920938463463374607431768211456 -3.402823669209384634633746074317682114559e38",
     "+inf -inf", ""},
    {"{no-data}", "340282366920938463463374607431768211451", "+inf", ""},
    {"{coordinate} {coordinate}",
     "340282366920938444573908675953187356671 -340282366920938444573908675953187356672",
     "3.4028236692093843e+38 -inf", ""},
    // 2^-149, a text just below it whose double is 2^-149, and one whose double lies below it.
    {"{coordinate}",
     "1.40129846432481707092372958328991613128026194187651577175706828388979108268586060148663"
     "818836212158203125e-45",
     "1.401298464324817e-45", ""},
    {"{no-data} {coordinate}",
     "-1.40129846432481707092372958328991613128026194187651577175706828388979108268586060148663"
     "818836212158203124e-45 1.401298464324816993136038610025644791979461269624962764378917e-45",
     "-1.401298464324817e-45 1.401298464324817e-45", ""},
    {"{coordinate}", "-1.401298464324816993136038610025644791979461269624962764378916e-45", "-0",
     ""},
    {"{coordinate} {coordinate} {coordinate}", "1e39 -1e-46 1e-99999999999999", "+inf -0 0", ""},
    // Looking at the next token ({peek} here) takes nothing but the white space before it: the
    // whole token is in the window, whatever its size.
    {"{peek}{peek}{name}", "abcdefgh ij", "[abcdefgh] [abcdefgh] [abcdefgh]", " ij"},
    {"{peek} {float}", "\r1\r2\r3\r4\r5\r6 7", "[123456] 123456", " 7"},
    {"{name}{peek}", "a \n bc", "[a] [bc]", "bc"},
    {"{peek}",
     "ab\x1A"
     "cd",
     "[ab]", "ab"},
    {"{peek}", "", "[]", ""},
    // A UTF-8 byte order mark is skipped at the start of a file, and only there.
    {"{name}",
     "\xEF\xBB\xBF"
     "abc",
     "[abc]", ""},
    {"{float}",
     "\xEF\xBB\xBF"
     "-5",
     "-5", ""},
    {"{name}", "\xEF\xBB\xBF", "", ""},
    {"{name} {name}",
     "\xEF\xBB\xBF\xEF\xBB\xBF"
     "a \xEF\xBB\xBF",
     "[\xEF\xBB\xBF"
     "a] [\xEF\xBB\xBF]",
     ""},
    {"{name}",
     "\xEF\xBB"
     "a",
     "[\xEF\xBB"
     "a]",
     ""},
    // {name}: "%s".
    {"{name}", "abc,def ghi", "[abc,def]", " ghi"},
    {"{name}", " name_longer_than_nineteen_bytes\n", "[name_longer_than_nineteen_bytes]", "\n"},
    {"{name}",
     "\xE0"
     "b c",
     "[\xE0"
     "b]",
     " c"},
    {"{name}", " \t\n", "", ""},
    // A NUL byte in the data is no end of it, nor white space.
    {"{name}", "ab\0cd ef"sv, "[ab\0cd]"sv, " ef"},
    {"{value}", "12\0 3"sv, "none", "\0 3"sv},
    {"{class} {class}", "5 \0"sv, "5 none", "\0"sv},
    {"{float} {int}", "\0"sv, "", "\0"sv},
    // The literal of "{float} ,": taken directly or after white space, and nothing more.
    {"{float} ,", "70 80", "70 80", "", 2},
    {"{float} ,", "70,80", "70 80", "", 2},
    {"{float} ,", "70 ,80", "70 80", "", 2},
    {"{float} ,", "70, 80", "70 80", "", 2},
    {"{float} ,", "72,5", "72 5", "", 2},
    {"{float} ,", "3 , 4", "3", " 4"},
    {"{float} ,", "1,,2", "1", ",2", 2},
    // A read that takes nothing stops every later read at the same byte.
    {"{float} ,", "1 x 2", "1", "x 2", 3},
    // Every CR is dropped wherever it stands.
    {"{name} {name}", "ab\r\ncd\r\n", "[ab] [cd]", "\n"},
    {"{name} {name}", "ab\ncd\n", "[ab] [cd]", "\n"},
    {"{name}", "ab\rcd ", "[abcd]", " "},
    {"{float}", "1\r2.\r5", "12.5", ""},
    {"{int}", "12\r34", "1234", ""},
    {"{float}", "\r\r\r\r\r\r\r\r7", "7", ""},
    {"{float} {float}", "1\r\n\r\n2\r", "1 2", ""},
    // A 0x1A ends the data for good.
    {"{name}",
     "ab\x1A"
     "cd",
     "[ab]", ""},
    {"{name} {name}",
     "ab\x1A"
     " cd",
     "[ab]", ""},
    {"{float} {float}",
     "12\x1A"
     "34",
     "12", ""},
    {"{float}",
     "\x1A"
     "5",
     "", ""},
    {"{float}",
     "\r\r\r\x1A"
     "\r\r5",
     "", ""},
    {"{float} {float}",
     "1234567.25\r\n-98765.5\x1A"
     "\r\n7",
     "1234567.25 -98765.5", ""},
};

// The text that a source shows of a file's bytes: cut at the first 0x1A, every CR dropped, and
// without the byte order mark that may stand first.
std::string visibleText(std::string_view file) {
  std::string text;
  for (char c : file.substr(0, file.find('\x1A')))
    if (c != '\r') text += c;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

bool readsOnlyThroughASource(std::string_view input) {
  return input.find_first_of("\r\x1A") != std::string_view::npos || input.starts_with("\xEF\xBB");
}

// The parsers on the text in memory, and through a source with every window size, give the same
// values and leave the same rest; the text-file convention (CR, 0x1A, the byte order mark) is the
// source's alone.
TEST(ReadRules, ReadCasesInMemoryAndThroughEveryWindowSize) {
  for (const ReadCase& row : kReadCases) {
    const auto check = [&](auto reading, const char* through) {
      SCOPED_TRACE(::testing::Message() << "format \"" << row.format << "\" x" << row.times
                                        << " on \"" << row.input << "\", " << through);
      std::string stored;
      for (int i = 0; i < row.times; ++i) applyFormat(reading, row.format, stored);
      EXPECT_EQ(stored, row.stored);
      EXPECT_EQ(reading.rest(), row.rest);
    };
    if (!readsOnlyThroughASource(row.input)) check(MemoryReading(row.input), "in memory");
    for (size_t windowSize : kWindowSizes)
      check(SourceReading(row.input, windowSize), ("window " + std::to_string(windowSize)).c_str());
  }
}

// Each window ends just after white space, or at the end of the data, where the NUL bytes
// stand; the bytes behind any other are no white space. The windows in turn are the whole text.
TEST(ByteSource, WindowsHoldWholeTokensAndInTurnTheWholeText) {
  const std::string texts[] = {"",
                               "a",
                               " ",
                               "ab cd\n",
                               "abcdefghij k  lmnopq",
                               std::string(3000, 'x') + " y\tz",
                               "1\r\n2\r\n\r\r\r3 \x1A"
                               "4 5",
                               "\xEF\xBB\xBF"
                               "a b"};
  for (const std::string& text : texts) {
    for (size_t windowSize : kWindowSizes) {
      SCOPED_TRACE(::testing::Message()
                   << "\"" << text.substr(0, 20) << "\", window " << windowSize);
      ByteSource source = ByteSource::ofText(text, windowSize);
      std::string seen;
      for (bool more = true; more; more = source.next()) {
        const std::string_view window(source.at(), static_cast<size_t>(source.end() - source.at()));
        seen += window;
        source.takeTo(source.end());
        EXPECT_FALSE(isWhiteSpace(*source.end()));
        if (!window.empty() && !isWhiteSpace(window.back())) {  // only the last one may
          EXPECT_EQ(std::string_view(source.end(), 2), "\0\0"sv);
        }
      }
      EXPECT_EQ(seen, visibleText(text));
      EXPECT_EQ(source.get(), -1) << "the end of the data is not final";
    }
  }
}

// A token far longer than the window grows it: a token of up to a megabyte is read whole, as
// with any window.
TEST(ByteSource, AMegabyteTokenGrowsTheWindow) {
  const std::string digits(ByteSource::kMaxTokenSize, '7');
  const std::string text =
      "a " + digits + "\r\n" + digits.substr(10) + "1e-1048566 " + digits.substr(1) + "x 5";
  ByteSource source = ByteSource::ofText(text, 4096);
  EXPECT_EQ(test::nextToken(source), "a");
  EXPECT_EQ(test::nextToken(source), digits);
  float value = 0;
  EXPECT_EQ(parseNextToken(source, parseGridValue, value), ParseCode::kOk);
  EXPECT_EQ(value, std::strtof("7.777777777777777777", nullptr));  // its first 19 digits
  EXPECT_EQ(parseNextToken(source, parseGridValue, value), ParseCode::kNone);
  EXPECT_EQ(restOf(source), "x 5");
}

// A token longer than a megabyte is no value: the source shows it as one NUL byte, which no
// parse takes, and the data ends there, wherever it stands and whatever follows it.
TEST(ByteSource, ATokenLongerThanAMegabyteEndsTheData) {
  const std::string longest(ByteSource::kMaxTokenSize, '7');
  const std::string texts[] = {longest + "7", longest + "7 5", "a\n" + longest + "77\t5",
                               longest + " " + std::string(3 << 20, 'x') + " 5"};
  for (const std::string& text : texts) {
    for (size_t windowSize : {size_t{7}, size_t{4096}, ByteSource::kWindowSize}) {
      SCOPED_TRACE(::testing::Message() << text.size() << " bytes, window " << windowSize);
      ByteSource source = ByteSource::ofText(text, windowSize);
      while (!source.isOverlongToken(source.skipToToken()) && source.at() != source.end())
        EXPECT_LE(test::nextToken(source).size(), ByteSource::kMaxTokenSize);
      ASSERT_NE(source.at(), source.end()) << "no long token found";
      std::string_view name;
      EXPECT_EQ(parseNextToken(source, parseName, name), ParseCode::kNone);
      float value = 0;
      EXPECT_EQ(parseGridValue(source.at(), source.end(), value).code, ParseCode::kNone);
      EXPECT_EQ(restOf(source), "\0"sv);
    }
  }
}

// A file reads as its bytes in memory do, through the system's reads, and is known to be as
// large.
TEST(ByteSource, AFileReadsAsItsTextInMemory) {
  TempDir dir;
  const std::string path = dir.file("grid.txt");
  const std::string text =
      "\xEF\xBB\xBF"
      "ncols 4\r\n3 -9999 12.5\r\n1e2\t7 nan\x1A 9";
  writeFile(path, text);
  for (size_t windowSize : kWindowSizes) {
    SCOPED_TRACE(::testing::Message() << "window " << windowSize);
    ByteSource file;
    ASSERT_TRUE(file.open(path, windowSize));
    EXPECT_EQ(file.name(), path);
    EXPECT_EQ(file.knownSize(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(ByteSource::ofText(text, windowSize).knownSize(), file.knownSize());
    EXPECT_EQ(restOf(file), visibleText(text));
  }
}

TEST(ByteSource, OpenFailsForAMissingFileOrADirectory) {
  TempDir dir;
  ByteSource source;
  EXPECT_FALSE(source.open(dir.file("missing.txt")));
  EXPECT_FALSE(source.open(dir.path().string()));
  EXPECT_FALSE(source.open(std::string("grid\0.asc", 9)));
  EXPECT_EQ(source.get(), -1);
}

// ---- the exact decimal rule

DecimalNumber decimal(uint64_t digits, int64_t exponent, bool negative = false) {
  DecimalNumber number;
  number.negative = negative;
  number.digits = digits;
  number.exponent = exponent;
  for (uint64_t rest = digits; rest != 0; rest /= 10) ++number.significantDigits;
  return number;
}

TEST(NumberText, FastConversionAgreesBitForBitWhereverItAccepts) {
  // A prime step walks every digit pattern; the sweep goes past the fast path's own limits so
  // that a case it wrongly accepts shows up too.
  for (uint64_t digits = 0; digits <= 99'999'999; digits += 997) {
    for (int64_t exponent = -12; exponent <= 1; ++exponent) {
      for (bool hasExponent : {false, true}) {
        DecimalNumber number = decimal(digits, exponent, digits % 2 == 1);
        number.hasExponent = hasExponent;
        const bool plainGridNumber =
            !hasExponent && number.significantDigits <= 7 && exponent >= -10 && exponent <= 0;
        float fast = 0.0f;
        const bool accepted = fastDecimalToFloat(number, fast);
        if (plainGridNumber && !accepted) {
          ADD_FAILURE() << digits << "e" << exponent << " misses the fast path";
          return;
        }
        const float exact = decimalToFloat(number);
        if (accepted && std::bit_cast<uint32_t>(fast) != std::bit_cast<uint32_t>(exact)) {
          ADD_FAILURE() << digits << "e" << exponent << ": fast " << describe(fast) << ", exact "
                        << describe(exact);
          return;
        }
      }
    }
  }
}

// Texts of at most 19 significant digits, so that strtof sees the value that counts.
std::vector<std::string> ordinaryNumberTexts() {
  std::mt19937_64 random(20260101);
  std::vector<std::string> texts;
  for (int i = 0; i < 100'000; ++i) {
    const size_t digitCount = 1 + random() % kMaxSignificantDigits;
    std::string digits(1, static_cast<char>('1' + random() % 9));
    while (digits.size() < digitCount) digits += static_cast<char>('0' + random() % 10);
    const size_t pointAt = random() % (digitCount + 1);
    std::string text = random() % 2 ? "-" : "";
    text += digits.substr(0, pointAt) + "." + digits.substr(pointAt);
    if (text.back() == '.' && random() % 2) text.pop_back();
    // Decades from 10^-44 to 10^37: clear of both edges, where the rule is our own.
    const int decade = static_cast<int>(random() % 82) - 44;
    if (random() % 4 != 0) {
      text += 'e';
      text += std::to_string(decade + 1 - static_cast<int>(pointAt));
    }
    texts.push_back(text);
  }
  return texts;
}

// Reads the texts back from one text, blank-separated, and compares each with strtof.
void expectReadsAsStrtof(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + (all.size() % 3 ? " " : "\r\n");
  ByteSource source = ByteSource::ofText(all, 4096);
  for (const std::string& text : texts) {
    float value = 0.0f;
    ASSERT_EQ(parseNextToken(source, parseFloat, value), ParseCode::kOk) << text;
    const float expected = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected)) << text;
  }
  float value = 0.0f;
  EXPECT_EQ(parseNextToken(source, parseFloat, value), ParseCode::kNone);
}

TEST(NumberText, OrdinaryNumbersReadAsStrtofReadsThem) {
  expectReadsAsStrtof(ordinaryNumberTexts());
}

TEST(NumberText, SixDecimalsReadBackAsTheNearestFloatOfThePrintedText) {
  std::mt19937 random(1989);
  std::vector<std::string> texts;
  while (texts.size() < 100'000) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    char text[kNumberTextCapacity];
    texts.emplace_back(text, formatRounded(value, 6, text));
  }
  expectReadsAsStrtof(texts);
}

// Every digit counts: texts far longer than 19 digits read as strtod reads them, and the
// shortest fixed text of any double in single precision's range reads back as that double.
TEST(NumberText, DoublesReadAsStrtodAndTheirShortestTextsReadBack) {
  std::mt19937_64 random(20261218);
  for (std::string text : ordinaryNumberTexts()) {
    const size_t exponentAt = std::min(text.find('e'), text.size());
    std::string longer = text;
    for (int i = static_cast<int>(random() % 40); i > 0; --i)
      longer.insert(exponentAt, 1, static_cast<char>('0' + random() % 10));
    if (longer.find('.') == std::string::npos) longer.insert(exponentAt, ".");
    for (const std::string& number : {text, longer})
      ASSERT_EQ(std::bit_cast<uint64_t>(numberTextToDouble(number)),
                std::bit_cast<uint64_t>(std::strtod(number.c_str(), nullptr)))
          << number;
  }
  for (int i = 0; i < 100'000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!(std::fabs(value) >= 0x1p-149 && std::fabs(value) < 0x1p128)) continue;
    char text[kShortestFixedCapacity];
    const std::string written(text, formatShortestFixed(value, text));
    ASSERT_EQ(numberTextToDouble(written), value) << written;
  }
}

// Every double, also beyond single precision's range, is written within the room its text is
// given, and its shortest text reads back as it.
TEST(NumberText, EveryDoubleIsWrittenWithinItsRoom) {
  std::vector<double> values = {DBL_MAX,      -DBL_MAX,      DBL_MIN, -DBL_MIN,
                                DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e300,   -0x1.fffffffffffffp-1023};
  std::mt19937_64 random(20261219);
  while (values.size() < 100'000) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  // On the heap and exactly as large as promised, so that the sanitizers see a byte past it.
  std::vector<char> shortest(kShortestFixedCapacity), rounded(kNumberTextCapacity),
      field(kNumberTextCapacity);
  for (double value : values) {
    const std::string text(shortest.data(), formatShortestFixed(value, shortest.data()));
    ASSERT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<uint64_t>(value))
        << text;
    ASSERT_GE(text.size() - text.find('.') - 1, 6u) << text;
    char reference[512];
    std::snprintf(reference, sizeof reference, "%.6f", value);
    const std::string six(rounded.data(), formatRounded(value, 6, rounded.data()));
    // Past 19 significant digits the rest are zeros, in as many places as printf writes.
    if (std::fabs(value) < 1e13)
      ASSERT_EQ(six, reference);
    else
      ASSERT_EQ(six.size(), std::strlen(reference)) << six;
    formatNumberField(value, field.data());
  }
  for (double value : {DBL_MAX, -DBL_MAX, 1e300}) {
    char text[kTwoDecimalsCapacity];
    const std::string written(text, formatTwoDecimals(value, text));
    EXPECT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
    EXPECT_EQ(written.substr(written.size() - 3), ".00");
  }
}

// ---- writing

enum class WriteConversion { kText, kInteger, kFixed, kShortestFixed, kTwoDecimals, kField };

struct WriteCase {
  WriteConversion conversion;
  std::string_view text;
  int64_t integer;
  double number;
  std::string_view written;
};

constexpr WriteCase text(std::string_view given, std::string_view written) {
  return {WriteConversion::kText, given, 0, 0.0f, written};
}
constexpr WriteCase integer(int64_t value, std::string_view written) {
  return {WriteConversion::kInteger, {}, value, 0.0f, written};
}
constexpr WriteCase fixed(float value, std::string_view written) {
  return {WriteConversion::kFixed, {}, 0, value, written};
}
constexpr WriteCase shortestFixed(double value, std::string_view written) {
  return {WriteConversion::kShortestFixed, {}, 0, value, written};
}
constexpr WriteCase twoDecimals(double value, std::string_view written) {
  return {WriteConversion::kTwoDecimals, {}, 0, value, written};
}
constexpr WriteCase field(double value, std::string_view written) {
  return {WriteConversion::kField, {}, 0, value, written};
}

const WriteCase kWriteCases[] = {
    text("a line\n", "a line\r\n"),
    text("\n\nx\n", "\r\n\r\nx\r\n"),
    text("perch\xE0 \n", "perch\xE0 \r\n"),
    integer(0, "0"),
    integer(-5, "-5"),
    integer(2147483647, "2147483647"),
    integer(-2147483648, "-2147483648"),
    // The number field: a blank, then at least four characters, right-aligned, never cut.
    field(72.0f, "   72"),
    field(100.0f, "  100"),
    field(5.0f, "    5"),
    field(0.0f, "    0"),
    field(-0.3f, "   -0"),
    field(-0.0f, "   -0"),
    field(-0.5f, "   -0"),
    field(-99.0f, "  -99"),
    field(-1000.0f, " -1000"),
    field(72.5f, "   72"),
    field(73.5f, "   74"),
    field(0.5f, "    0"),
    field(1.5f, "    2"),
    field(-72.5f, "  -72"),
    field(99.7f, "  100"),
    field(0.49999997f, "    0"),
    field(8388607.5f, " 8388608"),
    field(12345.6f, " 12346"),
    field(kInf, " +INF"),
    field(-kInf, " -INF"),
    field(kNan, " +NAN"),
    field(-kNan, " -NAN"),
    field(2147483520.0f, " 2147483520"),
    field(2147483648.0f, " 2147483648"),
    field(-2147483648.0f, " -2147483648"),
    field(1e10f, " 10000000000"),
    field(1e19f, " 9999999980506447872"),
    field(1.5e19f, " 15000000520515485700"),
    field(1e20f, " 100000002004087734300"),
    field(FLT_MAX, " 340282346638528859800000000000000000000"),
    field(-FLT_MAX, " -340282346638528859800000000000000000000"),
    // Doubles, such as the no-data values of 32-bit integer rasters.
    field(-2147483647.0, " -2147483647"),
    field(4294967295.0, " 4294967295"),
    field(-1.234567890123, "   -1"),
    // "%f": six decimals, ties to even on the exact binary value.
    fixed(25.0f, "25.000000"),
    fixed(-9999.0f, "-9999.000000"),
    fixed(612345.67f, "612345.687500"),
    fixed(-0.3f, "-0.300000"),
    fixed(0.0078125f, "0.007812"),
    fixed(0.0234375f, "0.023438"),
    fixed(16777217.0f, "16777216.000000"),
    fixed(-0.0f, "-0.000000"),
    fixed(-1e-7f, "-0.000000"),
    fixed(0x1p-149f, "0.000000"),
    fixed(1e13f, "9999999827968.000000"),
    fixed(1e14f, "100000000376832.000000"),
    fixed(1.5e19f, "15000000520515485700.000000"),
    fixed(1e20f, "100000002004087734300.000000"),
    fixed(FLT_MAX, "340282346638528859800000000000000000000.000000"),
    fixed(kInf, "+INF"),
    fixed(-kInf, "-INF"),
    fixed(kNan, "+NAN"),
    fixed(-kNan, "-NAN"),
    // Map coordinates: the shortest text of the double, six decimals at least.
    shortestFixed(612345.67, "612345.670000"),
    shortestFixed(4650123.4, "4650123.400000"),
    shortestFixed(25, "25.000000"),
    shortestFixed(0.1, "0.100000"),
    shortestFixed(1.0 / 12000, "0.00008333333333333333"),
    shortestFixed(1e-7, "0.0000001"),
    shortestFixed(-0.0, "-0.000000"),
    shortestFixed(-1234567.0625, "-1234567.062500"),
    // Past 17 digits, of the texts equally short the closest: the double's exact digits.
    shortestFixed(3.4e38, "339999999999999996123846586046231871488.000000"),
    shortestFixed(-0x1p-149, "-0.000000000000000000000000000000000000000000001401298464324817"),
    shortestFixed(kInf, "+INF"),
    shortestFixed(-kNan, "-NAN"),
    // A mean CN: the exact binary value rounded to two decimals, ties to even.
    twoDecimals(80, "80.00"),
    twoDecimals(505.0 / 7, "72.14"),
    twoDecimals(78.125, "78.12"),
    twoDecimals(78.375, "78.38"),
    twoDecimals(2.675, "2.67"),  // 2.67499999999999982236431605997495353221893310546875
    twoDecimals(0.005, "0.01"),  // 0.005000000000000000104083408558608425664715468883514404296875
    twoDecimals(-0.001, "-0.00"),
    twoDecimals(-7.2, "-7.20"),
    twoDecimals(FLT_MAX, "340282346638528859811704183484516925440.00"),
    twoDecimals(1e22, "10000000000000000000000.00"),
    twoDecimals(kInf, "+INF"),
    twoDecimals(-kInf, "-INF"),
    twoDecimals(kNan, "+NAN"),
    twoDecimals(-kNan, "-NAN"),
};

void applyWrite(TextWriter& writer, const WriteCase& row) {
  switch (row.conversion) {
    case WriteConversion::kText: writer.write(row.text); break;
    case WriteConversion::kInteger: writer.writeInteger(row.integer); break;
    case WriteConversion::kFixed: writer.writeRounded(static_cast<float>(row.number), 6); break;
    case WriteConversion::kShortestFixed: writer.writeShortestFixed(row.number); break;
    case WriteConversion::kTwoDecimals: writer.writeTwoDecimals(row.number); break;
    case WriteConversion::kField: writer.writeNumberField(row.number); break;
  }
}

TEST(TextWriter, WriteCasesGiveTheExactBytes) {
  TempDir dir;
  const std::string path = dir.file("output.txt");
  for (const WriteCase& row : kWriteCases) {
    for (size_t bufferSize : {size_t{1}, size_t{7}, TextWriter::kBufferSize}) {
      SCOPED_TRACE(::testing::Message()
                   << "expected \"" << row.written << "\", buffer " << bufferSize);
      TextWriter writer;
      ASSERT_TRUE(writer.create(path, bufferSize));
      applyWrite(writer, row);
      EXPECT_TRUE(writer.close());
      EXPECT_EQ(readFile(path), row.written);
    }
    // A writer never opened, and one closed, take the write twice (enough to overrun a buffer
    // whose room is not freed) and write nothing.
    TextWriter neverOpened, closed;
    ASSERT_TRUE(closed.create(path, 1));
    ASSERT_TRUE(closed.close());
    for (TextWriter* writer : {&neverOpened, &closed}) {
      applyWrite(*writer, row);
      applyWrite(*writer, row);
      EXPECT_TRUE(writer->hasFailed());
      EXPECT_FALSE(writer->flush());
    }
    EXPECT_EQ(readFile(path), "");
  }
}

// The cell pass writes a whole grid through one cursor: the buffer it fills is written out and
// reused as it goes, and the writer goes on where the cursor was released, once only.
TEST(WriteCursor, FillsTheWritersBufferAcrossFlushesAndGivesThePositionBack) {
  TempDir dir;
  const std::string path = dir.file("output.txt");
  // Each field copied with 16 bytes, as the pass copies them, into room reserved for all 16:
  // only the bytes up to the position moved to are written.
  constexpr size_t kCopy = 16;
  const std::string fields = "   77   -0 -9999" + std::string(kCopy, '#');
  const auto writeField = [&](WriteCursor& cursor, size_t offset, size_t size) {
    char* const at = cursor.reserve(kCopy);
    std::memcpy(at, fields.data() + offset, kCopy);
    cursor.moveTo(at + size);
  };
  std::string expected;
  for (size_t bufferSize : {size_t{1}, size_t{7}, size_t{20}, TextWriter::kBufferSize}) {
    SCOPED_TRACE(::testing::Message() << "buffer " << bufferSize);
    TextWriter writer;
    ASSERT_TRUE(writer.create(path, bufferSize));
    writer.write("head\n");
    expected = "head\r\n";
    {
      WriteCursor cursor(writer);
      for (int row = 0; row < 3; ++row) {
        writeField(cursor, 0, 5);
        writeField(cursor, 5, 5);
        writeField(cursor, 10, 6);
        cursor.writeRaw("\r\n", 2);
        expected += "   77   -0 -9999\r\n";
      }
      cursor.release();
      ASSERT_TRUE(writer.flush());
      EXPECT_EQ(readFile(path), expected);
    }
    writer.write("tail\n");
    expected += "tail\r\n";
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(readFile(path), expected);
  }
}

TEST(TextWriter, CreateEmptiesAnExistingFileAndFailsWhereNoFileCanBe) {
  TempDir dir;
  writeFile(dir.file("old.txt"), "old content");
  TextWriter writer;
  ASSERT_TRUE(writer.create(dir.file("old.txt")));
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(readFile(dir.file("old.txt")), "");
  EXPECT_FALSE(writer.create(dir.path().string()));
  EXPECT_FALSE(writer.create(dir.file("missing/out.txt")));
}

// A writer is opened in place: what it held goes to its file first, and its failures stay
// with that file.
TEST(TextWriter, OpeningAnotherFileWritesOutAndClosesTheOneBefore) {
  TempDir dir;
  TextWriter writer;
  ASSERT_TRUE(writer.create(dir.file("first.txt")));
  writer.write("first\n");
  ASSERT_TRUE(writer.create("/dev/full", 16));
  EXPECT_EQ(readFile(dir.file("first.txt")), "first\r\n");
  writer.write("a text longer than the sixteen bytes of the buffer\n");
  EXPECT_TRUE(writer.hasFailed());
  ASSERT_TRUE(writer.create(dir.file("second.txt")));
  EXPECT_FALSE(writer.hasFailed());
  writer.write("second\n");
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(readFile(dir.file("second.txt")), "second\r\n");
}

TEST(TextWriter, AFailedWriteIsReportedByFlushAndClose) {
  TextWriter writer;
  ASSERT_TRUE(writer.create("/dev/full", 16));
  writer.write("a line\n");
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.hasFailed());
  writer.write("a text longer than the sixteen bytes of the buffer\n");
  EXPECT_FALSE(writer.close());
}

}  // namespace
}  // namespace vornel
