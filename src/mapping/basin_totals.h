#ifndef VORNEL_MAPPING_BASIN_TOTALS_H
#define VORNEL_MAPPING_BASIN_TOTALS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vornel {

/// The least number of basins held: basin numbers 1..kMaxBasins are always valid, and a larger
/// nbac widens the range to 1..nbac.
inline constexpr int32_t kMaxBasins = 30;

/// The valid cells of one basin and the sum of their CN values, and its null cells by the grid
/// that made them null.
struct BasinTotal {
  int64_t validCells = 0;
  double sum = 0.0;               // double, so that a basin of millions of cells loses no CN value
  int64_t landUseNulls = 0;       ///< the land-use grid's test fails
  int64_t permeabilityNulls = 0;  ///< the land use passes, the permeability grid's test fails

  /// Every cell that the basin grid gives this basin.
  int64_t cells() const { return validCells + landUseNulls + permeabilityNulls; }
};

/// The totals of every basin met, empty at first. Memory follows the basin numbers present in
/// the grid: numbers up to kDenseBasins are held in order, rarer larger ones by number.
class BasinTotals {
 public:
  static constexpr int32_t kDenseBasins = 1 << 16;

  /// With `tableEntries` above 0, the totals also count each basin's valid cells by CN table
  /// entry, as a storm's runoff needs: integers, the same in any order of the cells.
  explicit BasinTotals(size_t tableEntries = 0);

  /// The totals of a basin, 0 or more, created empty when first met.
  BasinTotal& of(int32_t basin);
  /// The totals of a basin; empty ones for a basin never met.
  BasinTotal find(int32_t basin) const;
  /// Adds another's totals, basin by basin, their entry counts with them.
  void add(const BasinTotals& other);

  /// The pass's entries of null cells, which come before the table's: counted, never reported.
  static constexpr size_t kNullEntries = 3;
  /// Each basin counts its cells in this many lanes, cell by cell in turn, so that a run of cells
  /// of one entry adds to counts in different places, each while the others are still stored.
  static constexpr size_t kEntryLanes = 4;

  /// The table entries whose cells are counted; 0 when none are.
  size_t tableEntries() const { return tableEntries_; }
  /// The counts of one lane: the null entries', then the table's.
  size_t laneWidth() const { return kNullEntries + tableEntries_; }
  /// A basin's kEntryLanes lanes of laneWidth() counts, created 0 when first met.
  uint64_t* entryLanesOf(int32_t basin);
  /// A basin's valid cells by table entry, its lanes added up; none for a basin never met.
  std::vector<uint64_t> entryCounts(int32_t basin) const;

 private:
  BasinTotal& grow(int32_t basin);

  std::vector<BasinTotal> dense_;  // index = basin number; index 0 unused
  std::map<int32_t, BasinTotal> sparse_;
  size_t tableEntries_;
  std::map<int32_t, std::vector<uint64_t>> entryCounts_;  // only the basins met
};

}  // namespace vornel

#endif
