#ifndef VORNEL_TESTS_UNIT_RUN_H
#define VORNEL_TESTS_UNIT_RUN_H

// The streams of one run on files of a temporary working folder, for the unit tests of the
// driver, the inputs and the mapping. The folder is the working directory while the fixture
// lives, so the run's fixed names (vornel.dat, vornel.log, vornel.ris) stand in it.
//
// A stop ends the process: test it with EXPECT_EXIT after flushAll(), so that the child starts
// with empty buffers and everything found in the files afterwards was written out by the child.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/run_files.h"
#include "test_support.h"

namespace vornel::test {

inline constexpr const char* kConsoleFile = "console.out";
inline constexpr const char* kKeyboardFile = "keyboard.in";

// A death test's child on Windows is a new process that runs the test again from its start, in
// the folder where the tests started: the parent names its own folder in the environment, and
// the child works there, on the parent's files.
inline constexpr const char* kFolderVariable = "VORNEL_UNIT_RUN_FOLDER";

inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

class UnitRun : public testing::Test {
 private:
  std::optional<TempDir> dir_;  // first made, last removed
  std::filesystem::path previous_;

 protected:
  UnitRun() : previous_(std::filesystem::current_path()) {
    if (testing::internal::InDeathTestChild()) {
      std::filesystem::current_path(std::getenv(kFolderVariable));
    } else {
      dir_.emplace();
      setEnvironment(kFolderVariable, dir_->path().string());
      std::filesystem::current_path(dir_->path());
    }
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

/// Expects the process to stop with status 1 while running statement.
#define EXPECT_STOPS(statement) EXPECT_EXIT(statement, testing::ExitedWithCode(1), "")

}  // namespace vornel::test

#endif
