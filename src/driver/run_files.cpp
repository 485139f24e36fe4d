#include "driver/run_files.h"

#include <cstdlib>

#include "driver/process_end.h"
#include "driver/projection_file.h"
#include "platform/system_files.h"

namespace vornel {
namespace {

struct OpenFailure {
  const char* before;  // the message is before + name + after
  const char* after;
  MessageCopy copy;
};

// One row per OpenTarget, in its order.
constexpr OpenFailure kOpenFailures[] = {
    {"impossibile scrivere il file ", "\n", MessageCopy::kConsoleOnly},
    {"ERRORE 0 - impossibile leggere il file ", "\n", MessageCopy::kConsoleAndLog},
    {"ERRORE 1 - impossibile leggere il file ", " dell'uso del suolo\n",
     MessageCopy::kConsoleAndLog},
    {"ERRORE 2 - impossibile leggere il file ", " delle classi di permeabilit\xE0\n",
     MessageCopy::kConsoleAndLog},
    {"ERRORE 3 - impossibile leggere il file ", " dei bacini\n", MessageCopy::kConsoleAndLog},
    {"ERRORE 4 - impossibile scrivere il file ", " del CN\n", MessageCopy::kConsoleAndLog},
    {"impossibile scrivere il file ", "\n", MessageCopy::kConsoleOnly},
};

bool openTarget(RunFiles& files, OpenTarget target, const std::string& name) {
  switch (target) {
    case OpenTarget::kLogOut: return files.logOut.create(name);
    case OpenTarget::kControlIn: return files.controlIn.open(name);
    case OpenTarget::kLandUseIn: return files.landUseIn.open(name);
    case OpenTarget::kPermeabilityIn: return files.permeabilityIn.open(name);
    case OpenTarget::kBasinIn: return files.basinIn.open(name);
    case OpenTarget::kCnOut: return files.cnOut.create(name);
    case OpenTarget::kResultsOut: return files.resultsOut.create(name);
  }
  return false;
}

// Creating the output grid must never empty another file of the run.
void refuseClashingOutputGrid(RunFiles& files, const std::string& name) {
  if (isFileOfRun(files, name))
    stopRun(files, "ERRORE 6 - il file " + name + " del CN coincide con un altro file in uso\n",
            MessageCopy::kConsoleAndLog);
}

void reportIncomplete(RunFiles& files, const std::string& name) {
  const std::string message =
      "ERRORE 10 - impossibile completare la scrittura del file " + name + "\n";
  files.console.write(message);
  if (files.logOut.isOpen() && !files.logOut.hasFailed()) files.logOut.write(message);
}

// Writes out the output files; a file that cannot be written in full gets its message, also in
// the run log while the run log itself is sound. Returns true when every file is complete.
bool writeOutFiles(RunFiles& files) {
  bool complete = true;
  for (TextWriter* file : {&files.logOut, &files.cnOut, &files.resultsOut}) {
    if (!file->isOpen() || file->flush()) continue;
    complete = false;
    reportIncomplete(files, file->name());
  }
  if (!files.incompleteProjection.empty()) {
    complete = false;
    reportIncomplete(files, files.incompleteProjection);
  }
  files.logOut.flush();
  files.console.flush();
  return complete;
}

}  // namespace

RunFiles consoleRunFiles() {
  constexpr size_t kKeyboardBuffer = 4096;
  const platform::StandardStreams standard = platform::openStandardStreams();
  RunFiles files;
  files.console = TextWriter::borrow(standard.output, "stdout", standard.outputIsConsole);
  files.keyboard = TextReader::borrow(standard.input, kKeyboardBuffer);
  return files;
}

bool isFileOfRun(const RunFiles& files, const std::string& name) {
  for (const std::string& other :
       {std::string(kControlName), std::string(kLogName), std::string(kResultsName),
        files.landUseIn.name(), files.permeabilityIn.name(), files.basinIn.name()})
    if (platform::sameFile(name, other)) return true;
  return false;
}

void openOrExit(RunFiles& files, OpenTarget target, const std::string& name) {
  if (target == OpenTarget::kCnOut) refuseClashingOutputGrid(files, name);
  if (!openTarget(files, target, name)) {
    const OpenFailure& failure = kOpenFailures[static_cast<int>(target)];
    stopRun(files, failure.before + name + failure.after, failure.copy);
  }
  if (target == OpenTarget::kCnOut) copyProjectionFile(files);
}

void stopRun(RunFiles& files, std::string_view message, MessageCopy copy) {
  files.console.write(message);
  if (copy == MessageCopy::kConsoleAndLog && files.logOut.isOpen()) files.logOut.write(message);
  writeOutFiles(files);
  endProcess(EXIT_FAILURE);
}

bool closeRunFiles(RunFiles& files) {
  const bool complete = writeOutFiles(files);
  files.landUseIn.close();
  files.permeabilityIn.close();
  files.cnOut.close();
  files.logOut.close();
  files.basinIn.close();
  files.resultsOut.close();
  files.console.flush();
  return complete;
}

}  // namespace vornel
