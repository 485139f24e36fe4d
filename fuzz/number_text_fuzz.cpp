// The number conversions against the C library: the fast path of plain grid numbers agrees bit
// for bit with the general conversion, the general conversion with the exact rounding of the
// text, and "%f" and the number field write what printf's exact rounding gives (with the
// 19-digit rule past it) and read back as the value of the text they wrote.
//
// Input (missing bytes count as zero): byte 0 the sign (bit 0) and the exponent mark (bit 1),
// byte 1 the digit count, bytes 2-9 the digits, bytes 10-12 the exponent and its range, bytes
// 13-16 the bits of the float written, bytes 17-24 those of a double written in its shortest
// fixed text, which must read back as it, whatever its range.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"
#include "textio/token_parser.h"

namespace vornel::fuzz {
namespace {

constexpr size_t kInputSize = 25;

template <typename T>
T bytesAt(const uint8_t* data, size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// Exponents near zero reach the fast path; the wide ones reach overflow and underflow.
int64_t exponentFrom(const uint8_t* data) {
  switch (data[12] % 4) {
    case 0: return static_cast<int8_t>(data[10]) % 12;
    case 1: return static_cast<int8_t>(data[10]);
    default: return bytesAt<int16_t>(data, 10);
  }
}

DecimalNumber decimalFrom(const uint8_t* data) {
  DecimalNumber number;
  number.negative = (data[0] & 1) != 0;
  number.hasExponent = (data[0] & 2) != 0;
  uint64_t limit = 1;
  for (int i = 0; i < data[1] % (kMaxSignificantDigits + 1); ++i) limit *= 10;
  number.digits = bytesAt<uint64_t>(data, 2) % limit;
  for (uint64_t rest = number.digits; rest != 0; rest /= 10) ++number.significantDigits;
  number.exponent = exponentFrom(data);
  return number;
}

void checkDecimalConversions(const DecimalNumber& number) {
  const float general = decimalToFloat(number);
  const std::string digits = number.digits == 0 ? "" : std::to_string(number.digits);
  require(sameFloat(general, referenceFloat(number.negative, digits, number.exponent)),
          "decimalToFloat rounds the decimal exactly");
  float fast = 0.0f;
  if (fastDecimalToFloat(number, fast))
    require(sameFloat(fast, general), "fastDecimalToFloat agrees with decimalToFloat");
}

// printf's exact rounding, with every digit past the 19th significant one written as zero.
std::string referenceRounded(double value, int decimals) {
  if (std::isnan(value)) return std::signbit(value) ? "-NAN" : "+NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "+INF";
  char text[512];
  if (std::fabs(value) < std::pow(10.0, kMaxSignificantDigits - decimals)) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
  }
  std::snprintf(text, sizeof text, "%.18e", std::fabs(value));  // d.ddd...e+XX, 19 digits
  const std::string digits = text[0] + std::string(text + 2, kMaxSignificantDigits - 1);
  const int integerDigits = std::atoi(std::strchr(text, 'e') + 1) + 1;
  auto digitAt = [&](int i) {
    return i < kMaxSignificantDigits ? digits[static_cast<size_t>(i)] : '0';
  };
  std::string out = std::signbit(value) ? "-" : "";
  for (int i = 0; i < integerDigits; ++i) out += digitAt(i);
  if (decimals > 0) out += '.';
  for (int i = 0; i < decimals; ++i) out += digitAt(integerDigits + i);
  return out;
}

std::string referenceField(float value) {
  const std::string text = referenceRounded(value, 0);
  std::string field(1 + (text.size() < 4 ? 4 - text.size() : 0), ' ');
  return field.append(text);
}

// What reading a written text back must give: the float nearest to the text's value.
float valueOfText(const std::string& text, float written) {
  return std::isfinite(written) ? std::strtof(text.c_str(), nullptr) : written;
}

void checkWrittenNumbers(float value) {
  char text[kNumberTextCapacity];
  const std::string fixed(text, formatRounded(value, 6, text));
  require(fixed == referenceRounded(value, 6), "\"%f\" rounds as printf does");
  const std::string field(text, formatNumberField(value, text));
  require(field == referenceField(value), "the number field rounds as printf does");

  const std::string both = fixed + field;
  ByteSource source = ByteSource::ofText(both, bufferSizeFor(static_cast<uint8_t>(fixed.size())));
  float fixedBack = 0.0f, fieldBack = 0.0f;
  require(parseNextToken(source, parseFloat, fixedBack) == ParseCode::kOk &&
              parseNextToken(source, parseFloat, fieldBack) == ParseCode::kOk,
          "written numbers read back");
  require(sameFloat(fixedBack, valueOfText(fixed, value)), "\"%f\" reads back as its text's value");
  require(sameFloat(fieldBack, valueOfText(field, value)),
          "the field reads back as its text's value");
}

void checkShortestFixed(double value) {
  if (!std::isfinite(value)) return;
  std::vector<char> text(kShortestFixedCapacity);  // on the heap, so that a byte past it shows
  const std::string written(text.data(), formatShortestFixed(value, text.data()));
  require(sameDouble(std::strtod(written.c_str(), nullptr), value),
          "the shortest fixed text reads back as its double");
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  uint8_t input[kInputSize] = {};
  std::memcpy(input, data, std::min(size, kInputSize));
  checkDecimalConversions(decimalFrom(input));
  checkWrittenNumbers(bytesAt<float>(input, 13));
  checkShortestFixed(bytesAt<double>(input, 17));
  return 0;
}
