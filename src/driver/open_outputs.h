#ifndef VORNEL_DRIVER_OPEN_OUTPUTS_H
#define VORNEL_DRIVER_OPEN_OUTPUTS_H

#include <optional>
#include <string>

#include "driver/run_files.h"
#include "inputs/control_file.h"

namespace vornel {

// The opening of the run's outputs, each checked against the files that the run reads and
// writes: a stage hands back the stop with the output's message when one cannot be opened.

/// The run log, vornel.log, the first file of the run.
[[nodiscard]] std::optional<RunStop> openRunLog(RunFiles& files);

/// The output grids, created right after the CN grid's name is read: the CN grid, then, when
/// `runoffGridName` is not empty, the runoff grid, echoed in the run log. Each gets a copy of the
/// land-use grid's projection file beside it. Creating an output grid must never empty another
/// file of the run, nor the land-use grid's projection file, nor the other grid or its copy.
[[nodiscard]] std::optional<RunStop> createOutputGrids(RunFiles& files, const ControlFile& control,
                                                       const std::string& runoffGridName);

/// vornel.ris and vornel.csv, opened after the cell pass.
[[nodiscard]] std::optional<RunStop> openResultsFiles(RunFiles& files);

/// True when name denotes vornel.dat, vornel.log, vornel.ris, vornel.csv or one of the input
/// grids that the control file names.
bool isFileOfRun(const ControlFile& control, const std::string& name);

}  // namespace vornel

#endif
