#include "driver/run_files.h"

#include "platform/system_files.h"

namespace vornel {
namespace {

// The stream of each output but the projection file's copy, which is closed once written.
TextWriter* writerOf(RunFiles& files, Output output) {
  switch (output) {
    case Output::kProjection: return nullptr;
    case Output::kCnGrid: return &files.cnOut;
    case Output::kRunoffProjection: return nullptr;
    case Output::kRunoffGrid: return &files.runoffOut;
    case Output::kResults: return &files.resultsOut;
    case Output::kReport: return &files.reportOut;
    case Output::kLog: return &files.logOut;
  }
  return nullptr;
}

// Reports a file that could not be written in full; returns the message.
std::string reportIncomplete(RunFiles& files, const std::string& name) {
  std::string message = messageOf(StopMessage::kFileIncomplete, {name});
  files.console.write(message);
  if (files.logOut.isOpen() && !files.logOut.hasFailed()) files.logOut.write(message);
  return message;
}

// The messages of a run's end, the first one kept for its RunEnd.
struct EndReport {
  RunFiles& files;
  std::string firstFailure;

  void incomplete(const std::string& name) {
    std::string message = reportIncomplete(files, name);
    if (firstFailure.empty()) firstFailure = std::move(message);
  }
};

// Writes out and closes the results' streams (all but the run log's). A stream with a
// temporary file matters only when the run succeeded: a failed run removes it unread.
void closeResultStreams(EndReport& report, bool succeeded) {
  for (size_t index = 0; index + 1 < kOutputCount; ++index) {
    const auto output = static_cast<Output>(index);
    TextWriter* const writer = writerOf(report.files, output);
    if (writer == nullptr || !writer->isOpen()) continue;
    if (!writer->close() && (succeeded || !hasTemporary(report.files.outputs, output)))
      report.incomplete(report.files.outputs[output].name);
  }
  if (succeeded)
    for (const std::string& projection : report.files.incompleteProjections)
      report.incomplete(projection);
}

// Puts the results in place, in order, when `replace`; else, or after one that cannot be,
// removes their temporary files, so that those files stay as they were.
void placeResults(EndReport& report, bool replace) {
  for (size_t index = 0; index + 1 < kOutputCount; ++index) {
    const auto output = static_cast<Output>(index);
    if (!replace) {
      discardOutput(report.files.outputs, output);
    } else if (!placeOutput(report.files.outputs, output)) {
      report.incomplete(report.files.outputs[output].name);
      replace = false;
    }
  }
}

// Writes out and closes the output files, and puts them in place: all of them after a run that
// succeeded with every file complete, else the run log alone, which tells why. A file whose
// writing, closing or renaming fails gets its message; the run log, closed last, takes the
// others', and a failure of its own close or rename can only go to the console. Returns the
// first message; empty when every file is complete and in place.
std::string completeOutputFiles(RunFiles& files, bool succeeded) {
  EndReport report{files, {}};
  const bool logWritten = !files.logOut.isOpen() || files.logOut.flush();
  const std::string& logName = files.outputs[Output::kLog].name;
  if (!logWritten) report.incomplete(logName);
  closeResultStreams(report, succeeded);
  // A console that cannot be written has not shown the run: it is a failure like any file's.
  if (!files.console.flush()) report.incomplete(files.console.name());
  placeResults(report, succeeded && report.firstFailure.empty());
  if (files.logOut.isOpen() && !files.logOut.close() && logWritten) report.incomplete(logName);
  if (!placeOutput(files.outputs, Output::kLog)) report.incomplete(logName);
  files.console.flush();
  return report.firstFailure;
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

RunEnd stopRun(RunFiles& files, const RunStop& stop) {
  files.console.write(stop.text);
  if (stop.copy == MessageCopy::kConsoleAndLog && files.logOut.isOpen())
    files.logOut.write(stop.text);
  completeOutputFiles(files, false);
  return {1, stop.text};
}

RunEnd closeRunFiles(RunFiles& files) {
  std::string failure = completeOutputFiles(files, true);
  for (ByteSource& grid : files.gridsIn) grid.close();
  return {failure.empty() ? 0 : 1, std::move(failure)};
}

}  // namespace vornel
