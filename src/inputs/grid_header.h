#ifndef VORNEL_INPUTS_GRID_HEADER_H
#define VORNEL_INPUTS_GRID_HEADER_H

#include <optional>

#include "model/grid_header.h"

namespace vornel {

class ByteSource;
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

/// Reads the entries of one grid's header, writing each right after it is read to cnOut, when
/// given, as the output grid's header (with the no-data value it declares), and to the run log
/// as read; a header without a no-data entry gets the default one. Each keyword must be the
/// format's, in any letter case. Returns the standard keyword of the entry that cannot be read;
/// nothing when the header is whole.
std::optional<const char*> readGridHeader(ByteSource& grid, GridHeader& header, TextWriter& logOut,
                                          TextWriter* cnOut = nullptr);

}  // namespace vornel

#endif
