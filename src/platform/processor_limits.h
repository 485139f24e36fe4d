#ifndef VORNEL_PLATFORM_PROCESSOR_LIMITS_H
#define VORNEL_PLATFORM_PROCESSOR_LIMITS_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::platform {

/// What bounds the processors of a process, as the system states it: the processors of its
/// affinity mask and the texts of its control groups' CPU limits (Linux).
struct ProcessorLimits {
  int affinity = 0;  ///< the processors of the affinity mask; 0 where it cannot be read
  /// cgroup v2: the text of cpu.max ("max 100000", "QUOTA PERIOD") of the process's group and
  /// of each group above it; empty where a file cannot be read.
  std::vector<std::string> cpuMax;
  /// cgroup v1: the texts of cpu.cfs_quota_us and cpu.cfs_period_us of each mount of the cpu
  /// controller, where both can be read.
  std::vector<std::pair<std::string, std::string>> cfsQuotaAndPeriod;
};

/// The cgroup v2 group of the process in the text of /proc/self/cgroup ("0::/a/b" gives
/// "/a/b"); empty where it has none.
std::string unifiedGroupOf(std::string_view cgroupText);

/// The group and each group above it, the root last: "/a/b" gives "/a/b", "/a" and "/".
std::vector<std::string> groupAndParents(const std::string& group);

/// The processors that the process may use at once, 1 at the least: those of its affinity mask
/// (`fallback` where it is not known), fewer where a CPU quota allows less than their whole time,
/// rounded up. The tightest cgroup v2 limit holds; without one, the first cgroup v1 quota read.
int usableProcessorsWithin(const ProcessorLimits& limits, int fallback);

}  // namespace vornel::platform

#endif
