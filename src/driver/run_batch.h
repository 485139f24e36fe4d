#ifndef VORNEL_DRIVER_RUN_BATCH_H
#define VORNEL_DRIVER_RUN_BATCH_H

#include "driver/run_files.h"

namespace vornel {

/// One whole run in the working directory, from the banner to the closed files, on the console
/// and keyboard that files holds. Returns how it ended: status 0 when every file is complete,
/// 1 with the failure's message when the run stopped or a file is incomplete.
RunEnd runBatch(RunFiles& files);

}  // namespace vornel

#endif
