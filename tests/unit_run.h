#ifndef VORNEL_TESTS_UNIT_RUN_H
#define VORNEL_TESTS_UNIT_RUN_H

// The streams of one run on files of a temporary working folder, for the unit tests of the
// driver, the inputs and the mapping. The folder is the working directory while the fixture
// lives, so the run's fixed names (vornel.dat, vornel.log, vornel.ris) stand in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/run_files.h"
#include "test_support.h"

namespace vornel::test {

inline constexpr const char* kConsoleFile = "console.out";
inline constexpr const char* kKeyboardFile = "keyboard.in";

class UnitRun : public testing::Test {
 private:
  TempDir dir_;  // first made, last removed
  std::filesystem::path previous_;

 protected:
  UnitRun() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    files.console.create(kConsoleFile);
    setKeyboard("");
  }
  ~UnitRun() override { std::filesystem::current_path(previous_); }

  void setKeyboard(const std::string& typed) {
    writeFile(kKeyboardFile, typed);
    files.keyboard.open(kKeyboardFile);
  }
  void flushAll() {
    for (TextWriter* out : {&files.console, &files.logOut, &files.cnOut, &files.resultsOut})
      out->flush();
  }
  /// The whole file, after writing out what this process still holds.
  std::string contents(const std::string& name) {
    flushAll();
    return readFile(name);
  }
  std::string console() { return contents(kConsoleFile); }

  /// A file of the run, created with these bytes; returns its name.
  static std::string put(const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    return name;
  }

  RunFiles files;
};

}  // namespace vornel::test

#endif
