#include "textio/token_parser.h"

#include <algorithm>

namespace vornel {
namespace {

constexpr detail::TokenStartTable tokenStartTable() {
  using Table = detail::TokenStartTable;
  Table table{};
  for (unsigned first = '0'; first <= '9'; ++first)
    for (unsigned second = 0; second < 256; ++second) {
      const unsigned digit = first - '0';
      uint16_t& entry = table.byPair[first | second << 8];
      if (detail::kWhiteSpace.byByte[second])
        entry = static_cast<uint16_t>(Table::kOneDigit | digit);
      if (isDecimalDigit(static_cast<int>(second)))
        entry = static_cast<uint16_t>(Table::kTwoDigits | (digit * 10 + second - '0'));
    }
  return table;
}

// A number that is a token of its own, with the words of kWords, to the nearest double, from the
// text the scanner took.
template <NumberWords kWords>
ParseResult parseDoubleToken(const char* first, const char* last, double& value) {
  const char* p = afterWhiteSpace(first);
  if (p == last) return {p, ParseCode::kNone};
  const char* const start = p;
  float ignored;
  if (!detail::takeNumber<kWords>(p, ignored) || !endsToken(p, last)) return {p, ParseCode::kNone};
  value = numberTextToDouble({start, static_cast<size_t>(p - start)});
  return {p + (p != last), ParseCode::kOk};  // with the white-space byte that ends the token
}

}  // namespace

constexpr detail::TokenStartTable detail::kTokenStarts = tokenStartTable();

ParseResult parseName(const char* first, const char* last, std::string_view& name) {
  const char* const start = afterWhiteSpace(first);
  if (start == last) return {start, ParseCode::kNone};
  // A NUL byte may stand in a name: the end of the window is looked for, not the sentinels.
  const char* const end = std::find_if(start, last, [](char c) { return isWhiteSpace(c); });
  name = {start, static_cast<size_t>(end - start)};
  return {end, ParseCode::kOk};
}

ParseResult parseInt(const char* first, const char* last, int32_t& value) {
  const char* p = afterWhiteSpace(first);
  if (p == last) return {p, ParseCode::kNone};
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (!isDecimalDigit(detail::byteAt(p))) return {p, ParseCode::kNone};
  constexpr int64_t kBeyondRange = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (int c; isDecimalDigit(c = detail::byteAt(p)); ++p)
    if (magnitude < kBeyondRange) magnitude = magnitude * 10 + (c - '0');
  const int64_t result = negative ? -magnitude : magnitude;
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return {p, ParseCode::kOutOfRange};
  value = static_cast<int32_t>(result);
  return {p, ParseCode::kOk};
}

ParseResult parseIntToken(const char* first, const char* last, int32_t& value) {
  int32_t integer;
  const ParseResult read = parseInt(first, last, integer);
  if (read.code != ParseCode::kOk) return read;
  if (!endsToken(read.ptr, last)) return {read.ptr, ParseCode::kNone};
  value = integer;
  return read;
}

ParseResult parseCount(const char* first, const char* last, int32_t& value) {
  int32_t count;
  const ParseResult read = parseInt(first, last, count);
  if (read.code != ParseCode::kOk) return read;
  // A point and only zeros after it: headers formatted from floats write a count so (40.0,
  // 30.000000), and it is the same integer.
  const char* p = read.ptr;
  if (*p == '.') p = std::find_if(p + 1, last, [](char c) { return c != '0'; });
  if (!endsToken(p, last)) return {p, ParseCode::kNone};
  if (count < 0) return {p, ParseCode::kOutOfRange};
  value = count;
  return {p, ParseCode::kOk};
}

ParseResult parseCoordinate(const char* first, const char* last, double& value) {
  return parseDoubleToken<NumberWords::kSignedCapitals>(first, last, value);
}

ParseResult parseNoDataValue(const char* first, const char* last, double& value) {
  return parseDoubleToken<NumberWords::kAnySpelling>(first, last, value);
}

}  // namespace vornel
