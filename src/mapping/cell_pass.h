#ifndef VORNEL_MAPPING_CELL_PASS_H
#define VORNEL_MAPPING_CELL_PASS_H

#include <cstdint>

#include "mapping/basin_totals.h"
#include "mapping/cell_read.h"
#include "mapping/pass_plan.h"
#include "model/grid_header.h"

namespace vornel {

class TextWriter;
struct CnTable;
struct RunoffGridOut;

/// What the pass reads: the three input grids (their sources by Grid, at their bodies), their
/// headers, the CN table, and the basin count of the control file.
struct PassInput {
  GridSources grids;
  const GridHeaders& headers;
  const CnTable& table;
  int32_t nbac;
};

/// What the pass writes: the CN grid's body, the dots of the rows on the console, every basin's
/// totals, and the count of null cells, set only when every cell is written; with a runoff
/// grid, its body too.
struct PassOutput {
  TextWriter& cnOut;
  TextWriter& console;
  BasinTotals& totals;
  int64_t& nullCellCount;
  const RunoffGridOut* runoff = nullptr;
};

/// Streams the body of the output grid from the three input grids, printing one dot per row,
/// adds every valid cell to its basin and counts every null cell of a basin by its cause. Null
/// cells carry the land-use grid's no-data value, which the output grid's header declares. In
/// turn or side by side, as `plan` says, the pass writes the same bytes and stops at the same
/// cell: the first, in cell order, that a grid cannot read, the land-use grid's before the
/// permeability grid's before the basin grid's.
CellsRead runCellPass(const PassInput& in, const PassOutput& out, const PassPlan& plan = {});

}  // namespace vornel

#endif
