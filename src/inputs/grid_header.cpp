#include "inputs/grid_header.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

// One header entry: its standard keyword and its field, a count or a map coordinate; the entry
// with neither is the no-data value.
struct HeaderEntry {
  const char* keyword;
  int32_t GridHeader::*count;
  double GridHeader::*coordinate;
};

constexpr HeaderEntry kEntries[] = {
    {"ncols", &GridHeader::ncols, nullptr},         {"nrows", &GridHeader::nrows, nullptr},
    {"xllcorner", nullptr, &GridHeader::xllcorner}, {"yllcorner", nullptr, &GridHeader::yllcorner},
    {"cellsize", nullptr, &GridHeader::cellsize},   {"NODATA_value", nullptr, nullptr},
};
constexpr const HeaderEntry& kCellSizeEntry = kEntries[4];
constexpr const HeaderEntry& kNoDataEntry = kEntries[5];

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  return std::equal(
      text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
      [](char a, char b) { return (isAsciiLetter(a) ? static_cast<char>(a | 0x20) : a) == b; });
}

// A count is a whole, non-negative integer token: 400.0 is refused.
bool readCount(TextReader& grid, int32_t& count) {
  int32_t value = 0;
  if (grid.readInt(value) != IntRead::kOk || !grid.atTokenEnd() || value < 0) return false;
  count = value;
  return true;
}

// "%s", which must begin with a letter: that catches a header one entry short of its counts or
// corners (a number in the keyword's place) and the ".0" that a count like 400.0 leaves behind.
bool readKeyword(TextReader& grid, GridHeader& header) {
  return grid.readName(header.keyword) && isAsciiLetter(header.keyword[0]);
}

// "%d" or "%f", as a whole token, so that 25m is reported at its own entry.
bool readValue(TextReader& grid, GridHeader& header, const HeaderEntry& entry) {
  grid.skipWhiteSpace();
  if (entry.count) return readCount(grid, header.*entry.count);
  if (entry.coordinate) return grid.readWholeDouble(header.*entry.coordinate);
  return grid.readWholeFloat(header.NODATA_value);
}

// Cells that are not square come as dx and dy where the cell size stands, which this format
// has no room for.
bool isSizePerAxis(const HeaderEntry& entry, const std::string& keyword) {
  return &entry >= &kCellSizeEntry &&
         (equalsIgnoringCase(keyword, "dx") || equalsIgnoringCase(keyword, "dy"));
}

// The standard keyword of the entry that cannot be read; nothing when it is read.
std::optional<const char*> readEntry(TextReader& grid, GridHeader& header,
                                     const HeaderEntry& entry) {
  if (!readKeyword(grid, header)) return entry.keyword;
  if (isSizePerAxis(entry, header.keyword)) return kCellSizeEntry.keyword;
  if (!readValue(grid, header, entry)) return entry.keyword;
  return {};
}

// The no-data entry may be left out. Its place then holds the first cell value: the data's end,
// a token that does not begin with a letter, or a word for a NaN or an infinity, which is how
// such cells are written by GIS tools.
bool hasNoDataEntry(TextReader& grid) {
  constexpr std::string_view kNumberWords[] = {"nan", "inf", "infinity"};
  constexpr size_t kLongestWord = 8;
  grid.skipWhiteSpace();
  std::string_view token = grid.lookAhead(kLongestWord + 1);
  token = token.substr(0, std::find_if(token.begin(), token.end(), isWhiteSpace) - token.begin());
  if (token.empty() || !isAsciiLetter(token[0])) return false;
  return std::none_of(std::begin(kNumberWords), std::end(kNumberWords),
                      [&](std::string_view word) { return equalsIgnoringCase(token, word); });
}

// "%s %d \n", or "%s %f \n" with the coordinates' every digit.
void writeEntry(TextWriter& out, const GridHeader& header, const HeaderEntry& entry) {
  out.write(header.keyword);
  out.write(" ");
  if (entry.count)
    out.writeInteger(header.*entry.count);
  else if (entry.coordinate)
    out.writeShortestFixed(header.*entry.coordinate);
  else
    out.writeFixed(header.NODATA_value);
  out.write(" \n");
}

bool entriesMatch(const GridHeader& landUse, const GridHeader& other, const HeaderEntry& entry) {
  if (entry.count) return landUse.*entry.count == other.*entry.count;
  if (!entry.coordinate) return true;  // each grid marks its empty cells in its own way
  const double a = landUse.*entry.coordinate;
  const double b = other.*entry.coordinate;
  // The slack keeps a difference of exactly a thousandth of a cell inside.
  const double tolerance = 0.001 * std::fabs(landUse.cellsize) * (1 + 1e-9);
  return a == b || (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= tolerance;
}

// Grids exported for one study lie cell for cell over the same area; anything else would pair
// cells of different places without a word.
std::optional<HeaderStop> requireSameArea(const GridHeader& landUse, const GridHeader& other,
                                          Grid otherGrid) {
  for (const HeaderEntry& entry : kEntries)
    if (!entriesMatch(landUse, other, entry))
      return HeaderStop{HeaderStop::Cause::kMismatch, otherGrid, entry.keyword};
  return {};
}

}  // namespace

std::optional<const char*> readGridHeader(TextReader& grid, GridHeader& header,
                                          std::initializer_list<TextWriter*> receivers) {
  for (const HeaderEntry& entry : kEntries) {
    if (&entry != &kNoDataEntry || hasNoDataEntry(grid)) {
      if (std::optional<const char*> unread = readEntry(grid, header, entry)) return unread;
    } else {
      header.keyword = entry.keyword;
      header.NODATA_value = GridHeader::kDefaultNoData;
    }
    for (TextWriter* receiver : receivers) writeEntry(*receiver, header, entry);
  }
  return {};
}

std::optional<HeaderStop> readGridHeaders(const InputGrids& grids, TextWriter& cnOut,
                                          TextWriter& logOut, GridHeaders& headers) {
  const auto readTitled = [&](Grid grid, const char* title, GridHeader& header,
                              std::initializer_list<TextWriter*> receivers) {
    logOut.write(title);
    const std::optional<const char*> unread = readGridHeader(grids.of(grid), header, receivers);
    return unread ? std::optional(HeaderStop{HeaderStop::Cause::kInvalidEntry, grid, *unread})
                  : std::nullopt;
  };
  if (auto stop = readTitled(Grid::kLandUse, "\nINTESTAZIONE FILE USO DEL SUOLO\n \n",
                             headers.landUse, {&cnOut, &logOut}))
    return stop;
  if (auto stop = readTitled(Grid::kPermeability, "\nINTESTAZIONE FILE PERMEABILITA\n \n",
                             headers.permeability, {&logOut}))
    return stop;
  if (auto stop =
          readTitled(Grid::kBasin, "\nINTESTAZIONE FILE BACINI \n \n", headers.basin, {&logOut}))
    return stop;
  if (auto stop = requireSameArea(headers.landUse, headers.permeability, Grid::kPermeability))
    return stop;
  return requireSameArea(headers.landUse, headers.basin, Grid::kBasin);
}

}  // namespace vornel
