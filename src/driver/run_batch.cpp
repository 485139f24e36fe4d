#include "driver/run_batch.h"

#include <optional>
#include <string>
#include <utility>

#include "driver/banner.h"
#include "driver/pass_processors.h"
#include "driver/projection_file.h"
#include "driver/storm_run.h"
#include "inputs/control_file.h"
#include "inputs/grid_header_reader.h"
#include "mapping/basin_report.h"
#include "mapping/basin_results.h"
#include "mapping/basin_runoff.h"
#include "mapping/cell_pass.h"
#include "mapping/runoff_grid.h"
#include "platform/system_files.h"

namespace vornel {
namespace {

RunStep stopped(RunEnd end) { return {true, std::move(end)}; }

RunStep stopAtItem(RunFiles& files, const ItemRead& read) {
  return stopped(stopRun(files, StopMessage::kInvalidItem, {read.invalidItem}));
}

RunEnd stopAtHeader(RunFiles& files, const ControlFile& control, const HeadersRead& read) {
  const std::string& gridName = control.gridName(read.grid);
  if (read.stop == HeadersRead::Stop::kInvalidEntry)
    return stopRun(files, StopMessage::kInvalidHeaderEntry, {gridName, read.entry});
  return stopRun(files, StopMessage::kHeadersDiffer, {control.pf, gridName, read.entry});
}

RunEnd stopAtCell(RunFiles& files, const ControlFile& control, const CellsRead& read) {
  files.console.write("\n");  // ends the line of dots
  return stopRun(
      files, StopMessage::kInvalidCell,
      {control.gridName(read.grid), std::to_string(read.row), std::to_string(read.column)});
}

// A results file whose writes fail stops the run at once, as they would go nowhere, for minutes
// with a large nbac. Its stream is closed first, so that its failure is told once.
RunEnd stopAtWriteFailure(RunFiles& files, TextWriter& out, const std::string& name) {
  out.close();
  return stopRun(files, StopMessage::kFileIncomplete, {name});
}

// An input grid, opened right after its name is read, unless this run's results would empty it
// once it has been read.
RunStep openInputGrid(RunFiles& files, Grid grid, const std::string& name) {
  if (isResultsFile(name)) return stopped(stopRun(files, StopMessage::kInputIsAResult, {name}));
  return openOrStop(files, grid, name);
}

// True when a projection file's copy named `name` would go over a file of the run or an input
// grid's projection file.
bool isTakenByRun(const RunFiles& files, const ControlFile& control, const std::string& name) {
  if (isFileOfRun(files, name)) return true;
  for (const Grid grid : kInputGrids)
    if (isProjectionNameOf(control.gridName(grid), name)) return true;
  return false;
}

// The output grid, created right after its name is read; then the land-use grid's projection
// file is copied beside it, before the control file is read on.
RunStep createCnGrid(RunFiles& files, const ControlFile& control) {
  const std::string& name = control.pf2;
  // Creating the output grid must never empty another file of the run, nor the land-use grid's
  // projection file.
  if (isFileOfRun(files, name) ||
      (platform::isRegularFile(name) && isProjectionNameOf(control.pf, name)))
    return stopped(stopRun(files, StopMessage::kCnGridInUse, {name}));
  if (RunStep step = openOrStop(files, RunFile::kCnGrid, name); step.stopped) return step;
  std::string incomplete =
      copyProjectionFile(control.pf, name, files.outputs, [&](const std::string& copyName) {
        return isTakenByRun(files, control, copyName);
      });
  if (!incomplete.empty()) files.incompleteProjections.push_back(std::move(incomplete));
  return {};
}

// Reads vornel.dat item by item, opening each grid right after its name.
RunStep readControl(RunFiles& files, ControlFile& control, const RunOptions& options) {
  ControlFileReading reading{files.controlIn, files.console, files.logOut};
  for (auto [grid, name] : {std::pair{Grid::kLandUse, &control.pf},
                            {Grid::kPermeability, &control.pf1},
                            {Grid::kBasin, &control.pf4}}) {
    if (ItemRead read = readInputGridName(reading, grid, *name); read.stopped())
      return stopAtItem(files, read);
    if (RunStep step = openInputGrid(files, grid, *name); step.stopped) return step;
  }
  if (ItemRead read = readBasinCount(reading, control.nbac); read.stopped())
    return stopAtItem(files, read);
  if (ItemRead read = readCnGridName(reading, control.pf2); read.stopped())
    return stopAtItem(files, read);
  if (RunStep step = createCnGrid(files, control); step.stopped) return step;
  if (!options.runoffGrid.empty())
    if (RunStep step = createRunoffGrid(
            files, control, options.runoffGrid,
            [&](const std::string& copyName) { return isTakenByRun(files, control, copyName); });
        step.stopped)
      return step;
  if (ItemRead read = readCnTable(reading, control.MM); read.stopped())
    return stopAtItem(files, read);
  if (options.storm)
    if (ItemRead read = checkRunoffTable(control.MM); read.stopped())
      return stopAtItem(files, read);
  logOptions(files.logOut, options);
  files.controlIn.close();
  return {};
}

// The cell pass, with a storm's entry counts and its runoff grid when asked for; then the
// summary.
RunStep mapCells(RunFiles& files, const ControlFile& control, const GridHeaders& headers,
                 const std::optional<StormRunoff>& runoff, double runoffNoData,
                 BasinTotals& totals) {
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
      read.stopped())
    return stopped(stopAtCell(files, control, read));
  printRunSummary(headers.basin.nrows, headers.basin.ncols, nullCellCount, files.console,
                  files.logOut);
  return {};
}

}  // namespace

