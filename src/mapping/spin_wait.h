#ifndef VORNEL_MAPPING_SPIN_WAIT_H
#define VORNEL_MAPPING_SPIN_WAIT_H

#include <chrono>

#include "platform/processors.h"

namespace vornel {

/// How long a thread of the pass looks again and again before it blocks.
inline constexpr std::chrono::microseconds kSpinTime{200};

/// Looks at `done` again and again for kSpinTime at most, pausing the processor between looks,
/// before the caller blocks on a condition variable: a thread woken from a block waits for the
/// system to run it again, which on a virtual machine takes longer than most waits of the pass.
/// Only where every thread of the pass has a processor: else the spinning thread would hold the
/// processor that the thread it waits for needs. True when `done` held.
template <class Done>
bool spinUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int look = 0; look < 64; ++look) {
      if (done()) return true;
      platform::pauseProcessor();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace vornel

#endif
