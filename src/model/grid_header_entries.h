#ifndef VORNEL_MODEL_GRID_HEADER_ENTRIES_H
#define VORNEL_MODEL_GRID_HEADER_ENTRIES_H

#include <cstdint>
#include <string>

#include "model/grid_header.h"

namespace vornel {

class TextWriter;

/// One header entry: its standard keyword, the keyword that gives the lower-left cell's centre
/// in its place (for the corners), where its keyword as written is kept, and its field: a count,
/// a coordinate of the lower-left cell or the cell size; the entry with none is the no-data
/// value.
struct HeaderEntry {
  const char* keyword;
  const char* centreKeyword;
  std::string HeaderKeywords::*written;
  int32_t GridHeader::*count;
  LowerLeft GridHeader::*lowerLeft;
  double GridHeader::*size;
};

/// A grid header's entries in the order the format lists them.
inline constexpr HeaderEntry kHeaderEntries[] = {
    {"ncols", nullptr, &HeaderKeywords::ncols, &GridHeader::ncols, nullptr, nullptr},
    {"nrows", nullptr, &HeaderKeywords::nrows, &GridHeader::nrows, nullptr, nullptr},
    {"xllcorner", "xllcenter", &HeaderKeywords::xll, nullptr, &GridHeader::xll, nullptr},
    {"yllcorner", "yllcenter", &HeaderKeywords::yll, nullptr, &GridHeader::yll, nullptr},
    {"cellsize", nullptr, &HeaderKeywords::cellsize, nullptr, nullptr, &GridHeader::cellsize},
    {"NODATA_value", nullptr, &HeaderKeywords::NODATA_value, nullptr, nullptr, nullptr},
};
inline constexpr const HeaderEntry& kCellSizeEntry = kHeaderEntries[4];
inline constexpr const HeaderEntry& kNoDataEntry = kHeaderEntries[5];

/// Writes one entry of `header` as "%s %d \n", or "%s %f \n" with the value's every digit, under
/// its keyword as the grid spells it; the no-data entry gives `noData`. The run log's echo of an
/// input header and an output grid's header are both written so.
void writeHeaderEntry(TextWriter& out, const GridHeader& header, const HeaderEntry& entry,
                      double noData);

}  // namespace vornel

#endif
