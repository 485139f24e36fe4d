#include "driver/open_outputs.h"

#include <utility>

#include "driver/projection_file.h"
#include "platform/system_files.h"

namespace vornel {
namespace {

// The output grids are written out a buffer at a time by a thread of their own, woken for each
// one: few large buffers rather than many small ones.
constexpr size_t kGridBufferSize = 1024 * 1024;

// Opens an output into its writer; when it cannot be, the stop with `failure`.
std::optional<RunStop> openOrStop(RunFiles& files, Output output, const std::string& name,
                                  TextWriter& writer, StopMessage failure,
                                  size_t bufferSize = TextWriter::kBufferSize) {
  if (openOutput(files.outputs, output, name, writer, bufferSize)) return std::nullopt;
  return stopOf(failure, {name});
}

// True when a projection file's copy named `name` would go over a file of the run or an input
// grid's projection file.
bool isTakenByRun(const ControlFile& control, const std::string& name) {
  if (isFileOfRun(control, name)) return true;
  for (const Grid grid : kInputGrids)
    if (isProjectionNameOf(control.gridName(grid), name)) return true;
  return false;
}

// Keeps the name of a projection file's copy that could not be written in full, for the report
// at the end of the run.
void noteIncomplete(RunFiles& files, std::string incomplete) {
  if (!incomplete.empty()) files.incompleteProjections.push_back(std::move(incomplete));
}

// True when an output grid named `name` would replace a file of the run, or the land-use
// grid's projection file, which the grids' copies read.
bool isInUseByRun(const ControlFile& control, const std::string& name) {
  return isFileOfRun(control, name) ||
         (platform::isRegularFile(name) && isProjectionNameOf(control.pf, name));
}

// True when `name` names the CN grid, or its projection file's copy.
bool isCnGridOrItsCopy(const ControlFile& control, const std::string& name) {
  return name == control.pf2 || platform::sameFile(name, control.pf2) ||
         isProjectionNameOf(control.pf2, name);
}

std::optional<RunStop> createCnGrid(RunFiles& files, const ControlFile& control) {
  const std::string& name = control.pf2;
  if (isInUseByRun(control, name)) return stopOf(StopMessage::kCnGridInUse, {name});
  if (auto stop = openOrStop(files, Output::kCnGrid, name, files.cnOut,
                             StopMessage::kCnGridNotCreated, kGridBufferSize))
    return stop;
  noteIncomplete(
      files, copyProjectionFile(control.pf, name, files.outputs, [&](const std::string& copyName) {
        return isTakenByRun(control, copyName);
      }));
  return std::nullopt;
}

// True when creating the runoff grid would replace a file that the run reads or writes.
bool clashesWithRun(const ControlFile& control, const std::string& name) {
  return isInUseByRun(control, name) || isCnGridOrItsCopy(control, name);
}

std::optional<RunStop> createRunoffGrid(RunFiles& files, const ControlFile& control,
                                        const std::string& name) {
  files.logOut.write("file grid del deflusso: \n" + name + " \n\n");
  if (clashesWithRun(control, name)) return stopOf(StopMessage::kRunoffGridInUse, {name});
  if (auto stop = openOrStop(files, Output::kRunoffGrid, name, files.runoffOut,
                             StopMessage::kRunoffGridNotCreated, kGridBufferSize))
    return stop;
  // Beside the CN grid's copy, it would be the same file, or the CN grid itself.
  const std::string& cnCopy = files.outputs[Output::kProjection].name;
  const auto copyTaken = [&](const std::string& copyName) {
    return isTakenByRun(control, copyName) || isCnGridOrItsCopy(control, copyName) ||
           (!cnCopy.empty() && (copyName == cnCopy || platform::sameFile(copyName, cnCopy)));
  };
  noteIncomplete(files, copyProjectionFile(control.pf, name, files.outputs, copyTaken,
                                           {Output::kRunoffGrid, Output::kRunoffProjection}));
  return std::nullopt;
}

}  // namespace

std::optional<RunStop> openRunLog(RunFiles& files) {
  return openOrStop(files, Output::kLog, kLogName, files.logOut, StopMessage::kOutputNotCreated);
}

std::optional<RunStop> createOutputGrids(RunFiles& files, const ControlFile& control,
                                         const std::string& runoffGridName) {
  if (auto stop = createCnGrid(files, control)) return stop;
  if (runoffGridName.empty()) return std::nullopt;
  return createRunoffGrid(files, control, runoffGridName);
}

std::optional<RunStop> openResultsFiles(RunFiles& files) {
  if (auto stop = openOrStop(files, Output::kResults, kResultsName, files.resultsOut,
                             StopMessage::kOutputNotCreated))
    return stop;
  return openOrStop(files, Output::kReport, kReportName, files.reportOut,
                    StopMessage::kOutputNotCreated);
}

bool isFileOfRun(const ControlFile& control, const std::string& name) {
  if (isResultsFile(name)) return true;
  if (platform::sameFile(name, kControlName)) return true;
  for (const Grid grid : kInputGrids)
    if (platform::sameFile(name, control.gridName(grid))) return true;
  return false;
}

}  // namespace vornel
