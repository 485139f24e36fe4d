// The grid-header reader on arbitrary bytes. The counts must be read as a model of their text
// reads them: a sign and digits, then nothing or a point and zeros only, from 0 to 2^31 - 1;
// any other count stops the read at its entry. A header read in full is written to the run log and
// as an output grid's header; the logged text must read back as a header with the same counts,
// the same map coordinates and no-data value (their shortest texts are exact), the same corner
// registrations and the same keywords as written, and the output grid's header must be the same
// text but for a no-data value that is not finite, declared there as the default.
//
// Input: byte 0 picks the buffer size; the rest is the grid.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/grid_header_writer.h"
#include "fuzz_support.h"
#include "inputs/grid_header_reader.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"

namespace vornel::fuzz {
namespace {

// What a header read wrote: the run log's lines and the output grid's header.
struct Written {
  std::string logged;
  std::string gridHeader;
};

// Reads a header from the text; the standard keyword of the entry that cannot be read, or
// nothing when the header is whole.
HeaderRead readHeader(std::string_view text, size_t bufferSize, GridHeader& header,
                      Written& written) {
  const std::filesystem::path log = scratchFolder() / "header.log";
  const std::filesystem::path grid = scratchFolder() / "header.asc";
  TextWriter logOut, cnOut;
  require(logOut.create(log.string(), bufferSize) && cnOut.create(grid.string(), bufferSize),
          "the scratch files open");
  ByteSource in = ByteSource::ofText(text, bufferSize);
  if (const HeaderRead read = readGridHeader(in, header, logOut); read.stopped()) return read;
  writeGridHeader(cnOut, header);
  logOut.close();
  cnOut.close();
  written = {readBytes(log), readBytes(grid)};
  return {};
}

// --- the model of the counts

// The text as a reader gives it: up to the first 0x1A byte, without its CRs, a byte order mark
// at its start skipped.
std::string asRead(std::string_view bytes) {
  std::string text(bytes.substr(0, bytes.find('\x1A')));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// The first `count` tokens of the text, or fewer when it has fewer.
std::vector<std::string_view> firstTokens(std::string_view text, size_t count) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  std::vector<std::string_view> tokens;
  for (size_t start = text.find_first_not_of(kWhiteSpace);
       tokens.size() < count && start != text.npos;
       start = text.find_first_not_of(kWhiteSpace, start)) {
    const size_t end = std::min(text.find_first_of(kWhiteSpace, start), text.size());
    tokens.push_back(text.substr(start, end - start));
    start = end;
  }
  return tokens;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return asciiLowerCase(x) == asciiLowerCase(y); });
}

// The count a token gives, or nothing when it is none.
std::optional<int32_t> countOf(std::string_view token) {
  const bool negative = token.starts_with('-');
  if (negative || token.starts_with('+')) token.remove_prefix(1);
  const size_t digitsEnd = std::min(token.find_first_not_of("0123456789"), token.size());
  std::string_view digits = token.substr(0, digitsEnd);
  const std::string_view fraction = token.substr(digitsEnd);
  if (digits.empty()) return {};
  if (!fraction.empty() &&
      (fraction[0] != '.' || fraction.find_first_not_of('0', 1) != fraction.npos))
    return {};
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > 10) return {};
  const int64_t value = digits.empty() ? 0 : std::stoll(std::string(digits));
  if ((negative && value != 0) || value > std::numeric_limits<int32_t>::max()) return {};
  return static_cast<int32_t>(value);
}

// Checks the read of ncols and nrows against the model: the entry where it stops, if at either,
// and the counts it takes.
void requireCountsAsModelled(std::string_view grid, HeaderRead read, const GridHeader& header) {
  const std::string text = asRead(grid);
  const std::vector<std::string_view> tokens = firstTokens(text, 4);
  const char* const keywords[] = {"ncols", "nrows"};
  const int32_t GridHeader::*counts[] = {&GridHeader::ncols, &GridHeader::nrows};
  for (size_t entry = 0; entry < 2; ++entry) {
    const bool keywordRight =
        tokens.size() > 2 * entry && sameLetters(tokens[2 * entry], keywords[entry]);
    const std::optional<int32_t> count =
        tokens.size() > 2 * entry + 1 ? countOf(tokens[2 * entry + 1]) : std::nullopt;
    const bool stopsHere = read.stopped() && std::string_view(read.unreadEntry) == keywords[entry];
    require(stopsHere == !(keywordRight && count), "the read stops at a count the model refuses");
    if (stopsHere) return;
    require(header.*counts[entry] == *count, "a count read is the model's");
  }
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
  const vornel::HeaderRead read = readHeader(grid, bufferSize, first, written);
  requireCountsAsModelled(grid, read, first);
  if (read.stopped()) return 0;
  require(first.ncols >= 0 && first.nrows >= 0, "counts read are not negative");
  const std::string& logged = written.logged;

  vornel::GridHeader again;
  Written writtenAgain;
  require(!readHeader(logged, bufferSize, again, writtenAgain).stopped(),
          "the logged header reads back");
  require(again.ncols == first.ncols && again.nrows == first.nrows, "counts read back the same");
  require(again.xll.point == first.xll.point && again.yll.point == first.yll.point,
          "the corner registrations read back the same");
  const std::string vornel::HeaderKeywords::*keywords[] = {
      &vornel::HeaderKeywords::ncols,    &vornel::HeaderKeywords::nrows,
      &vornel::HeaderKeywords::xll,      &vornel::HeaderKeywords::yll,
      &vornel::HeaderKeywords::cellsize, &vornel::HeaderKeywords::NODATA_value};
  for (const auto keyword : keywords)
    require(again.keywords.*keyword == first.keywords.*keyword,
            "each keyword reads back as written");
  const double values[] = {first.xll.value, first.yll.value, first.cellsize, first.NODATA_value};
  const double valuesAgain[] = {again.xll.value, again.yll.value, again.cellsize,
                                again.NODATA_value};
  for (int i = 0; i < 4; ++i) {
    require(sameDouble(valuesAgain[i], values[i]),
            "each coordinate and the no-data value read back as the same double");
    require(sameDouble(values[i], loggedNumber(logged, 2 + i, std::strtod)),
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
