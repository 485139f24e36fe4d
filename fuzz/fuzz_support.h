#ifndef VORNEL_FUZZ_FUZZ_SUPPORT_H
#define VORNEL_FUZZ_FUZZ_SUPPORT_H

// Shared by the fuzz targets: scratch files for what the program writes, and an exact reference
// for the value of a decimal number.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "textio/text_writer.h"

namespace vornel::fuzz {

/// A folder of this process under the temporary folder, made on first use, removed at exit.
const std::filesystem::path& scratchFolder();

/// Replaces the file with exactly these bytes.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
std::string readBytes(const std::filesystem::path& path);

/// A writer to /dev/null through a buffer of the given size.
TextWriter quietWriter(size_t bufferSize = TextWriter::kBufferSize);

/// Ends the fuzz run as a crash, with the failed property named, when condition is false.
void require(bool condition, const char* property);

/// The three grids' bodies cut from the rest of an input: the first `first` bytes, the next
/// `second`, and the remainder, each bounded by what is left.
void cutIntoBodies(std::string_view rest, size_t first, size_t second, std::string (&bodies)[3]);

/// The window or buffer sizes worth trying: tiny ones put every edge inside a token.
size_t bufferSizeFor(uint8_t selector);

/// The value a number's text gives by the reading rule, computed from the C library's exact
/// conversions: digits (no leading zero, at most 19 of them) times 10^exponent, rounded to the
/// nearest float, ties to even, except that 2^128 or more is an infinity and below 2^-149 a zero.
float referenceFloat(bool negative, std::string_view digits, int64_t exponent);

/// Same bits; every NaN of one sign counts as the same value.
bool sameFloat(float a, float b);
bool sameDouble(double a, double b);

}  // namespace vornel::fuzz

#endif
