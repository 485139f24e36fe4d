#ifndef VORNEL_INPUTS_CONTROL_FILE_H
#define VORNEL_INPUTS_CONTROL_FILE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/cn_table.h"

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
};

/// The four grids that the control file names.
enum class NamedGrid { kLandUse, kPermeability, kBasin, kCn };

/// Called with each grid's name right after it is echoed, before the next item is read; false
/// ends the reading there.
using OnGridNamed = std::function<bool(NamedGrid grid, const std::string& name)>;

/// Why the reading of the control file stopped short, and at which item.
struct ControlFileStop {
  enum class Cause {
    kInvalidItem,  ///< the item is missing or not of its kind
    kRefused,      ///< the caller refused the grid it names
  };
  Cause cause;
  std::string item;  ///< "pf", "nbac", "MM(2,3)", ...
};

/// Reads the control file, echoing the names on the console and in the run log and logging the
/// class counts and the table. Returns where it stopped short; nothing when it read every item.
std::optional<ControlFileStop> readControlFile(ByteSource& in, TextWriter& console,
                                               TextWriter& logOut, const OnGridNamed& onGridNamed,
                                               ControlFile& control);

}  // namespace vornel

#endif
