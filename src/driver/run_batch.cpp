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
  GridHeader header;
  readGridHeaders(files, header);
  int64_t nullCellCount = 0;
  runCellPass(files, header, control.MM, control.nbac, totals, nullCellCount);
  printRunSummary(header.nrows, header.ncols, nullCellCount, files.console, files.logOut);

  openOrExit(files, OpenTarget::kResultsOut, kResultsName);
  writeBasinResults(totals, control.nbac, header.NODATA_value, files.console, files.resultsOut);
  return closeRunFiles(files) ? 0 : 1;
}

}  // namespace vornel
