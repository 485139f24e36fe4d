#include "inputs/grid_header_reader.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "model/grid_header_entries.h"
#include "textio/byte_source.h"
#include "textio/text_writer.h"
#include "textio/token_parser.h"

namespace vornel {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return asciiLowerCase(x) == asciiLowerCase(y); });
}

// The keyword read must be the entry's own, in any letter case; a corner's may give the
// lower-left cell's centre instead, which sets the point its coordinate gives.
bool isEntryKeyword(GridHeader& header, const HeaderEntry& entry) {
  const std::string& keyword = header.keywords.*entry.written;
  const bool centre = entry.centreKeyword && equalsIgnoringCase(keyword, entry.centreKeyword);
  if (!centre && !equalsIgnoringCase(keyword, entry.keyword)) return false;
  if (entry.lowerLeft)
    (header.*entry.lowerLeft).point = centre ? CellPoint::kCentre : CellPoint::kCorner;
  return true;
}

// A count, a map coordinate or length, or the no-data value, each a whole token, so that 25m is
// reported at its own entry. A corner must be finite and a cell size finite and above 0: any
// other places the grid nowhere on a map, and gives areas of inf or nan.
bool readValue(ByteSource& grid, GridHeader& header, const HeaderEntry& entry) {
  if (entry.count) return parseNextToken(grid, parseCount, header.*entry.count) == ParseCode::kOk;
  if (entry.lowerLeft) {
    double& corner = (header.*entry.lowerLeft).value;
    return parseNextToken(grid, parseCoordinate, corner) == ParseCode::kOk && std::isfinite(corner);
  }
  if (entry.size) {
    double& size = header.*entry.size;
    return parseNextToken(grid, parseCoordinate, size) == ParseCode::kOk && std::isfinite(size) &&
           size > 0;
  }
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

HeaderRead readEntry(ByteSource& grid, GridHeader& header, const HeaderEntry& entry) {
  std::string& keyword = header.keywords.*entry.written;
  if (!readKeyword(grid, keyword)) return {entry.keyword};
  if (isSizePerAxis(entry, keyword)) return {kCellSizeEntry.keyword};
  if (!isEntryKeyword(header, entry) || !readValue(grid, header, entry)) return {entry.keyword};
  return {};
}

// The no-data entry may be left out. Its place then holds the first cell value: the data's end,
// a token that does not begin with a letter, or a word for a NaN or an infinity, which is how
// such cells are written by GIS tools. The token is only looked at: it is whole in the window.
bool hasNoDataEntry(ByteSource& grid) {
  const char* token = grid.skipToToken();  // at the end of the data, a NUL byte: no letter
  // A token too long to be read is a keyword when it begins as one, and stops at this entry.
  if (grid.isOverlongToken(token)) return isAsciiLetter(grid.overlongTokenStart());
  float ignored;
  // A token that begins with a letter is a grid value only when it is one of the words.
  return isAsciiLetter(*token) && parseGridValue(token, grid.end(), ignored).code != ParseCode::kOk;
}

// The map value that an entry gives, in long double, so that a thousandth of a cell still shows
// on grids in degrees: the cell size, or the lower-left corner, a centre taken back by half the
// grid's own cell size.
long double mapValueOf(const GridHeader& header, const HeaderEntry& entry) {
  if (entry.size) return header.*entry.size;
  const LowerLeft& lowerLeft = header.*entry.lowerLeft;
  const long double value = lowerLeft.value;
  if (lowerLeft.point == CellPoint::kCorner) return value;
  return value - static_cast<long double>(header.cellsize) / 2;
}

bool entriesMatch(const GridHeader& landUse, const GridHeader& other, const HeaderEntry& entry) {
  if (entry.count) return landUse.*entry.count == other.*entry.count;
  if (!entry.lowerLeft && !entry.size) return true;  // each grid marks its empty cells its own way
  const long double a = mapValueOf(landUse, entry);
  const long double b = mapValueOf(other, entry);
  // The slack keeps a difference of exactly a thousandth of a cell inside.
  const long double tolerance =
      0.001L * std::fabs(static_cast<long double>(landUse.cellsize)) * (1 + 1e-9L);
  return std::fabs(a - b) <= tolerance;
}

// Grids exported for one study lie cell for cell over the same area; anything else would pair
// cells of different places without a word.
HeadersRead requireSameArea(const GridHeader& landUse, const GridHeader& other, Grid otherGrid) {
  for (const HeaderEntry& entry : kHeaderEntries)
    if (!entriesMatch(landUse, other, entry))
      return {HeadersRead::Stop::kMismatch, otherGrid, entry.keyword};
  return {};
}

}  // namespace

HeaderRead readGridHeader(ByteSource& grid, GridHeader& header, TextWriter& logOut) {
  for (const HeaderEntry& entry : kHeaderEntries) {
    if (&entry != &kNoDataEntry || hasNoDataEntry(grid)) {
      if (HeaderRead read = readEntry(grid, header, entry); read.stopped()) return read;
    } else {
      header.keywords.NODATA_value = entry.keyword;
      header.NODATA_value = GridHeader::kDefaultNoData;
    }
    writeHeaderEntry(logOut, header, entry, header.NODATA_value);
  }
  return {};
}

HeadersRead readGridHeaders(std::span<ByteSource, std::size(kInputGrids)> grids, TextWriter& logOut,
                            GridHeaders& headers) {
  const auto readTitled = [&](Grid grid, const char* title, GridHeader& header) -> HeadersRead {
    logOut.write(title);
    const HeaderRead read = readGridHeader(grids[indexOf(grid)], header, logOut);
    if (read.stopped()) return {HeadersRead::Stop::kInvalidEntry, grid, read.unreadEntry};
    return {};
  };
  if (HeadersRead read =
          readTitled(Grid::kLandUse, "\nINTESTAZIONE FILE USO DEL SUOLO\n \n", headers.landUse);
      read.stopped())
    return read;
  if (HeadersRead read = readTitled(Grid::kPermeability, "\nINTESTAZIONE FILE PERMEABILITA\n \n",
                                    headers.permeability);
      read.stopped())
    return read;
  if (HeadersRead read =
          readTitled(Grid::kBasin, "\nINTESTAZIONE FILE BACINI \n \n", headers.basin);
      read.stopped())
    return read;
  if (HeadersRead read =
          requireSameArea(headers.landUse, headers.permeability, Grid::kPermeability);
      read.stopped())
    return read;
  return requireSameArea(headers.landUse, headers.basin, Grid::kBasin);
}

}  // namespace vornel
