// The grid-header reader on arbitrary bytes. A header read in full is written to the run log; that
// text must read back as a header with the same counts, the same map coordinates (their shortest
// texts are exact), a no-data value that is the value of its written "%f" text, and the same
// keyword last read.
//
// Input: byte 0 picks the buffer size; the rest is the grid.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "inputs/grid_header.h"

namespace vornel::fuzz {
namespace {

// Reads a header from the text; false when an entry cannot be read.
bool readHeader(std::string_view text, size_t bufferSize, GridHeader& header, std::string& logged) {
  const std::filesystem::path log = scratchFolder() / "header.log";
  TextWriter logOut;
  require(logOut.create(log.string(), bufferSize), "the scratch log opens");
  TextReader grid = readerOver(text, bufferSize);
  if (readGridHeader(grid, header, {&logOut})) return false;
  logOut.close();
  logged = readBytes(log);
  return true;
}

// The value of one logged number, the second item of the line of that keyword's entry, as the
// C library's conversion for its type gives it.
template <class Number>
Number loggedNumber(const std::string& logged, int entry, Number (*convert)(const char*, char**)) {
  size_t line = 0;
  for (int i = 0; i < entry; ++i) line = logged.find('\n', line) + 1;
  const size_t value = logged.find(' ', line) + 1;
  const std::string text = logged.substr(value, logged.find(' ', value) - value);
  if (text.size() == 4 && (text[1] == 'I' || text[1] == 'N')) {
    const Number magnitude = text[1] == 'I' ? std::numeric_limits<Number>::infinity()
                                            : std::numeric_limits<Number>::quiet_NaN();
    return text[0] == '-' ? -magnitude : magnitude;
  }
  return convert(text.c_str(), nullptr);
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  if (size < 1) return 0;
  const size_t bufferSize = bufferSizeFor(data[0]);
  const std::string_view grid(reinterpret_cast<const char*>(data + 1), size - 1);
  vornel::GridHeader first;
  std::string logged;
  if (!readHeader(grid, bufferSize, first, logged)) return 0;
  require(first.ncols >= 0 && first.nrows >= 0, "counts read are not negative");

  vornel::GridHeader again;
  std::string loggedAgain;
  require(readHeader(logged, bufferSize, again, loggedAgain), "the logged header reads back");
  require(again.ncols == first.ncols && again.nrows == first.nrows, "counts read back the same");
  require(again.keyword == first.keyword, "the last keyword reads back the same");
  const double vornel::GridHeader::*coordinates[] = {&vornel::GridHeader::xllcorner,
                                                     &vornel::GridHeader::yllcorner,
                                                     &vornel::GridHeader::cellsize};
  for (int i = 0; i < 3; ++i) {
    require(sameDouble(again.*coordinates[i], first.*coordinates[i]),
            "each map coordinate reads back as the same double");
    require(sameDouble(first.*coordinates[i], loggedNumber(logged, 2 + i, std::strtod)),
            "each logged map coordinate is the text of its double");
  }
  require(sameFloat(again.NODATA_value, loggedNumber(logged, 5, std::strtof)),
          "the logged no-data value reads back as its text's value");
  require(loggedAgain == logged, "the header read back logs the same text");
  return 0;
}
