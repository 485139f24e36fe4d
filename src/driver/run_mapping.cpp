#include "driver/run_mapping.h"

#include <string>

#include "driver/grid_header_writer.h"
#include "driver/open_outputs.h"
#include "driver/pass_processors.h"
#include "mapping/basin_report.h"
#include "mapping/basin_results.h"
#include "mapping/cell_pass.h"
#include "mapping/runoff_grid.h"

namespace vornel {
namespace {

// The output grids lie over the land-use grid's cells, and declare its no-data value; the
// runoff grid, one that no cell's runoff is written as. Returns the runoff grid's.
double writeOutputHeaders(RunFiles& files, const GridHeader& landUse,
                          const std::optional<StormRunoff>& runoff) {
  writeGridHeader(files.cnOut, landUse);
  GridHeader runoffHeader = landUse;
  if (files.runoffOut.isOpen()) {
    runoffHeader.NODATA_value = runoffGridNoData(runoff->entries, landUse.declaredNoData());
    writeGridHeader(files.runoffOut, runoffHeader);
  }
  return runoffHeader.declaredNoData();
}

// A results file whose writes fail stops the run at once, as they would go nowhere, for minutes
// with a large nbac. Its stream is closed first, so that its failure is told once.
RunStop stopAtWriteFailure(TextWriter& out, const char* name) {
  out.close();
  return stopOf(StopMessage::kFileIncomplete, {name});
}

}  // namespace

std::optional<RunStop> mapRunCells(RunFiles& files, const RunInputs& inputs,
                                   const std::optional<StormRunoff>& runoff, BasinTotals& totals) {
  const auto& [control, headers] = inputs;
  const double runoffNoData = writeOutputHeaders(files, headers.landUse, runoff);
  int64_t nullCellCount = 0;
  std::optional<RunoffFields> fields;
  std::optional<RunoffGridOut> runoffGrid;
  if (files.runoffOut.isOpen()) {
    fields.emplace(runoff->entries, runoffNoData);
    runoffGrid.emplace(RunoffGridOut{files.runoffOut, *fields});
  }
  const PassPlan plan = passPlanFor(passProcessors(), passSizesOf(files.gridsIn, headers.basin));
  if (CellsRead read = runCellPass(
          {files.gridsIn, headers, control.MM, control.nbac},
          {files.cnOut, files.console, totals, nullCellCount, runoffGrid ? &*runoffGrid : nullptr},
          plan);
      read.stopped()) {
    files.console.write("\n");  // ends the line of dots
    return stopOf(StopMessage::kInvalidCell, {control.gridName(read.grid), std::to_string(read.row),
                                              std::to_string(read.column)});
  }
  printRunSummary(headers.basin.nrows, headers.basin.ncols, nullCellCount, files.console,
                  files.logOut);
  return std::nullopt;
}

std::optional<RunStop> writeRunResults(RunFiles& files, const RunInputs& inputs,
                                       const std::optional<StormRunoff>& runoff,
                                       const BasinTotals& totals) {
  if (auto stop = openResultsFiles(files)) return stop;
  const int32_t nbac = inputs.control.nbac;
  const GridHeader& landUse = inputs.headers.landUse;
  // A basin without a valid cell shows the no-data value that the output grid declares.
  if (!writeBasinResults(totals, nbac, landUse.declaredNoData(), files.console, files.resultsOut))
    return stopAtWriteFailure(files.resultsOut, kResultsName);
  if (!writeBasinReport(totals, nbac, landUse.cellsize, files.reportOut,
                        runoff ? &*runoff : nullptr))
    return stopAtWriteFailure(files.reportOut, kReportName);
  return std::nullopt;
}

}  // namespace vornel
