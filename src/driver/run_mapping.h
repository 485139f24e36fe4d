#ifndef VORNEL_DRIVER_RUN_MAPPING_H
#define VORNEL_DRIVER_RUN_MAPPING_H

#include <optional>

#include "driver/run_files.h"
#include "driver/run_inputs.h"
#include "mapping/basin_runoff.h"
#include "mapping/basin_totals.h"

namespace vornel {

/// The output grids, their headers then their cells, with a storm's entry counts and its runoff
/// grid when asked for, each basin's cells counted into `totals`; then the run's summary. A stop
/// at the first cell that cannot be read.
[[nodiscard]] std::optional<RunStop> mapRunCells(RunFiles& files, const RunInputs& inputs,
                                                 const std::optional<StormRunoff>& runoff,
                                                 BasinTotals& totals);

/// vornel.ris and vornel.csv, opened and written from the basins' totals; a stop when one cannot
/// be opened or written.
[[nodiscard]] std::optional<RunStop> writeRunResults(RunFiles& files, const RunInputs& inputs,
                                                     const std::optional<StormRunoff>& runoff,
                                                     const BasinTotals& totals);

}  // namespace vornel

#endif
