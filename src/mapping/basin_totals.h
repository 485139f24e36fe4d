#ifndef VORNEL_MAPPING_BASIN_TOTALS_H
#define VORNEL_MAPPING_BASIN_TOTALS_H

#include <cstdint>
#include <map>
#include <vector>

namespace vornel {

/// Basin numbers 1..kMaxBasins are always valid; a larger nbac widens the range to 1..nbac.
inline constexpr int32_t kMaxBasins = 30;

/// The valid cells of one basin and the sum of their CN values.
struct BasinTotal {
  int64_t count = 0;
  double sum = 0.0;  // double, so that a basin of millions of cells loses no CN value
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
  /// The dense totals, grown to hold every basin from 0 to highest, indexed by basin number;
  /// nullptr when highest lies beyond kDenseBasins. The pointer stays valid as long as no basin
  /// outside it is added, which would move the dense totals.
  BasinTotal* denseUpTo(int32_t highest);

 private:
  BasinTotal& grow(int32_t basin);

  std::vector<BasinTotal> dense_;  // index = basin number; index 0 unused
  std::map<int32_t, BasinTotal> sparse_;
  bool denseHandedOut_ = false;  // a pointer from denseUpTo may be in use
};

}  // namespace vornel

#endif
