/*
 * Gives the fuzz targets a place to write, a way to fail and values to compare against. Files go
 * through one lazily made scratch folder, which writeBytes and readBytes leave to the caller to
 * name in the path. Every check ends in require, which aborts so that the fuzzer records the
 * input. The float reference leans on strtof and corrects it only at the two ends of the range.
 */
#include "fuzz_support.h"

#include "textio/byte_source.h"

#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace vornel::fuzz {
namespace {

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    // In memory where the system offers it: every input writes and reads back a few files.
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vornel-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's inside pattern itself, so it needs a mutable string; path copies
    // the result before pattern goes away.
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would terminate the process.
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TextWriter quietWriter(size_t bufferSize) {
  TextWriter writer;
  require(writer.create("/dev/null", bufferSize), "/dev/null opens");
  return writer;
}

void require(bool condition, const char* property) {
  if (condition) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

void cutIntoBodies(std::string_view rest, size_t first, size_t second, std::string (&bodies)[3]) {
  first = std::min(first, rest.size());
  // Clamping second to what first left keeps first + second within rest, so the last substr cannot
  // throw: 5 bytes cut at 3 and 9 give 3, 2 and 0.
  second = std::min(second, rest.size() - first);
  bodies[0] = rest.substr(0, first);
  bodies[1] = rest.substr(first, second);
  bodies[2] = rest.substr(first + second);
}

size_t bufferSizeFor(uint8_t selector) {
  // Selector 10 gives 3 bytes, 130 gives 130, and 240 or more the full window.
  if (selector < 128) return 1 + selector % 8;
  if (selector < 240) return selector;
  return ByteSource::kWindowSize;
}

float referenceFloat(bool negative, std::string_view digits, int64_t exponent) {
  const float sign = negative ? -1.0f : 1.0f;
  if (digits.empty()) return sign * 0.0f;
  const std::string text = std::string(digits) + "e" + std::to_string(exponent);
  const float nearest = std::strtof(text.c_str(), nullptr);
  // 19 digits never come within a long double's precision of either power of two, so the
  // long double says on which side of it the exact value lies.
  const long double wide = std::strtold(text.c_str(), nullptr);
  float magnitude = nearest;
  // Just under 2^128 strtof may already round to infinity, where the rule wants the largest float;
  // just under 2^-149 it may round up to the smallest subnormal, where the rule wants zero.
  if (wide >= 0x1p128L)
    magnitude = std::numeric_limits<float>::infinity();
  else if (std::isinf(nearest))
    magnitude = std::numeric_limits<float>::max();
  else if (wide < 0x1p-149L)
    magnitude = 0.0f;
  return sign * magnitude;
}

bool sameFloat(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return std::signbit(a) == std::signbit(b);
  // Comparing bits tells -0 from +0, which == would not.
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool sameDouble(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return std::signbit(a) == std::signbit(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

}  // namespace vornel::fuzz
