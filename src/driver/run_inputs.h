#ifndef VORNEL_DRIVER_RUN_INPUTS_H
#define VORNEL_DRIVER_RUN_INPUTS_H

#include <optional>
#include <string>

#include "driver/command_line.h"
#include "driver/run_files.h"
#include "inputs/control_file.h"

namespace vornel {

/// What the run reads before its cells: the control file's record and the three grid headers.
struct RunInputs {
  ControlFile control;
  GridHeaders headers;
};

/// Opens vornel.dat and reads it item by item: each input grid is opened right after its name,
/// and the output grids are created right after the CN grid's, before the table is read. Logs
/// the options and closes vornel.dat; then reads the grid headers, which must lie over the same
/// cells. A stop when an item, a header or a file fails.
[[nodiscard]] std::optional<RunStop> readRunInputs(RunFiles& files, const RunOptions& options,
                                                   RunInputs& inputs);

/// Opens vornel.dat; a stop when it cannot be read.
[[nodiscard]] std::optional<RunStop> openControlFile(RunFiles& files);

/// Opens an input grid, unless this run's results would empty it once it has been read.
[[nodiscard]] std::optional<RunStop> openInputGrid(RunFiles& files, Grid grid,
                                                   const std::string& name);

}  // namespace vornel

#endif
