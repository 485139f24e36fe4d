#include "platform/processor_limits.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace vornel::platform {
namespace {

// Whole processors' worth of a quota over its period, rounded up; 0 for none or no limit.
int processorsOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

// "QUOTA PERIOD", where "max" or any other word for the quota is no limit.
int processorsOfCpuMax(const std::string& text) {
  std::istringstream fields(text);
  std::string quota;
  long long period = 0;
  if (!(fields >> quota >> period)) return 0;
  return processorsOfQuota(std::strtoll(quota.c_str(), nullptr, 10), period);
}

// The tightest limit of the group and the groups above it; 0 for none.
int unifiedLimit(const std::vector<std::string>& cpuMax) {
  int limit = 0;
  for (const std::string& text : cpuMax) {
    const int processors = processorsOfCpuMax(text);
    if (processors > 0) limit = limit == 0 ? processors : std::min(limit, processors);
  }
  return limit;
}

// The quota of the first mount whose two files hold numbers; 0 for none.
int legacyLimit(const std::vector<std::pair<std::string, std::string>>& quotaAndPeriod) {
  for (const auto& [quotaText, periodText] : quotaAndPeriod) {
    std::istringstream quotaField(quotaText), periodField(periodText);
    long long quota = 0, period = 0;
    if (quotaField >> quota && periodField >> period) return processorsOfQuota(quota, period);
  }
  return 0;
}

}  // namespace

std::string unifiedGroupOf(std::string_view cgroupText) {
  std::string group;
  while (!cgroupText.empty()) {
    const size_t lineEnd = std::min(cgroupText.find('\n'), cgroupText.size());
    const std::string_view line = cgroupText.substr(0, lineEnd);
    if (line.starts_with("0::/")) group = line.substr(3);
    cgroupText.remove_prefix(std::min(lineEnd + 1, cgroupText.size()));
  }
  return group;
}

std::vector<std::string> groupAndParents(const std::string& group) {
  std::vector<std::string> groups;
  if (group.empty()) return groups;
  for (std::string path = group;; path = path.substr(0, std::max<size_t>(path.rfind('/'), 1))) {
    groups.push_back(path);
    if (path == "/") return groups;
  }
}

int usableProcessorsWithin(const ProcessorLimits& limits, int fallback) {
  int processors = limits.affinity > 0 ? limits.affinity : fallback;
  const int unified = unifiedLimit(limits.cpuMax);
  const int limit = unified > 0 ? unified : legacyLimit(limits.cfsQuotaAndPeriod);
  if (limit > 0) processors = std::min(processors, limit);
  return std::max(processors, 1);
}

}  // namespace vornel::platform
