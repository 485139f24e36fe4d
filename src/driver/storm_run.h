#ifndef VORNEL_DRIVER_STORM_RUN_H
#define VORNEL_DRIVER_STORM_RUN_H

#include "driver/command_line.h"
#include "inputs/control_file.h"
#include "textio/text_writer.h"

namespace vornel {

/// The storm's runoff is that of a CN of 0 to 100: with a storm, any other table value (or one
/// that is not finite) is an invalid item, named by its place.
ItemRead checkRunoffTable(const CnTable& table);

/// One line per option given, after the table.
void logOptions(TextWriter& logOut, const RunOptions& options);

}  // namespace vornel

#endif
