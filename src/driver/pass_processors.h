#ifndef VORNEL_DRIVER_PASS_PROCESSORS_H
#define VORNEL_DRIVER_PASS_PROCESSORS_H

namespace vornel {

/// The processors that a pass may keep busy: `setting` (VORNEL_THREADS) when it is a whole
/// number of 1 or more, else those that the process may use.
int passProcessorsFor(const char* setting, int usableProcessors);
/// passProcessorsFor this process's VORNEL_THREADS and processors.
int passProcessors();

}  // namespace vornel

#endif
