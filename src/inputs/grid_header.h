#ifndef VORNEL_INPUTS_GRID_HEADER_H
#define VORNEL_INPUTS_GRID_HEADER_H

#include <initializer_list>
#include <optional>

#include "model/grid_header.h"

namespace vornel {

class TextReader;
class TextWriter;

/// Why the grid headers could not be taken, and where.
struct HeaderStop {
  enum class Cause {
    kInvalidEntry,  ///< the grid's entry cannot be read
    kMismatch,      ///< the entry differs from the land-use grid's
  };
  Cause cause;
  Grid grid;
  const char* entry;  ///< the entry's standard keyword
};

/// Reads the headers of the land-use, permeability and basin grids, logging them, and writes the
/// land-use header as the output grid's. Returns why it stopped: a header that cannot be read,
/// or grids that do not lie over the same cells; nothing when the three headers agree.
std::optional<HeaderStop> readGridHeaders(const InputGrids& grids, TextWriter& cnOut,
                                          TextWriter& logOut, GridHeaders& headers);

/// Reads the entries of one grid's header, writing each to every receiver right after it is
/// read; a header without a no-data entry gets the default one. Returns the standard keyword of
/// the entry that cannot be read; nothing when the header is whole.
std::optional<const char*> readGridHeader(TextReader& grid, GridHeader& header,
                                          std::initializer_list<TextWriter*> receivers);

}  // namespace vornel

#endif
