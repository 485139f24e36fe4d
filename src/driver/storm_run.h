#ifndef VORNEL_DRIVER_STORM_RUN_H
#define VORNEL_DRIVER_STORM_RUN_H

#include <functional>
#include <string>

#include "driver/command_line.h"
#include "driver/run_files.h"
#include "inputs/control_file.h"

namespace vornel {

/// The storm's runoff is that of a CN of 0 to 100: with a storm, any other table value (or one
/// that is not finite) is an invalid item, named by its place.
ItemRead checkRunoffTable(const CnTable& table);

/// One line per option given, after the table.
void logOptions(TextWriter& logOut, const RunOptions& options);

/// The runoff grid, created right after the CN grid, echoed in the run log, with the land-use
/// grid's projection file copied beside it unless that copy's name is `taken` or the CN grid's
/// or its copy's. Its name follows the CN grid's rules, and may be neither the CN grid nor the CN
/// grid's projection file.
RunStep createRunoffGrid(RunFiles& files, const ControlFile& control, const std::string& name,
                         const std::function<bool(const std::string&)>& taken);

}  // namespace vornel

#endif
