#ifndef VORNEL_INPUTS_CONTROL_FILE_H
#define VORNEL_INPUTS_CONTROL_FILE_H

#include <cstdint>
#include <string>

#include "model/cn_table.h"
#include "model/grid_header.h"

namespace vornel {

class ByteSource;
class TextWriter;

/// What the control file vornel.dat supplies, in its order.
struct ControlFile {
  std::string pf;    ///< land-use grid
  std::string pf1;   ///< permeability grid
  std::string pf4;   ///< basin grid
  int32_t nbac = 0;  ///< basins to report, 1..nbac
  std::string pf2;   ///< output CN grid
  CnTable MM;        ///< with the class counts n1 and n2

  /// The name of an input grid, as vornel.dat gives it.
  const std::string& gridName(Grid grid) const {
    return grid == Grid::kLandUse ? pf : grid == Grid::kPermeability ? pf1 : pf4;
  }
};

/// The streams of one reading of the control file: the file, and where its names are echoed
/// and its counts and table logged.
struct ControlFileReading {
  ByteSource& in;
  TextWriter& console;
  TextWriter& logOut;
};

/// How the read of an item went: read, or stopped at the item named, which is missing or not of
/// its kind ("pf", "nbac", "MM(2,3)", ...).
struct [[nodiscard]] ItemRead {
  std::string invalidItem;

  bool stopped() const { return !invalidItem.empty(); }
};

// The items in the file's order: pf, pf1 and pf4, nbac, pf2, then n1, n2 and MM. Each name is
// echoed on the console and in the run log right after it is read, so that the caller can open
// its grid before the next item is read.

/// The name of an input grid: pf, pf1 or pf4, the first after the echo's heading.
ItemRead readInputGridName(ControlFileReading& reading, Grid grid, std::string& name);
/// nbac, "%d" as a whole token.
ItemRead readBasinCount(ControlFileReading& reading, int32_t& nbac);
/// pf2, the output CN grid, after the heading of the output's echo.
ItemRead readCnGridName(ControlFileReading& reading, std::string& name);
/// n1 and n2, each 1 or more, and the n1 x n2 values of MM, logged as they are read.
ItemRead readCnTable(ControlFileReading& reading, CnTable& table);

}  // namespace vornel

#endif
