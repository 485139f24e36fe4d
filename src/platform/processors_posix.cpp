#include "platform/processors.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace vornel::platform {
namespace {

#ifdef __linux__
int affinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Whole processors' worth of a quota over its period, rounded up; 0 for none or no limit.
int processorsOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

// The group above a cgroup v2 path: "/a/b" gives "/a", "/a" gives "/".
std::string parentGroup(const std::string& path) {
  return path.substr(0, std::max<size_t>(path.rfind('/'), 1));
}

// cgroup v2: "max 100000" or "QUOTA PERIOD" in cpu.max of the group and of each group above it.
int unifiedGroupLimit() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line, group;
  while (std::getline(membership, line))
    if (line.rfind("0::/", 0) == 0) group = line.substr(3);
  if (group.empty()) return 0;
  int limit = 0;
  for (std::string path = group;; path = parentGroup(path)) {
    std::ifstream cpuMax("/sys/fs/cgroup" + path + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (cpuMax >> quota >> period) {
      const int processors = processorsOfQuota(std::strtoll(quota.c_str(), nullptr, 10), period);
      if (processors > 0) limit = limit == 0 ? processors : std::min(limit, processors);
    }
    if (path == "/") return limit;
  }
}

// cgroup v1: the CFS quota of the cpu controller's own mount.
int legacyGroupLimit() {
  for (const char* folder : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    std::ifstream quotaFile(std::string(folder) + "/cpu.cfs_quota_us");
    std::ifstream periodFile(std::string(folder) + "/cpu.cfs_period_us");
    long long quota = 0, period = 0;
    if (quotaFile >> quota && periodFile >> period) return processorsOfQuota(quota, period);
  }
  return 0;
}

int groupLimit() {
  const int unified = unifiedGroupLimit();
  return unified > 0 ? unified : legacyGroupLimit();
}
#else
int affinityProcessors() { return static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)); }
int groupLimit() { return 0; }
#endif

}  // namespace

int usableProcessors() {
  int processors = affinityProcessors();
  if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
  const int limit = groupLimit();
  if (limit > 0) processors = std::min(processors, limit);
  return std::max(processors, 1);
}

}  // namespace vornel::platform
