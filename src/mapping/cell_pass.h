#ifndef VORNEL_MAPPING_CELL_PASS_H
#define VORNEL_MAPPING_CELL_PASS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vornel {

struct RunFiles;
struct GridHeaders;
struct CnTable;

/// Basin numbers 1..kMaxBasins are always valid; a larger nbac widens the range to 1..nbac.
inline constexpr int32_t kMaxBasins = 30;

/// The valid cells of one basin and the sum of their CN values.
struct BasinTotal {
  int64_t count = 0;
  double sum = 0.0;  // double, so that a basin of millions of cells loses no CN value
};

/// The totals of every basin met. Memory follows the basin numbers present in the grid: numbers
/// up to kDenseBasins are held in order, rarer larger ones by number.
struct BasinTotals {
  static constexpr int32_t kDenseBasins = 1 << 16;
  std::vector<BasinTotal> dense;  ///< index = basin number; index 0 unused
  std::map<int32_t, BasinTotal> sparse;

  /// The totals of a basin, created empty when first met.
  BasinTotal& of(int32_t basin) {
    return static_cast<size_t>(basin) < dense.size() ? dense[basin] : grow(basin);
  }
  /// The totals of a basin; empty ones for a basin never met.
  BasinTotal find(int32_t basin) const;
  /// The dense totals, grown to hold every basin from 0 to highest; nullptr when highest lies
  /// beyond kDenseBasins. Valid until the totals change size.
  BasinTotal* denseUpTo(int32_t highest);

 private:
  BasinTotal& grow(int32_t basin);
};

/// The limits against which a cell's three class numbers are tested.
struct CellRules {
  int32_t n1 = 0;  ///< highest land-use class, 0 or more
  int32_t n2 = 0;  ///< highest permeability class, 0 or more
  int32_t maxBasin = kMaxBasins;
  /// The class number that each grid's no-data value equals; 0 when none.
  int32_t landUseNoData = 0;
  int32_t permeabilityNoData = 0;
  int32_t basinNoData = 0;
  bool anyNoDataClass = false;  ///< one of the three is not 0
};

/// The no-data values of the three grids, each tested against its own grid's class numbers.
struct NoDataValues {
  double landUse = 0.0;
  double permeability = 0.0;
  double basin = 0.0;
};

/// The rules for a pass. Only a whole no-data value of 1 or more can equal a class that the
/// ranges let through, so any other no-data value is held as 0, which no valid class is. A
/// negative class count admits no class, as 0 does.
CellRules cellRules(int32_t n1, int32_t n2, int32_t maxBasin, const NoDataValues& noData);

/// True when a cell with these class numbers (the integer parts of its values; 0 for a value
/// that has none) is valid.
bool isValidCell(int32_t landUseClass, int32_t permeabilityClass, int32_t basinNumber,
                 const CellRules& rules);

/// Empties the totals.
void clearBasinTotals(BasinTotals& totals);

/// The text of a null cell in the output grid: the number field of its no-data value, or, for a
/// value with a fraction, which that field would round, " %f" as the grid's header states it.
std::string nullCellField(float noData);

/// Streams the body of the output grid from the three input grids, printing one dot per row,
/// and adds every valid cell to its basin. Null cells carry the land-use grid's no-data value,
/// which the output grid's header declares. Does not return when a cell value cannot be read.
void runCellPass(RunFiles& files, const GridHeaders& headers, const CnTable& table, int32_t nbac,
                 BasinTotals& totals, int64_t& nullCellCount);

}  // namespace vornel

#endif
