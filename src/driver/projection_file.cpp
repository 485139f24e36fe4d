#include "driver/projection_file.h"

#include "driver/run_outputs.h"
#include "platform/system_files.h"
#include "platform/temporary_files.h"

namespace vornel {
namespace {

PathStyle systemPathStyle() {
  return platform::usesWindowsPaths() ? PathStyle::kWindows : PathStyle::kPosix;
}

// The land-use grid's projection file, open, under the first of its two usual spellings that
// names a regular file that can be read; kNoFile when there is none.
platform::SystemFile openProjectionSource(const std::string& landUseName, std::string& sourceName) {
  for (const char* extension : {".prj", ".PRJ"}) {
    sourceName = withExtension(landUseName, extension, systemPathStyle());
    if (!platform::isRegularFile(sourceName)) continue;
    const platform::SystemFile source = platform::openForReading(sourceName);
    if (source != platform::kNoFile) return source;
  }
  return platform::kNoFile;
}

// False when the copy could not be created or written in full.
bool copyBytes(platform::SystemFile source, RunOutputs& outputs, Output output,
               const std::string& copyName) {
  TextWriter copy;
  if (!openOutput(outputs, output, copyName, copy)) return false;
  char chunk[4096];
  std::ptrdiff_t count;
  while ((count = platform::readBytes(source, chunk, sizeof chunk)) > 0)
    copy.writeRaw(chunk, static_cast<size_t>(count));
  return count == 0 && copy.close();
}

}  // namespace

std::string withExtension(std::string_view name, std::string_view extension, PathStyle style) {
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos &&
                            dot > platform::lastComponentStart(name, style == PathStyle::kWindows);
  return std::string(name.substr(0, hasExtension ? dot : name.size())).append(extension);
}

bool isProjectionNameOf(const std::string& gridName, const std::string& name) {
  for (const char* extension : {".prj", ".PRJ"})
    if (platform::sameFile(name, withExtension(gridName, extension, systemPathStyle())))
      return true;
  return false;
}

std::string copyProjectionFile(const std::string& landUseName, const std::string& gridName,
                               RunOutputs& outputs,
                               const std::function<bool(const std::string&)>& taken,
                               GridOutputs grid) {
  // /dev/null or a pipe, written directly, has no place beside it.
  if (!hasTemporary(outputs, grid.grid)) return {};
  std::string sourceName;
  const platform::SystemFile source = openProjectionSource(landUseName, sourceName);
  if (source == platform::kNoFile) return {};
  const std::string copyName = withExtension(gridName, ".prj", systemPathStyle());
  const bool clashes = platform::sameFile(copyName, sourceName) ||
                       platform::sameFile(copyName, gridName) || taken(copyName);
  const bool complete = clashes || copyBytes(source, outputs, grid.projection, copyName);
  platform::closeFile(source);
  return complete ? std::string() : copyName;
}

}  // namespace vornel
