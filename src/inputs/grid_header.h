#ifndef VORNEL_INPUTS_GRID_HEADER_H
#define VORNEL_INPUTS_GRID_HEADER_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vornel {

struct RunFiles;
class TextReader;
class TextWriter;

/// The six entries of an ESRI ASCII grid header, with the keyword last read.
struct GridHeader {
  int32_t ncols = 0;
  int32_t nrows = 0;
  float xllcorner = 0.0f;
  float yllcorner = 0.0f;
  float cellsize = 0.0f;
  float NODATA_value = 0.0f;
  std::string keyword;
};

/// Reads the headers of the land-use, permeability and basin grids, logging them, writes the
/// land-use header as the output grid's and leaves the basin grid's values in header. Does not
/// return when a header cannot be read or the grids do not lie over the same cells.
void readGridHeaders(RunFiles& files, GridHeader& header);

/// Reads the six entries of one grid's header, writing each to every receiver right after it is
/// read. Does not return when an entry cannot be read.
void readGridHeader(RunFiles& files, TextReader& grid, GridHeader& header,
                    std::initializer_list<TextWriter*> receivers);

}  // namespace vornel

#endif
