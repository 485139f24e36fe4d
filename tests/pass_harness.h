#ifndef VORNEL_TESTS_PASS_HARNESS_H
#define VORNEL_TESTS_PASS_HARNESS_H

// One cell pass as the tests and the fuzz targets run it: the grids' headers from their shape,
// the CN grid and the console written into memory, and what the pass leaves as text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mapping/basin_totals.h"
#include "mapping/cell_pass.h"
#include "mapping/class_test.h"
#include "model/cn_table.h"
#include "model/grid_header.h"
#include "textio/text_writer.h"

namespace vornel::test {

/// The headers of a pass's grids: `rows` x `columns` cells, each grid's no-data value.
inline GridHeaders passHeaders(int32_t rows, int32_t columns, const NoDataValues& noData) {
  GridHeaders headers;
  headers.basin.nrows = rows;
  headers.basin.ncols = columns;
  headers.landUse.NODATA_value = noData.landUse;
  headers.permeability.NODATA_value = noData.permeability;
  headers.basin.NODATA_value = noData.basin;
  return headers;
}

/// What a pass wrote: where it stopped, the CN grid's body, the console's dots, and the null
/// cells (-1 when it stopped).
struct PassWritten {
  CellsRead read;
  std::string cnGrid;
  std::string console;
  int64_t nullCells = -1;
};

/// The cell pass over the sources (by Grid, at their bodies), the CN grid and the console
/// written into memory through buffers of `bufferSize` bytes, every basin's cells added to
/// `totals`.
inline PassWritten runPassInMemory(GridSources sources, const GridHeaders& headers,
                                   const CnTable& table, int32_t nbac, BasinTotals& totals,
                                   const PassPlan& plan = {},
                                   size_t bufferSize = TextWriter::kBufferSize) {
  PassWritten written;
  {
    TextWriter cnOut, console;
    cnOut.toMemory("cn.asc", written.cnGrid, bufferSize);
    console.toMemory("stdout", written.console, bufferSize);
    written.read = runCellPass({sources, headers, table, nbac},
                               {cnOut, console, totals, written.nullCells}, plan);
  }  // the writers write out all they hold as they go
  return written;
}

/// Where a pass stopped, as text.
inline std::string describe(const CellsRead& read) {
  if (!read.stopped()) return "complete";
  return "grid " + std::to_string(static_cast<int>(read.grid)) + " row " +
         std::to_string(read.row) + " column " + std::to_string(read.column);
}

/// The totals of the basins 0..highest that hold a cell, as text, with their cells by table
/// entry where the totals count them.
inline std::string describe(const BasinTotals& totals, int32_t highest) {
  std::string text;
  for (int32_t basin = 0; basin <= highest; ++basin) {
    const BasinTotal total = totals.find(basin);
    if (total.cells() == 0) continue;
    text += std::to_string(basin) + ": " + std::to_string(total.validCells) + " " +
            std::to_string(total.sum) + " " + std::to_string(total.landUseNulls) + " " +
            std::to_string(total.permeabilityNulls);
    for (uint64_t count : totals.entryCounts(basin)) text.append(" ").append(std::to_string(count));
    text += "\n";
  }
  return text;
}

}  // namespace vornel::test

#endif
