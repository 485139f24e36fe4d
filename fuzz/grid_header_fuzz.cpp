// The grid-header reader on arbitrary bytes. A header read in full is written to the run log and
// as an output grid's header; the logged text must read back as a header with the same counts,
// the same map coordinates and no-data value (their shortest texts are exact), the same corner
// registrations and the same keyword last read, and the output grid's header must be the same
// text but for a no-data value that is not finite, declared there as the default.
//
// Input: byte 0 picks the buffer size; the rest is the grid.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_support.h"
#include "inputs/grid_header.h"
#include "textio/byte_source.h"

namespace vornel::fuzz {
namespace {

// What a header read wrote: the run log's lines and the output grid's header.
struct Written {
  std::string logged;
  std::string gridHeader;
};

// Reads a header from the text; false when an entry cannot be read.
bool readHeader(std::string_view text, size_t bufferSize, GridHeader& header, Written& written) {
  const std::filesystem::path log = scratchFolder() / "header.log";
  const std::filesystem::path grid = scratchFolder() / "header.asc";
  TextWriter logOut, cnOut;
  require(logOut.create(log.string(), bufferSize) && cnOut.create(grid.string(), bufferSize),
          "the scratch files open");
  ByteSource in = ByteSource::ofText(text, bufferSize);
  if (readGridHeader(in, header, logOut, &cnOut)) return false;
  logOut.close();
  cnOut.close();
  written = {readBytes(log), readBytes(grid)};
  return true;
}

// The text before the last line's value, and that value's text.
std::pair<std::string, std::string> splitLastValue(const std::string& header) {
  const size_t lastLine = header.rfind('\n', header.size() - 2) + 1;
  const size_t value = header.find(' ', lastLine) + 1;
  return {header.substr(0, value), header.substr(value)};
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
  Written written;
  if (!readHeader(grid, bufferSize, first, written)) return 0;
  require(first.ncols >= 0 && first.nrows >= 0, "counts read are not negative");
  const std::string& logged = written.logged;

  vornel::GridHeader again;
  Written writtenAgain;
  require(readHeader(logged, bufferSize, again, writtenAgain), "the logged header reads back");
  require(again.ncols == first.ncols && again.nrows == first.nrows, "counts read back the same");
  require(again.xllcenter == first.xllcenter && again.yllcenter == first.yllcenter,
          "the corner registrations read back the same");
  require(again.keyword == first.keyword, "the last keyword reads back the same");
  const double vornel::GridHeader::*values[] = {
      &vornel::GridHeader::xllcorner, &vornel::GridHeader::yllcorner, &vornel::GridHeader::cellsize,
      &vornel::GridHeader::NODATA_value};
  for (int i = 0; i < 4; ++i) {
    require(sameDouble(again.*values[i], first.*values[i]),
            "each coordinate and the no-data value read back as the same double");
    require(sameDouble(first.*values[i], loggedNumber(logged, 2 + i, std::strtod)),
            "each logged coordinate and no-data value is the text of its double");
  }
  require(writtenAgain.logged == logged, "the header read back logs the same text");
  const auto [loggedStart, loggedNoData] = splitLastValue(logged);
  const auto [gridStart, gridNoData] = splitLastValue(written.gridHeader);
  require(gridStart == loggedStart, "the output grid's header is the logged one");
  require(gridNoData == (std::isfinite(first.NODATA_value) ? loggedNoData : "-9999.000000 \r\n"),
          "the output grid declares the no-data value, the default for one not finite");
  return 0;
}
