#ifndef VORNEL_DRIVER_RUN_BATCH_H
#define VORNEL_DRIVER_RUN_BATCH_H

#include <span>

#include "driver/command_line.h"
#include "driver/run_files.h"

namespace vornel {

/// One whole run in the working directory, from the banner to the closed files, on the console
/// and keyboard that files holds. Returns how it ended: status 0 when every file is complete,
/// 1 with the failure's message when the run stopped or a file is incomplete.
RunEnd runBatch(RunFiles& files, const RunOptions& options = {});

/// The program on its arguments (those after its name): the help, the version or the refusal of
/// the arguments, each on the console alone, or else the run they ask for.
RunEnd runProgram(std::span<const char* const> arguments, RunFiles& files);

}  // namespace vornel

#endif
