#ifndef VORNEL_TESTS_UNIT_RUN_H
#define VORNEL_TESTS_UNIT_RUN_H

// The streams of one run on files of a temporary working folder, for the unit tests of the
// driver.

#include <gtest/gtest.h>

#include <string>

#include "driver/run_files.h"
#include "working_folder.h"

namespace vornel::test {

inline constexpr const char* kKeyboardFile = "keyboard.in";

class UnitRun : public InWorkingFolder {
 protected:
  UnitRun() {
    files.console.create(kConsoleFile);
    setKeyboard("");
  }

  /// Creates an output's stream directly, as a test's stand-in calls write it, under the name
  /// that the run's messages give it.
  bool createOutput(Output output, TextWriter& out, const std::string& name, FileCalls calls = {}) {
    files.outputs[output].name = name;
    return out.create(name, TextWriter::kBufferSize, calls);
  }
  void setKeyboard(const std::string& typed) {
    writeFile(kKeyboardFile, typed);
    files.keyboard.open(kKeyboardFile);
  }
  void flushAll() {
    for (TextWriter* out :
         {&files.console, &files.logOut, &files.cnOut, &files.resultsOut, &files.reportOut})
      out->flush();
  }
  /// The whole file, after writing out what this process still holds.
  std::string contents(const std::string& name) {
    flushAll();
    return readFile(name);
  }
  std::string console() { return contents(kConsoleFile); }

  RunFiles files;
};

}  // namespace vornel::test

#endif
