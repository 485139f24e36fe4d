/*
 * Chooses a pass's thread count from the environment or, failing that, the usable processors.
 */
#include "driver/pass_processors.h"

#include <algorithm>
#include <cstdlib>

#include "platform/processors.h"

namespace vornel {

int passProcessorsFor(const char* setting, int usableProcessors) {
  if (setting != nullptr) {
    char* end = nullptr;
    const long threads = std::strtol(setting, &end, 10);
    // "4x", an empty text and "0" fall back; "5000" gives 1024.
    if (end != setting && *end == '\0' && threads >= 1)
      return static_cast<int>(std::min(threads, 1024L));
  }
  return usableProcessors;
}

int passProcessors() {
  return passProcessorsFor(std::getenv("VORNEL_THREADS"), platform::usableProcessors());
}

}  // namespace vornel
