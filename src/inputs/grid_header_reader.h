#ifndef VORNEL_INPUTS_GRID_HEADER_READER_H
#define VORNEL_INPUTS_GRID_HEADER_READER_H

#include <iterator>
#include <span>

#include "model/grid_header.h"
#include "textio/byte_source.h"

namespace vornel {

class TextWriter;

/// How the reading of the three grid headers went: complete, or stopped at a grid's entry.
struct [[nodiscard]] HeadersRead {
  enum class Stop {
    kNone,
    kInvalidEntry,  ///< the grid's entry cannot be read
    kMismatch,      ///< the entry differs from the land-use grid's
  };
  Stop stop = Stop::kNone;
  Grid grid = Grid::kLandUse;
  const char* entry = nullptr;  ///< the entry's standard keyword

  bool stopped() const { return stop != Stop::kNone; }
};

/// How the reading of one grid's header went: whole, or stopped at the entry that cannot be
/// read, named by its standard keyword.
struct [[nodiscard]] HeaderRead {
  const char* unreadEntry = nullptr;

  bool stopped() const { return unreadEntry != nullptr; }
};

/// Reads the headers of the land-use, permeability and basin grids (the sources by Grid),
/// logging them. Stops at a header that cannot be read, or at grids that do not lie over the
/// same cells.
HeadersRead readGridHeaders(std::span<ByteSource, std::size(kInputGrids)> grids, TextWriter& logOut,
                            GridHeaders& headers);

/// Reads the entries of one grid's header, writing each to the run log right after it is read,
/// as read; a header without a no-data entry gets the default one. Each keyword must be the
/// format's, in any letter case.
HeaderRead readGridHeader(ByteSource& grid, GridHeader& header, TextWriter& logOut);

}  // namespace vornel

#endif
