#include "driver/run_batch.h"

#include "driver/banner.h"
#include "driver/run_files.h"
#include "inputs/control_file.h"
#include "inputs/grid_header.h"
#include "mapping/basin_results.h"
#include "mapping/cell_pass.h"

namespace vornel {

int runBatch() {
  RunFiles files = consoleRunFiles();
  showBanner(files.console, files.keyboard);
  openOrExit(files, OpenTarget::kLogOut, kLogName);
  openOrExit(files, OpenTarget::kControlIn, kControlName);
  ControlFile control;
  readControlFile(files, control);
  files.controlIn.close();

  BasinTotals totals;
  clearBasinTotals(totals);
  GridHeaders headers;
  readGridHeaders(files, headers);
  int64_t nullCellCount = 0;
  runCellPass(files, headers, control.MM, control.nbac, totals, nullCellCount);
  printRunSummary(headers.basin.nrows, headers.basin.ncols, nullCellCount, files.console,
                  files.logOut);

  openOrExit(files, OpenTarget::kResultsOut, kResultsName);
  // A basin without a valid cell shows the no-data value that the output grid declares.
  writeBasinResults(totals, control.nbac, headers.landUse.NODATA_value, files.console,
                    files.resultsOut);
  return closeRunFiles(files) ? 0 : 1;
}

}  // namespace vornel
