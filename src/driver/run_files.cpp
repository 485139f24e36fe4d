#include "driver/run_files.h"

#include "platform/system_files.h"

namespace vornel {
namespace {

// The CN grid is written out a buffer at a time by a thread of its own, woken for each one: few
// large buffers rather than many small ones.
constexpr size_t kCnGridBufferSize = 1024 * 1024;

struct OpenFailure {
  const char* before;  // the message is before + name + after
  const char* after;
  MessageCopy copy;
};

// One row per RunFile, in its order.
constexpr OpenFailure kRunFileOpenFailures[] = {
    {"impossibile scrivere il file ", "\n", MessageCopy::kConsoleOnly},
    {"ERRORE 0 - impossibile leggere il file ", "\n", MessageCopy::kConsoleAndLog},
    {"ERRORE 4 - impossibile scrivere il file ", " del CN\n", MessageCopy::kConsoleAndLog},
    {"impossibile scrivere il file ", "\n", MessageCopy::kConsoleOnly},
    {"impossibile scrivere il file ", "\n", MessageCopy::kConsoleOnly},
};

// One row per Grid, in its order.
constexpr OpenFailure kGridOpenFailures[] = {
    {"ERRORE 1 - impossibile leggere il file ", " dell'uso del suolo\n",
     MessageCopy::kConsoleAndLog},
    {"ERRORE 2 - impossibile leggere il file ", " delle classi di permeabilit\xE0\n",
     MessageCopy::kConsoleAndLog},
    {"ERRORE 3 - impossibile leggere il file ", " dei bacini\n", MessageCopy::kConsoleAndLog},
};

const OpenFailure& openFailureOf(OpenTarget target) {
  if (const Grid* grid = std::get_if<Grid>(&target)) return kGridOpenFailures[indexOf(*grid)];
  return kRunFileOpenFailures[static_cast<size_t>(std::get<RunFile>(target))];
}

bool openTarget(RunFiles& files, OpenTarget target, const std::string& name) {
  if (const Grid* grid = std::get_if<Grid>(&target)) return files.gridIn(*grid).open(name);
  switch (std::get<RunFile>(target)) {
    case RunFile::kLog: return files.logOut.create(name);
    case RunFile::kControl: return files.controlIn.open(name);
    case RunFile::kCnGrid: return files.cnOut.create(name, kCnGridBufferSize);
    case RunFile::kResults: return files.resultsOut.create(name);
    case RunFile::kReport: return files.reportOut.create(name);
  }
  return false;
}

// Reports a file that could not be written in full; returns the message.
std::string reportIncomplete(RunFiles& files, const std::string& name) {
  std::string message = "ERRORE 10 - impossibile completare la scrittura del file " + name + "\n";
  files.console.write(message);
  if (files.logOut.isOpen() && !files.logOut.hasFailed()) files.logOut.write(message);
  return message;
}

// Writes out and closes the output files; a file whose writing or closing fails has not been
// written in full, and gets its message in its place, also in the run log while the run log
// itself is sound. The run log is closed last, so that it takes the others' messages; a failure
// of its own close can only go to the console. Returns the first message; empty when every file
// is complete.
std::string completeOutputFiles(RunFiles& files) {
  std::string firstFailure;
  const auto noteIncomplete = [&](const std::string& name) {
    std::string message = reportIncomplete(files, name);
    if (firstFailure.empty()) firstFailure = std::move(message);
  };
  const bool logWritten = !files.logOut.isOpen() || files.logOut.flush();
  if (!logWritten) noteIncomplete(files.logOut.name());
  for (TextWriter* file : {&files.cnOut, &files.resultsOut, &files.reportOut})
    if (file->isOpen() && !file->close()) noteIncomplete(file->name());
  if (!files.incompleteProjection.empty()) noteIncomplete(files.incompleteProjection);
  if (files.logOut.isOpen() && !files.logOut.close() && logWritten)
    noteIncomplete(files.logOut.name());
  files.console.flush();
  return firstFailure;
}

}  // namespace

RunFiles consoleRunFiles() {
  constexpr size_t kKeyboardBuffer = 4096;
  const platform::StandardStreams standard = platform::openStandardStreams();
  RunFiles files;
  files.console.borrow(standard.output, "stdout", standard.outputIsConsole);
  files.keyboard = ByteSource::borrow(standard.input, kKeyboardBuffer);
  return files;
}

bool isResultsFile(const std::string& name) {
  return platform::sameFile(name, kResultsName) || platform::sameFile(name, kReportName) ||
         platform::sameFile(name, kLogName);
}

bool isFileOfRun(const RunFiles& files, const std::string& name) {
  if (isResultsFile(name)) return true;
  if (platform::sameFile(name, kControlName)) return true;
  for (const ByteSource& grid : files.gridsIn)
    if (platform::sameFile(name, grid.name())) return true;
  return false;
}

RunStep openOrStop(RunFiles& files, OpenTarget target, const std::string& name) {
  if (openTarget(files, target, name)) return {};
  const OpenFailure& failure = openFailureOf(target);
  return {true, stopRun(files, failure.before + name + failure.after, failure.copy)};
}

RunEnd stopRun(RunFiles& files, std::string_view message, MessageCopy copy) {
  files.console.write(message);
  if (copy == MessageCopy::kConsoleAndLog && files.logOut.isOpen()) files.logOut.write(message);
  completeOutputFiles(files);
  return {1, std::string(message)};
}

RunEnd closeRunFiles(RunFiles& files) {
  std::string failure = completeOutputFiles(files);
  for (ByteSource& grid : files.gridsIn) grid.close();
  return {failure.empty() ? 0 : 1, std::move(failure)};
}

}  // namespace vornel
