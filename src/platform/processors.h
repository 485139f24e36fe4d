#ifndef VORNEL_PLATFORM_PROCESSORS_H
#define VORNEL_PLATFORM_PROCESSORS_H

namespace vornel::platform {

/// The processors that this process may run on at once: those of its affinity mask, fewer where
/// a CPU limit of its control group (Linux) allows less than their whole time; 1 at the least.
int usableProcessors();

}  // namespace vornel::platform

#endif
