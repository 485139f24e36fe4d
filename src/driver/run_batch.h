#ifndef VORNEL_DRIVER_RUN_BATCH_H
#define VORNEL_DRIVER_RUN_BATCH_H

namespace vornel {

/// One whole run, from the banner to the closed files, in the working directory. Returns the
/// exit status: 0 when every file is complete. A run that cannot go on ends the process itself.
int runBatch();

}  // namespace vornel

#endif
