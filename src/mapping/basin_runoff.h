#ifndef VORNEL_MAPPING_BASIN_RUNOFF_H
#define VORNEL_MAPPING_BASIN_RUNOFF_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mapping/runoff.h"

namespace vornel {

struct CnTable;

/// Each CN table entry's CN converted to the storm, and its runoff: a cell's runoff depends on
/// its entry alone, so each is computed once.
struct EntryRunoffs {
  std::vector<double> convertedCn;
  std::vector<double> runoffMm;
};

EntryRunoffs entryRunoffs(const CnTable& table, const Storm& storm);

/// A storm with its table's entries taken to it.
struct StormRunoff {
  Storm storm;
  EntryRunoffs entries;
};

/// A basin's figures for the storm, from its valid cells: the lumped ones of its mean converted
/// CN, and the distributed ones of its cells' runoffs.
struct BasinRunoff {
  double convertedCn = 0;     ///< the mean of the cells' converted CNs
  double retentionMm = 0;     ///< S of that mean CN
  double abstractionMm = 0;   ///< Ia of that mean CN
  double lumpedRunoffMm = 0;  ///< the runoff of that mean CN
  double runoffMm = 0;        ///< the mean of the cells' runoffs
  /// The CN whose runoff is runoffMm; none when that is 0, which every CN up to the threshold
  /// gives.
  std::optional<double> runoffCn;
  double volumeM3 = 0;  ///< runoffMm / 1000 x cells x cellsize², in the grid's units
};

/// The figures of a basin whose valid cells by table entry are `entryCounts`, of cells of
/// `cellsize` x `cellsize`; none for a basin without a valid cell. Entry by entry in the table's
/// order, so that they are the same whatever the order in which the cells were counted.
std::optional<BasinRunoff> basinRunoff(std::span<const uint64_t> entryCounts,
                                       const EntryRunoffs& entries, const Storm& storm,
                                       double cellsize);

}  // namespace vornel

#endif
