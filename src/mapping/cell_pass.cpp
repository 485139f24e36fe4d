#include "mapping/cell_pass.h"

#include <algorithm>
#include <optional>

#include "mapping/cell_mapper.h"
#include "mapping/cells_in_turn.h"
#include "mapping/class_test.h"
#include "mapping/entry_slots.h"
#include "mapping/side_by_side_pass.h"
#include "model/cn_table.h"

namespace vornel {

CellsRead runCellPass(const PassInput& in, const PassOutput& out, const PassPlan& plan) {
  const GridHeaders& headers = in.headers;
  // Each class is compared with its grid's no-data value in single precision, as cell values
  // are read.
  const ClassTests tests = classTests(in.table.n1, in.table.n2, std::max(kMaxBasins, in.nbac),
                                      {static_cast<float>(headers.landUse.NODATA_value),
                                       static_cast<float>(headers.permeability.NODATA_value),
                                       static_cast<float>(headers.basin.NODATA_value)});
  const EntrySlots slots(in.table, headers.landUse.declaredNoData());
  MappedGrid grid{slots,       headers.basin.nrows, headers.basin.ncols, out.cnOut,
                  out.console, out.totals,          out.runoff};
  const int64_t cells = int64_t{grid.rows} * grid.columns;
  // Mappers side by side add up their own stretches' sums, which must then be exact; they write
  // the CN grid alone.
  const size_t mappers =
      plan.mappers > 1 && !out.runoff && sumsAreExactInAnyOrder(in.table, cells) ? plan.mappers : 1;
  std::optional<CellsRead> read;
  if (plan.sideBySide && cells > 0) read = mapSideBySide(in.grids, tests, plan, mappers, grid);
  if (!plan.sideBySide && plan.parsedAhead && cells > 0)
    read = mapWithOneAhead(in.grids, tests, plan, grid);
  if (!read) read = mapInTurn(in.grids, tests, grid);
  if (!read->stopped()) out.nullCellCount = cells - grid.validCells;
  return *read;
}

}  // namespace vornel
