#ifndef VORNEL_INPUTS_CONTROL_FILE_H
#define VORNEL_INPUTS_CONTROL_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornel {

struct RunFiles;

/// The CN table MM: one value per land-use class 1..n1 and permeability class 1..n2, held land-use
/// class by land-use class, the permeability class varying fastest, as the control file gives it.
struct CnTable {
  int32_t n1 = 0;  ///< land-use classes
  int32_t n2 = 0;  ///< permeability classes
  std::vector<float> values;

  /// The position in values of the entry (i, j), both classes counted from 1 and in range.
  size_t indexOf(int32_t i, int32_t j) const {
    return static_cast<size_t>(i - 1) * static_cast<size_t>(n2) + static_cast<size_t>(j - 1);
  }
};

/// What the control file vornel.dat supplies, in its order.
struct ControlFile {
  std::string pf;    ///< land-use grid
  std::string pf1;   ///< permeability grid
  std::string pf4;   ///< basin grid
  int32_t nbac = 0;  ///< basins to report, 1..nbac
  std::string pf2;   ///< output CN grid
  CnTable MM;        ///< with the class counts n1 and n2
};

/// Reads controlIn into control, echoing the names and logging the table, and has each grid
/// opened right after its name is read. Does not return when an item is missing or not of its
/// kind, or when a grid cannot be opened: the run stops with the item's message.
void readControlFile(RunFiles& files, ControlFile& control);

}  // namespace vornel

#endif