RunEnd runBatch(RunFiles& files, const RunOptions& options) {
  showBanner(files.console, files.keyboard);
  if (RunStep step = openOrStop(files, RunFile::kLog, kLogName); step.stopped) return step.end;
  if (RunStep step = openOrStop(files, RunFile::kControl, kControlName); step.stopped)
    return step.end;
  ControlFile control;
  if (RunStep step = readControl(files, control, options); step.stopped) return step.end;

  GridHeaders headers;
  if (HeadersRead read = readGridHeaders(files.gridsIn, files.logOut, headers); read.stopped())
    return stopAtHeader(files, control, read);
  std::optional<StormRunoff> runoff;
  if (options.storm) runoff = StormRunoff{*options.storm, entryRunoffs(control.MM, *options.storm)};
  // The output grids lie over the land-use grid's cells, and declare its no-data value.
  writeGridHeader(files.cnOut, headers.landUse);
  GridHeader runoffHeader = headers.landUse;
  if (files.runoffOut.isOpen()) {
    runoffHeader.NODATA_value = runoffGridNoData(runoff->entries, headers.landUse.declaredNoData());
    writeGridHeader(files.runoffOut, runoffHeader);
  }
  // With a storm, each basin's cells counted by table entry give its runoff.
  BasinTotals totals(runoff ? control.MM.values.size() : 0);
  if (RunStep step =
          mapCells(files, control, headers, runoff, runoffHeader.declaredNoData(), totals);
      step.stopped)
    return step.end;

  if (RunStep step = openOrStop(files, RunFile::kResults, kResultsName); step.stopped)
    return step.end;
  if (RunStep step = openOrStop(files, RunFile::kReport, kReportName); step.stopped)
    return step.end;
  // A basin without a valid cell shows the no-data value that the output grid declares.
  if (!writeBasinResults(totals, control.nbac, headers.landUse.declaredNoData(), files.console,
                         files.resultsOut))
    return stopAtWriteFailure(files, files.resultsOut, kResultsName);
  if (!writeBasinReport(totals, control.nbac, headers.landUse.cellsize, files.reportOut,
                        runoff ? &*runoff : nullptr))
    return stopAtWriteFailure(files, files.reportOut, kReportName);
  return closeRunFiles(files);
}

RunEnd runProgram(std::span<const char* const> arguments, RunFiles& files) {
  const CommandLine line = readCommandLine(arguments);
  RunEnd end;
  switch (line.action) {
    case CommandLine::Action::kRun: return runBatch(files, line.options);
    case CommandLine::Action::kHelp: files.console.write(kHelpText); break;
    case CommandLine::Action::kVersion: files.console.write(kVersionText); break;
    case CommandLine::Action::kRefuse:
      files.console.write(line.refusal);
      end = {1, line.refusal};
      break;
  }
  // A help or a version that never reached standard output is no answer to a script.
  if (!files.console.flush()) end.exitStatus = 1;
  return end;
}

}  // namespace vornel
