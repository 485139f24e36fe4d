#include "inputs/grid_header.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "textio/byte_source.h"
#include "textio/text_writer.h"
#include "textio/token_parser.h"

namespace vornel {
namespace {

// One header entry: its standard keyword, the keyword that gives the lower-left cell's centre
// in its place (for the corners), and its field, a count or a map coordinate; the entry with
// neither is the no-data value.
struct HeaderEntry {
  const char* keyword;
  const char* centreKeyword;
  int32_t GridHeader::*count;
  double GridHeader::*coordinate;
  bool GridHeader::*centred;
};

constexpr HeaderEntry kEntries[] = {
    {"ncols", nullptr, &GridHeader::ncols, nullptr, nullptr},
    {"nrows", nullptr, &GridHeader::nrows, nullptr, nullptr},
    {"xllcorner", "xllcenter", nullptr, &GridHeader::xllcorner, &GridHeader::xllcenter},
    {"yllcorner", "yllcenter", nullptr, &GridHeader::yllcorner, &GridHeader::yllcenter},
    {"cellsize", nullptr, nullptr, &GridHeader::cellsize, nullptr},
    {"NODATA_value", nullptr, nullptr, nullptr, nullptr},
};
constexpr const HeaderEntry& kCellSizeEntry = kEntries[4];
constexpr const HeaderEntry& kNoDataEntry = kEntries[5];

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return asciiLowerCase(x) == asciiLowerCase(y); });
}

// The keyword just read must be the entry's own, in any letter case; a corner's may give the
// lower-left cell's centre instead.
bool isEntryKeyword(GridHeader& header, const HeaderEntry& entry) {
  const bool centre =
      entry.centreKeyword && equalsIgnoringCase(header.keyword, entry.centreKeyword);
  if (!centre && !equalsIgnoringCase(header.keyword, entry.keyword)) return false;
  if (entry.centred) header.*entry.centred = centre;
  return true;
}

// A count, a map coordinate or the no-data value, each a whole token, so that 25m is reported
// at its own entry.
bool readValue(ByteSource& grid, GridHeader& header, const HeaderEntry& entry) {
  if (entry.count) return parseNextToken(grid, parseCount, header.*entry.count) == ParseCode::kOk;
  if (entry.coordinate)
    return parseNextToken(grid, parseCoordinate, header.*entry.coordinate) == ParseCode::kOk;
  return parseNextToken(grid, parseNoDataValue, header.NODATA_value) == ParseCode::kOk;
}

// "%s": false at the end of the data.
bool readKeyword(ByteSource& grid, std::string& keyword) {
  std::string_view read;
  if (parseNextToken(grid, parseName, read) != ParseCode::kOk) return false;
  keyword = read;
  return true;
}

// Cells that are not square come as dx and dy where the cell size stands, which this format
// has no room for.
bool isSizePerAxis(const HeaderEntry& entry, const std::string& keyword) {
  return &entry >= &kCellSizeEntry &&
         (equalsIgnoringCase(keyword, "dx") || equalsIgnoringCase(keyword, "dy"));
}

// The standard keyword of the entry that cannot be read; nothing when it is read.
std::optional<const char*> readEntry(ByteSource& grid, GridHeader& header,
                                     const HeaderEntry& entry) {
  if (!readKeyword(grid, header.keyword)) return entry.keyword;
  if (isSizePerAxis(entry, header.keyword)) return kCellSizeEntry.keyword;
  if (!isEntryKeyword(header, entry) || !readValue(grid, header, entry)) return entry.keyword;
  return {};
}

// The no-data entry may be left out. Its place then holds the first cell value: the data's end,
// a token that does not begin with a letter, or a word for a NaN or an infinity, which is how
// such cells are written by GIS tools. The token is only looked at: it is whole in the window.
bool hasNoDataEntry(ByteSource& grid) {
  const char* token = grid.skipToToken();  // at the end of the data, a NUL byte: no letter
  float ignored;
  // A token that begins with a letter is a grid value only when it is one of the words.
  return isAsciiLetter(*token) &&
         parseWholeFloat(token, grid.end(), ignored).code != ParseCode::kOk;
}

// "%s %d \n", or "%s %f \n" with the value's every digit; the no-data value as given.
void writeEntry(TextWriter& out, const GridHeader& header, const HeaderEntry& entry,
                double noData) {
  out.write(header.keyword);
  out.write(" ");
  if (entry.count)
    out.writeInteger(header.*entry.count);
  else
    out.writeShortestFixed(entry.coordinate ? header.*entry.coordinate : noData);
  out.write(" \n");
}

// The lower-left corner that an entry gives: its value, or a centre's taken back by half the
// grid's own cell size (when that is finite). In long double, so that a thousandth of a cell
// still shows on grids in degrees.
long double cornerOf(const GridHeader& header, const HeaderEntry& entry) {
  const long double value = header.*entry.coordinate;
  if (!entry.centred || !(header.*entry.centred) || !std::isfinite(header.cellsize)) return value;
  return value - static_cast<long double>(header.cellsize) / 2;
}

bool entriesMatch(const GridHeader& landUse, const GridHeader& other, const HeaderEntry& entry) {
  if (entry.count) return landUse.*entry.count == other.*entry.count;
  if (!entry.coordinate) return true;  // each grid marks its empty cells in its own way
  const long double a = cornerOf(landUse, entry);
  const long double b = cornerOf(other, entry);
  // The slack keeps a difference of exactly a thousandth of a cell inside.
  const long double tolerance =
      0.001L * std::fabs(static_cast<long double>(landUse.cellsize)) * (1 + 1e-9L);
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

std::optional<const char*> readGridHeader(ByteSource& grid, GridHeader& header, TextWriter& logOut,
                                          TextWriter* cnOut) {
  for (const HeaderEntry& entry : kEntries) {
    if (&entry != &kNoDataEntry || hasNoDataEntry(grid)) {
      if (std::optional<const char*> unread = readEntry(grid, header, entry)) return unread;
    } else {
      header.keyword = entry.keyword;
      header.NODATA_value = GridHeader::kDefaultNoData;
    }
    if (cnOut) writeEntry(*cnOut, header, entry, header.declaredNoData());
    writeEntry(logOut, header, entry, header.NODATA_value);
  }
  return {};
}

std::optional<HeaderStop> readGridHeaders(const InputGrids& grids, TextWriter& cnOut,
                                          TextWriter& logOut, GridHeaders& headers) {
  const auto readTitled = [&](Grid grid, const char* title, GridHeader& header,
                              TextWriter* gridOut) {
    logOut.write(title);
    const std::optional<const char*> unread =
        readGridHeader(grids.of(grid), header, logOut, gridOut);
    return unread ? std::optional(HeaderStop{HeaderStop::Cause::kInvalidEntry, grid, *unread})
                  : std::nullopt;
  };
  if (auto stop = readTitled(Grid::kLandUse, "\nINTESTAZIONE FILE USO DEL SUOLO\n \n",
                             headers.landUse, &cnOut))
    return stop;
  if (auto stop = readTitled(Grid::kPermeability, "\nINTESTAZIONE FILE PERMEABILITA\n \n",
                             headers.permeability, nullptr))
    return stop;
  if (auto stop =
          readTitled(Grid::kBasin, "\nINTESTAZIONE FILE BACINI \n \n", headers.basin, nullptr))
    return stop;
  if (auto stop = requireSameArea(headers.landUse, headers.permeability, Grid::kPermeability))
    return stop;
  return requireSameArea(headers.landUse, headers.basin, Grid::kBasin);
}

}  // namespace vornel
