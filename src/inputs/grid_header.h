#ifndef VORNEL_INPUTS_GRID_HEADER_H
#define VORNEL_INPUTS_GRID_HEADER_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vornel {

struct RunFiles;
class TextReader;
class TextWriter;

/// The six entries of an ESRI ASCII grid header, with the keyword last read. The corners and the
/// cell size are map coordinates, kept in double precision; the no-data value is compared with
/// cell values, and stays single precision as they are.
struct GridHeader {
  /// The no-data value of a grid written without one.
  static constexpr float kDefaultNoData = -9999.0f;

  int32_t ncols = 0;
  int32_t nrows = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  double cellsize = 0.0;
  float NODATA_value = kDefaultNoData;
  std::string keyword;
};

/// The headers of the three input grids, which lie over the same cells.
struct GridHeaders {
  GridHeader landUse;
  GridHeader permeability;
  GridHeader basin;
};

/// Reads the headers of the land-use, permeability and basin grids, logging them, and writes the
/// land-use header as the output grid's. Does not return when a header cannot be read or the
/// grids do not lie over the same cells.
void readGridHeaders(RunFiles& files, GridHeaders& headers);

/// Reads the entries of one grid's header, writing each to every receiver right after it is
/// read; a header without a no-data entry gets the default one. Does not return when an entry
/// cannot be read.
void readGridHeader(RunFiles& files, TextReader& grid, GridHeader& header,
                    std::initializer_list<TextWriter*> receivers);

}  // namespace vornel

#endif
