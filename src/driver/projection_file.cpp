#include "driver/projection_file.h"

#include <filesystem>
#include <fstream>

#include "driver/run_files.h"

namespace vornel {
namespace {

// The style of the names this program is given.
constexpr PathStyle kSystemPathStyle = PathStyle::kPosix;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t lastComponentStart(std::string_view name, PathStyle style) {
  const size_t separator = name.find_last_of(style == PathStyle::kWindows ? "/\\" : "/");
  if (separator != std::string_view::npos) return separator + 1;
  const bool drive = style == PathStyle::kWindows && name.size() >= 2 && isAsciiLetter(name[0]) &&
                     name[1] == ':';
  return drive ? 2 : 0;
}

bool isRegularFile(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

// The land-use grid's projection file, open, under the first of its two usual spellings that
// names a file that can be read.
bool openProjectionSource(const std::string& landUseName, std::ifstream& source,
                          std::string& sourceName) {
  for (const char* extension : {".prj", ".PRJ"}) {
    sourceName = withExtension(landUseName, extension, kSystemPathStyle);
    if (!isRegularFile(sourceName)) continue;
    source.open(sourceName, std::ios::binary);
    if (source.is_open()) return true;
  }
  return false;
}

// False when the copy could not be created or written in full.
bool copyBytes(std::ifstream& source, const std::string& copyName) {
  TextWriter copy;
  if (!copy.create(copyName)) return false;
  char chunk[4096];
  while (source.read(chunk, sizeof chunk) || source.gcount() > 0)
    copy.writeRaw(chunk, static_cast<size_t>(source.gcount()));
  return !source.bad() && copy.close();
}

}  // namespace

std::string withExtension(std::string_view name, std::string_view extension, PathStyle style) {
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > lastComponentStart(name, style);
  return std::string(name.substr(0, hasExtension ? dot : name.size())).append(extension);
}

void copyProjectionFile(RunFiles& files) {
  std::ifstream source;
  std::string sourceName;
  if (!openProjectionSource(files.landUseIn.name(), source, sourceName)) return;
  const std::string& gridName = files.cnOut.name();
  if (!isRegularFile(gridName)) return;  // /dev/null or a pipe has no place beside it
  const std::string copyName = withExtension(gridName, ".prj", kSystemPathStyle);
  if (sameFile(copyName, sourceName) || sameFile(copyName, gridName) || isFileOfRun(files, copyName))
    return;
  if (!copyBytes(source, copyName)) files.incompleteProjection = copyName;
}

}  // namespace vornel
