/*
 * Brings in what a run needs before its cells: it reads the control file item by item, opens or
 * creates the grids named there along the way, then compares the grid headers. Each step returns
 * an empty optional to go on or a RunStop, and the first stop is handed straight up, so no later
 * step runs. The readers share one position in files.controlIn, so their calls must keep the order
 * of the items in that file. The headers come last because they are read from grids that the
 * control file step has opened.
 */
#include "driver/run_inputs.h"

#include <utility>

#include "driver/open_outputs.h"
#include "driver/storm_run.h"
#include "inputs/grid_header_reader.h"

namespace vornel {
namespace {

std::optional<RunStop> stopAtItem(const ItemRead& read) {
  if (!read.stopped()) return std::nullopt;
  return stopOf(StopMessage::kInvalidItem, {read.invalidItem});
}

// pf, pf1 and pf4, each grid opened right after its name, then nbac.
std::optional<RunStop> readInputs(RunFiles& files, ControlFileReading& reading,
                                  ControlFile& control) {
  // The pairs hold pointers into `control`, so each name read is stored there for later messages.
  // If pf names a grid that cannot be opened, the run stops with ERRORE 1 and pf1 is not read.
  for (auto [grid, name] : {std::pair{Grid::kLandUse, &control.pf},
                            {Grid::kPermeability, &control.pf1},
                            {Grid::kBasin, &control.pf4}}) {
    if (auto stop = stopAtItem(readInputGridName(reading, grid, *name))) return stop;
    if (auto stop = openInputGrid(files, grid, *name)) return stop;
  }
  return stopAtItem(readBasinCount(reading, control.nbac));
}

// pf2, the output grids created right after it, then the table, whose values a storm checks.
std::optional<RunStop> readOutputsAndTable(RunFiles& files, ControlFileReading& reading,
                                           const RunOptions& options, ControlFile& control) {
  if (auto stop = stopAtItem(readCnGridName(reading, control.pf2))) return stop;
  if (auto stop = createOutputGrids(files, control, options.runoffGrid)) return stop;
  if (auto stop = stopAtItem(readCnTable(reading, control.MM))) return stop;
  // Runs once the whole table is read, so every value is already in the log when one is refused.
  // Without a storm, values outside 0 to 100 are accepted.
  if (options.storm) return stopAtItem(checkRunoffTable(control.MM));
  return std::nullopt;
}

// vornel.dat, opened and read through.
std::optional<RunStop> readControl(RunFiles& files, const RunOptions& options,
                                   ControlFile& control) {
  if (auto stop = openControlFile(files)) return stop;
  ControlFileReading reading{files.controlIn, files.console, files.logOut};
  if (auto stop = readInputs(files, reading, control)) return stop;
  if (auto stop = readOutputsAndTable(files, reading, options, control)) return stop;
  logOptions(files.logOut, options);
  files.controlIn.close();
  return std::nullopt;
}

// The three grid headers, which must lie over the same cells.
std::optional<RunStop> readHeaders(RunFiles& files, const ControlFile& control,
                                   GridHeaders& headers) {
  const HeadersRead read = readGridHeaders(files.gridsIn, files.logOut, headers);
  if (!read.stopped()) return std::nullopt;
  // The reader reports a Grid; the message needs the name that the control file gave for it.
  const std::string& gridName = control.gridName(read.grid);
  if (read.stop == HeadersRead::Stop::kInvalidEntry)
    return stopOf(StopMessage::kInvalidHeaderEntry, {gridName, read.entry});
  return stopOf(StopMessage::kHeadersDiffer, {control.pf, gridName, read.entry});
}

}  // namespace

std::optional<RunStop> openControlFile(RunFiles& files) {
  if (files.controlIn.open(kControlName)) return std::nullopt;
  return stopOf(StopMessage::kControlNotRead, {kControlName});
}

std::optional<RunStop> openInputGrid(RunFiles& files, Grid grid, const std::string& name) {
  // Tested before the open, so a clash is reported as such even when no file of that name exists.
  if (isResultsFile(name)) return stopOf(StopMessage::kInputIsAResult, {name});
  if (files.gridIn(grid).open(name)) return std::nullopt;
  constexpr StopMessage kByGrid[] = {
      StopMessage::kLandUseNotRead, StopMessage::kPermeabilityNotRead, StopMessage::kBasinsNotRead};
  return stopOf(kByGrid[indexOf(grid)], {name});
}

std::optional<RunStop> readRunInputs(RunFiles& files, const RunOptions& options,
                                     RunInputs& inputs) {
  if (auto stop = readControl(files, options, inputs.control)) return stop;
  return readHeaders(files, inputs.control, inputs.headers);
}

}  // namespace vornel
