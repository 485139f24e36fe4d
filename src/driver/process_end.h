#ifndef VORNEL_DRIVER_PROCESS_END_H
#define VORNEL_DRIVER_PROCESS_END_H

namespace vornel {

/// Ends the process with the given exit status. It stands alone in its own file so that a test
/// harness that must outlive a stopped run can link its own definition in its place.
[[noreturn]] void endProcess(int status);

}  // namespace vornel

#endif
