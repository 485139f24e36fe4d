#ifndef VORNEL_MAPPING_SPIN_WAIT_H
#define VORNEL_MAPPING_SPIN_WAIT_H

#include <chrono>

namespace vornel {

/// How long a thread of the pass looks again and again before it blocks.
inline constexpr std::chrono::microseconds kSpinTime{200};

/// Looks at `done` again and again for kSpinTime at most, before the caller blocks on a condition
/// variable: a thread woken from a block waits for the system to run it again, which on a
/// virtual machine takes a tenth of a millisecond or more, longer than most waits of the pass.
/// True when `done` held.
template <class Done>
bool spinUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int look = 0; look < 64; ++look)
      if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace vornel

#endif
