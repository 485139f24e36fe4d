#include "platform/processors.h"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace vornel::platform {

// The processors of the process's affinity mask, in its processor group.
int usableProcessors() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask)) return 1;
  const int processors = std::popcount(static_cast<std::uintptr_t>(processMask));
  return processors > 0 ? processors : 1;
}

}  // namespace vornel::platform
