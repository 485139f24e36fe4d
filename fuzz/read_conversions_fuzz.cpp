// The read rules on arbitrary bytes, through a source of windows as small as one byte, against a
// model that reads the whole text at once: every result and every stored value must agree.
//
// Input: byte 0 picks the buffer size, byte 1 the count k of operation bytes that follow; the
// rest is the file. The operations run in a cycle until the model has read the whole text.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"
#include "textio/token_parser.h"

namespace vornel::fuzz {
namespace {

enum class Operation {
  kName,
  kInt,
  kFloat,
  kComma,
  kBlank,
  kGet,
  kPeek,
  kTokenEnd,
  kWholeFloat,
  kWholeIntegerPart,
  kCount
};

constexpr int64_t kExponentClamp = 1'000'000'000'000;  // far past any float

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The text as the conversions see it: cut at the first 0x1A, every CR dropped, without the
// byte order mark that may stand first.
std::string visibleText(std::string_view file) {
  file = file.substr(0, file.find('\x1a'));
  std::string text;
  for (char c : file)
    if (c != '\r') text += c;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// The conversions written plainly over the whole text.
struct Model {
  std::string text;
  size_t at = 0;

  int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
  int get() { return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1; }
  void skipBlank() {
    while (at < text.size() && isWhiteSpace(static_cast<unsigned char>(text[at]))) ++at;
  }
  bool takeLiteral(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at;
    return true;
  }
  bool atTokenEnd() const { return peek() < 0 || isWhiteSpace(peek()); }

  bool readName(std::string& name) {
    skipBlank();
    if (at == text.size()) return false;
    const size_t start = at;
    while (!atTokenEnd()) ++at;
    name = text.substr(start, at - start);
    return true;
  }

  ParseCode readInt(int32_t& value) {
    skipBlank();
    const bool negative = peek() == '-';
    if (peek() == '-' || peek() == '+') ++at;
    if (!isDigit(peek())) return ParseCode::kNone;
    const size_t start = at;
    while (isDigit(peek())) ++at;
    std::string digits = text.substr(start, at - start);
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.size() > 10) return ParseCode::kOutOfRange;
    const int64_t magnitude = digits.empty() ? 0 : std::stoll(digits);
    const int64_t result = negative ? -magnitude : magnitude;
    if (result < INT32_MIN || result > INT32_MAX) return ParseCode::kOutOfRange;
    value = static_cast<int32_t>(result);
    return ParseCode::kOk;
  }

  bool readFloat(float& value) {
    skipBlank();
    bool negative = false;
    const bool hasSign = peek() == '-' || peek() == '+';
    if (hasSign) negative = get() == '-';
    if (hasSign && (peek() == 'I' || peek() == 'N')) return readWord(negative, value);
    std::string digits;  // every digit of the mantissa, the point left out
    int64_t pointShift = 0;
    while (isDigit(peek())) digits += static_cast<char>(get());
    if (takeLiteral('.'))
      for (; isDigit(peek()); --pointShift) digits += static_cast<char>(get());
    if (digits.empty()) return false;
    int64_t exponent = 0;
    if (takeLiteral('e') || takeLiteral('E')) {
      const bool negativeExponent = peek() == '-';
      if (peek() == '-' || peek() == '+') ++at;
      for (; isDigit(peek()); ++at)
        if (exponent < kExponentClamp) exponent = exponent * 10 + (text[at] - '0');
      if (negativeExponent) exponent = -exponent;
    }
    const size_t firstSignificant = std::min(digits.find_first_not_of('0'), digits.size());
    std::string significant = digits.substr(firstSignificant, kMaxSignificantDigits);
    const int64_t dropped =
        static_cast<int64_t>(digits.size() - firstSignificant - significant.size());
    value = referenceFloat(negative, significant, exponent + pointShift + dropped);
    return true;
  }

  // A grid value: "%f", with the words of any spelling, as a token of its own.
  bool readWholeFloat(float& value) {
    if (!readGridValue(value) || !atTokenEnd()) return false;
    get();  // the white-space byte that ends the token, if any
    return true;
  }

  bool readGridValue(float& value) {
    skipBlank();
    const size_t start = at;
    bool negative = false;
    if (peek() == '-' || peek() == '+') negative = get() == '-';
    if (isDigit(peek()) || peek() == '.') {
      at = start;
      return readFloat(value);
    }
    return readAnyWord(negative, value);
  }

  // nan, inf, infinity in any letter case, or nan(...) with letters, digits and _ inside; a word
  // that begins with i or n is taken as far as its letters go, at most nine of them.
  bool readAnyWord(bool negative, float& value) {
    const int first = std::tolower(peek());
    if (first != 'i' && first != 'n') return false;
    std::string letters;
    while (letters.size() < 9 && std::isalpha(peek()))
      letters += static_cast<char>(std::tolower(get()));
    float magnitude;
    if (letters == "inf" || letters == "infinity") {
      magnitude = std::numeric_limits<float>::infinity();
    } else if (letters == "nan") {
      magnitude = std::numeric_limits<float>::quiet_NaN();
      if (takeLiteral('(')) {
        while (std::isalnum(peek()) || peek() == '_') ++at;
        if (!takeLiteral(')')) return false;
      }
    } else {
      return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
  }

  ParseCode readWholeIntegerPart(int32_t& value) {
    float number = 0;
    if (!readWholeFloat(number)) return ParseCode::kNone;
    const double whole = std::trunc(static_cast<double>(number));
    if (std::isnan(whole) || std::fabs(whole) >= 2147483648.0) return ParseCode::kOutOfRange;
    value = static_cast<int32_t>(whole);
    return ParseCode::kOk;
  }

  bool readWord(bool negative, float& value) {
    const char* word = peek() == 'I' ? "INF" : "NAN";
    for (const char* letter = word; *letter != '\0'; ++letter)
      if (!takeLiteral(*letter)) return false;
    const float magnitude = word[0] == 'I' ? std::numeric_limits<float>::infinity()
                                           : std::numeric_limits<float>::quiet_NaN();
    value = negative ? -magnitude : magnitude;
    return true;
  }
};

// The next byte of the source without taking it, or -1 at the end of the data.
int peek(ByteSource& source) {
  if (source.at() == source.end() && !source.next()) return -1;
  return static_cast<unsigned char>(*source.at());
}

// One operation on both; false when they disagree. The variables start alike, so a read that
// stores nothing shows as a stored value that differs.
bool agree(Operation operation, ByteSource& source, Model& model) {
  switch (operation) {
    case Operation::kName: {
      std::string_view sourceName = "unset";
      std::string modelName = "unset";
      const bool named = parseNextToken(source, parseName, sourceName) == ParseCode::kOk;
      return named == model.readName(modelName) && sourceName == modelName;
    }
    case Operation::kInt: {
      int32_t sourceValue = 12345, modelValue = 12345;
      return parseNextToken(source, parseInt, sourceValue) == model.readInt(modelValue) &&
             sourceValue == modelValue;
    }
    case Operation::kFloat: {
      float sourceValue = 0.25f, modelValue = 0.25f;
      const bool read = parseNextToken(source, parseFloat, sourceValue) == ParseCode::kOk;
      return read == model.readFloat(modelValue) && sameFloat(sourceValue, modelValue);
    }
    case Operation::kWholeFloat: {
      float sourceValue = 0.25f, modelValue = 0.25f;
      const bool whole = parseNextToken(source, parseGridValue, sourceValue) == ParseCode::kOk;
      // Nothing is stored when the number does not stand whole.
      return whole == model.readWholeFloat(modelValue) &&
             sameFloat(sourceValue, whole ? modelValue : 0.25f);
    }
    case Operation::kWholeIntegerPart: {
      int32_t sourceValue = 12345, modelValue = 12345;
      return parseNextToken(source, parseCellClass, sourceValue) ==
                 model.readWholeIntegerPart(modelValue) &&
             sourceValue == modelValue;
    }
    case Operation::kComma: {
      const bool comma = peek(source) == ',';
      if (comma) source.get();
      return comma == model.takeLiteral(',');
    }
    case Operation::kBlank:
      source.skipToToken();
      model.skipBlank();
      return true;
    case Operation::kGet: return source.get() == model.get();
    case Operation::kPeek: return peek(source) == model.peek();
    case Operation::kTokenEnd: {
      const int next = peek(source);
      return (next < 0 || isWhiteSpace(next)) == model.atTokenEnd();
    }
    case Operation::kCount: break;
  }
  return true;
}

constexpr uint8_t kDefaultOperations[] = {static_cast<uint8_t>(Operation::kFloat),
                                          static_cast<uint8_t>(Operation::kComma),
                                          static_cast<uint8_t>(Operation::kName)};

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  if (size < 2) return 0;
  const size_t bufferSize = bufferSizeFor(data[0]);
  const size_t operationCount = std::min<size_t>(data[1], size - 2);
  const uint8_t* operations = data + 2;
  const std::string_view file(reinterpret_cast<const char*>(operations + operationCount),
                              size - 2 - operationCount);
  if (operationCount == 0) operations = kDefaultOperations;
  const size_t cycle = operationCount == 0 ? sizeof kDefaultOperations : operationCount;

  vornel::ByteSource source = vornel::ByteSource::ofText(file, bufferSize);
  Model model{visibleText(file)};
  // Every cycle that takes nothing leaves the model where it was; a few more cycles than bytes
  // reach the end of any text that can be read at all.
  const size_t maxSteps = (model.text.size() + 4) * cycle * 2;
  for (size_t step = 0; step < maxSteps && model.at < model.text.size(); ++step) {
    const auto operation =
        static_cast<Operation>(operations[step % cycle] % static_cast<int>(Operation::kCount));
    require(agree(operation, source, model), "the source and the whole-text model agree");
  }
  if (model.at == model.text.size()) require(peek(source) < 0, "the source ends with the text");
  return 0;
}
