/*
 * Ties each unfinished output to the process writing it: the name builder puts the current process
 * id in the name, and the sweep parses it back to decide whether a leftover can go. Both cut the
 * folder the same way and share the prefix and suffix, so builder and parser must change together.
 */
#include "platform/temporary_files.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/system_files.h"

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".vornel-";
constexpr std::string_view kSuffix = ".tmp";

std::string folderOf(const std::string& name) {
  return name.substr(0, lastComponentStart(name, usesWindowsPaths()));
}

// The process of a temporary file's name, `.vornel-<process>-<index>.tmp`; 0 for any other name.
std::int64_t processOfTemporary(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  // Prefix and suffix cannot overlap, so the length never wraps: ".vornel-412-3.tmp" leaves
  // "412-3".
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  std::int64_t process = 0;
  int index = 0;
  const auto [afterProcess, processError] =
      std::from_chars(name.data(), name.data() + name.size(), process);
  if (processError != std::errc() || afterProcess == name.data() + name.size() ||
      *afterProcess != '-')
    return 0;
  const auto [end, indexError] =
      std::from_chars(afterProcess + 1, name.data() + name.size(), index);
  // The index must reach the end, so "412-3x" gives 0.
  return indexError == std::errc() && end == name.data() + name.size() ? process : 0;
}

}  // namespace

std::size_t lastComponentStart(std::string_view name, bool windowsPaths) {
  const std::size_t separator = name.find_last_of(windowsPaths ? "/\\" : "/");
  if (separator != std::string_view::npos) return separator + 1;
  // "C:out.txt" gives 2; the unsigned cast turns characters below 'a' into large values, which
  // fail the test.
  const bool drive = windowsPaths && name.size() >= 2 && name[1] == ':' &&
                     static_cast<unsigned>((name[0] | 0x20) - 'a') < 26;
  return drive ? 2 : 0;
}

std::string temporaryNameFor(const std::string& place, int index) {
  return folderOf(place) + std::string(kPrefix) + std::to_string(processId()) + "-" +
         std::to_string(index) + std::string(kSuffix);
}

void removeStaleTemporaries(const std::string& place) {
  const std::string folder = folderOf(place);
  std::error_code error;
  // A folder that cannot be opened sets error, and the loop never starts.
  fs::directory_iterator entries(systemPath(folder.empty() ? "." : folder), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::u8string name = entries->path().filename().u8string();
    const std::int64_t process = processOfTemporary(
        std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    std::error_code ignored;
    // Files of live processes stay, this one's included; a failed removal does not stop the sweep.
    if (process > 0 && !processRuns(process) && entries->is_regular_file(ignored))
      fs::remove(entries->path(), ignored);
  }
}

}  // namespace vornel::platform
