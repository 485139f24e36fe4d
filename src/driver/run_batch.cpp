#include "driver/run_batch.h"

#include <string>

#include "driver/banner.h"
#include "driver/projection_file.h"
#include "inputs/control_file.h"
#include "inputs/grid_header.h"
#include "mapping/basin_report.h"
#include "mapping/basin_results.h"
#include "mapping/cell_pass.h"

namespace vornel {
namespace {

RunEnd stopAtItem(RunFiles& files, const std::string& item) {
  return stopRun(files,
                 "ERRORE 5 - valore mancante o non valido per " + item + " nel file vornel.dat\n",
                 MessageCopy::kConsoleAndLog);
}

RunEnd stopAtHeader(RunFiles& files, const HeaderStop& stop) {
  const std::string& gridName = files.inputGrids().of(stop.grid).name();
  const std::string message = stop.cause == HeaderStop::Cause::kInvalidEntry
                                  ? "ERRORE 7 - intestazione non valida nel file " + gridName +
                                        " alla voce " + stop.entry + "\n"
                                  : "ERRORE 8 - le intestazioni dei file " +
                                        files.landUseIn.name() + " e " + gridName +
                                        " non coincidono alla voce " + stop.entry + "\n";
  return stopRun(files, message, MessageCopy::kConsoleAndLog);
}

RunEnd stopAtCell(RunFiles& files, const CellStop& stop) {
  files.console.write("\n");  // ends the line of dots
  return stopRun(files,
                 "ERRORE 9 - valori mancanti o non validi nel file " +
                     files.inputGrids().of(stop.grid).name() + " dalla riga " +
                     std::to_string(stop.row) + ", colonna " + std::to_string(stop.column) + "\n",
                 MessageCopy::kConsoleAndLog);
}

// The output grid, created where the control file names it; then the land-use grid's projection
// file is copied beside it, before the control file is read on.
std::optional<RunEnd> createCnGrid(RunFiles& files, const std::string& name) {
  // Creating the output grid must never empty another file of the run.
  if (isFileOfRun(files, name))
    return stopRun(files,
                   "ERRORE 6 - il file " + name + " del CN coincide con un altro file in uso\n",
                   MessageCopy::kConsoleAndLog);
  if (std::optional<RunEnd> end = openOrStop(files, OpenTarget::kCnOut, name)) return end;
  files.incompleteProjection = copyProjectionFile(files);
  return {};
}

// An input grid, opened where the control file names it, unless this run's results would
// empty it once it has been read.
std::optional<RunEnd> openInputGrid(RunFiles& files, OpenTarget target, const std::string& name) {
  if (isResultsFile(name))
    return stopRun(files, "ERRORE 6 - il file " + name + " coincide con un file dei risultati\n",
                   MessageCopy::kConsoleAndLog);
  return openOrStop(files, target, name);
}

std::optional<RunEnd> openNamedGrid(RunFiles& files, NamedGrid grid, const std::string& name) {
  switch (grid) {
    case NamedGrid::kLandUse: return openInputGrid(files, OpenTarget::kLandUseIn, name);
    case NamedGrid::kPermeability: return openInputGrid(files, OpenTarget::kPermeabilityIn, name);
    case NamedGrid::kBasin: return openInputGrid(files, OpenTarget::kBasinIn, name);
    case NamedGrid::kCn: break;
  }
  return createCnGrid(files, name);
}

// Reads vornel.dat, opening each grid as soon as its name is read.
std::optional<RunEnd> readControl(RunFiles& files, ControlFile& control) {
  std::optional<RunEnd> openEnd;
  const OnGridNamed openGrid = [&](NamedGrid grid, const std::string& name) {
    openEnd = openNamedGrid(files, grid, name);
    return !openEnd;
  };
  const std::optional<ControlFileStop> stop =
      readControlFile(files.controlIn, files.console, files.logOut, openGrid, control);
  if (!stop) return {};
  if (stop->cause == ControlFileStop::Cause::kRefused) return openEnd;
  return stopAtItem(files, stop->item);
}

}  // namespace

RunEnd runBatch(RunFiles& files) {
  showBanner(files.console, files.keyboard);
  if (std::optional<RunEnd> end = openOrStop(files, OpenTarget::kLogOut, kLogName)) return *end;
  if (std::optional<RunEnd> end = openOrStop(files, OpenTarget::kControlIn, kControlName))
    return *end;
  ControlFile control;
  if (std::optional<RunEnd> end = readControl(files, control)) return *end;
  files.controlIn.close();

  GridHeaders headers;
  if (std::optional<HeaderStop> stop =
          readGridHeaders(files.inputGrids(), files.cnOut, files.logOut, headers))
    return stopAtHeader(files, *stop);
  BasinTotals totals;
  int64_t nullCellCount = 0;
  if (std::optional<CellStop> stop =
          runCellPass(files.inputGrids(), files.cnOut, files.console, headers, control.MM,
                      control.nbac, totals, nullCellCount, passPlanFor(passProcessors())))
    return stopAtCell(files, *stop);
  printRunSummary(headers.basin.nrows, headers.basin.ncols, nullCellCount, files.console,
                  files.logOut);

  if (std::optional<RunEnd> end = openOrStop(files, OpenTarget::kResultsOut, kResultsName))
    return *end;
  if (std::optional<RunEnd> end = openOrStop(files, OpenTarget::kReportOut, kReportName))
    return *end;
  // A basin without a valid cell shows the no-data value that the output grid declares.
  writeBasinResults(totals, control.nbac, headers.landUse.declaredNoData(), files.console,
                    files.resultsOut);
  writeBasinReport(totals, control.nbac, headers.landUse.cellsize, files.reportOut);
  return closeRunFiles(files);
}

}  // namespace vornel
