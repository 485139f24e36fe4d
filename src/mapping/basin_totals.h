#ifndef VORNEL_MAPPING_BASIN_TOTALS_H
#define VORNEL_MAPPING_BASIN_TOTALS_H

#include <cstdint>
#include <map>
#include <vector>

namespace vornel {

/// Basin numbers 1..kMaxBasins are always valid; a larger nbac widens the range to 1..nbac.
inline constexpr int32_t kMaxBasins = 30;

/// The valid cells of one basin and the sum of their CN values, and its null cells by the grid
/// that made them null.
struct BasinTotal {
  int64_t count = 0;
  double sum = 0.0;               // double, so that a basin of millions of cells loses no CN value
  int64_t landUseNulls = 0;       ///< the land-use grid's test fails
  int64_t permeabilityNulls = 0;  ///< the land use passes, the permeability grid's test fails

  /// Every cell that the basin grid gives this basin.
  int64_t cells() const { return count + landUseNulls + permeabilityNulls; }
};

/// The totals of every basin met, empty at first. Memory follows the basin numbers present in
/// the grid: numbers up to kDenseBasins are held in order, rarer larger ones by number.
class BasinTotals {
 public:
  static constexpr int32_t kDenseBasins = 1 << 16;

  BasinTotals();

  /// The totals of a basin, 0 or more, created empty when first met.
  BasinTotal& of(int32_t basin);
  /// The totals of a basin; empty ones for a basin never met.
  BasinTotal find(int32_t basin) const;
  /// Adds another's totals, basin by basin.
  void add(const BasinTotals& other);

 private:
  BasinTotal& grow(int32_t basin);

  std::vector<BasinTotal> dense_;  // index = basin number; index 0 unused
  std::map<int32_t, BasinTotal> sparse_;
};

}  // namespace vornel

#endif
