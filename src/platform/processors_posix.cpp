/*
 * Gathers the raw affinity count and control group texts afresh on each call, and leaves parsing
 * and choosing among them to usableProcessorsWithin.
 */
#include "platform/processors.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/processor_limits.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace vornel::platform {
namespace {

// The whole text of a file; none when it cannot be opened.
std::optional<std::string> textOf(const std::string& path) {
  std::ifstream file(path);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

#ifdef __linux__
ProcessorLimits processorLimits() {
  ProcessorLimits limits;
  cpu_set_t set;
  CPU_ZERO(&set);
  // On failure affinity stays 0, which makes usableProcessorsWithin take its fallback.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) limits.affinity = CPU_COUNT(&set);
  const std::string group = unifiedGroupOf(textOf("/proc/self/cgroup").value_or(""));
  // An unreadable cpu.max goes in as an empty text, which parses as no limit.
  for (const std::string& path : groupAndParents(group))
    limits.cpuMax.push_back(textOf("/sys/fs/cgroup" + path + "/cpu.max").value_or(""));
  for (const std::string folder : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    std::optional<std::string> quota = textOf(folder + "/cpu.cfs_quota_us");
    std::optional<std::string> period = textOf(folder + "/cpu.cfs_period_us");
    // A quota means nothing without its period: 150000 over 100000 gives 2 processors, rounded up.
    if (quota && period) limits.cfsQuotaAndPeriod.emplace_back(*quota, *period);
  }
  return limits;
}
#else
ProcessorLimits processorLimits() {
  // A failed sysconf gives -1, which selects the fallback just as 0 does.
  return {.affinity = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN))};
}
#endif

}  // namespace

int usableProcessors() {
  // hardware_concurrency may return 0 when unknown; the result is still raised to 1.
  return usableProcessorsWithin(processorLimits(),
                                static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace vornel::platform
