#ifndef VORNEL_MODEL_CN_TABLE_H
#define VORNEL_MODEL_CN_TABLE_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornel {

/// The CN table MM: one value per land-use class 1..n1 and permeability class 1..n2, held land-use
/// class by land-use class, the permeability class varying fastest, as the control file gives it.
struct CnTable {
  int32_t n1 = 0;  ///< land-use classes
  int32_t n2 = 0;  ///< permeability classes
  std::vector<float> values;

  /// The position in values of the entry (i, j), both classes counted from 1 and in range.
  size_t indexOf(int32_t i, int32_t j) const {
    assert(i >= 1 && i <= n1);
    return indexOf(n2, i, j);
  }
  /// indexOf for a table of n2 permeability classes, from a copy of n2 that a loop holds.
  static size_t indexOf(int32_t n2, int32_t i, int32_t j) {
    assert(i >= 1 && j >= 1 && j <= n2);
    return static_cast<size_t>(i - 1) * static_cast<size_t>(n2) + static_cast<size_t>(j - 1);
  }
};

}  // namespace vornel

#endif
