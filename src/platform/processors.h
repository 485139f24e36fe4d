#ifndef VORNEL_PLATFORM_PROCESSORS_H
#define VORNEL_PLATFORM_PROCESSORS_H

namespace vornel::platform {

/// The processors that this process may run on at once: those of its affinity mask, fewer where
/// a CPU limit of its control group (Linux) allows less than their whole time; 1 at the least.
int usableProcessors();

/// Tells the processor that the thread spins in a wait: it gives the core's resources to the
/// other thread of the core, and leaves the loop without a misordered-memory flush.
inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

}  // namespace vornel::platform

#endif
