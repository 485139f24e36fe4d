#ifndef VORNEL_TESTS_PROGRAM_RUN_H
#define VORNEL_TESTS_PROGRAM_RUN_H

// A run of the real program in a folder, from a shell. The program is the one built beside the
// tests, or the command in VORNEL_WINDOWS_PROGRAM, which runs a Windows build through its
// launcher:
//
//   VORNEL_WINDOWS_PROGRAM="wine /path/build-windows/vornel.exe" ctest --test-dir build
//
// The same tests then judge the Windows build byte for byte; programIsWindowsBuild() tells them
// so.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace vornel::test {

// ---------------------------------------------------------------------------------------------
// The texts that every run writes, for the control file that Control builds (each "\n" becomes
// CR LF through crlf())

/// The four names as the console and the run log echo them.
inline std::string echoLines(const Control& c) {
  return "file dati: \n" + c.pf + " \n" + c.pf1 + " \n" + c.pf4 + " \n\nfile risultati: \n" +
         c.pf2 + " \n\n";
}

/// The counts of the run summary, as the console and the run log both show them.
inline std::string summaryCounts(long rows, long columns, long nullCells) {
  return "elaborate: \nrighe          : " + std::to_string(rows) +
         " \ncolonne        : " + std::to_string(columns) +
         " \ntotale celle   : " + std::to_string(rows * columns) +
         " \ncelle nulle    : " + std::to_string(nullCells) + " \n";
}

/// The console from the first row's dot to the summary's end.
inline std::string summaryConsole(long rows, long columns, long nullCells) {
  return std::string(static_cast<size_t>(rows), '.') +
         "\n\n\n                          elaborazione terminata \n\n" +
         summaryCounts(rows, columns, nullCells) + "\n";
}

/// The run log's summary.
inline std::string summaryLog(long rows, long columns, long nullCells) {
  return " \n elaborazione terminata \n" + summaryCounts(rows, columns, nullCells);
}

/// vornel.csv's header row.
inline const std::string kReportHeader =
    "bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio\n";

/// A run's exit status, its console and the four output files.
struct Outcome {
  int exitCode = -1;
  std::string console;
  std::string log;
  std::string cnGrid;   ///< cn.asc
  std::string results;  ///< vornel.ris
  std::string report;   ///< vornel.csv
};

// ---------------------------------------------------------------------------------------------
// Running the program

/// The outcome of one run of the real program.
struct RunResult {
  int exitCode = -1;
  std::string console;  ///< everything written to standard output
};

/// True when the program under test is a Windows build, run through its launcher.
inline bool programIsWindowsBuild() { return std::getenv("VORNEL_WINDOWS_PROGRAM") != nullptr; }

/// Skips the rest of a test of a Windows build, whose setup Windows or Wine lacks.
#define SKIP_FOR_WINDOWS_PROGRAM(reason)       \
  if (::vornel::test::programIsWindowsBuild()) \
  GTEST_SKIP() << "not on the Windows leg: " << (reason)

/// The shell words that start the program under test.
inline std::string programCommand() {
  const char* windowsProgram = std::getenv("VORNEL_WINDOWS_PROGRAM");
  return windowsProgram != nullptr ? windowsProgram : "'" VORNEL_BINARY "'";
}

/// Runs the program from a shell in folder, after `prelude` (which may remove the folder), with
/// `inputRedirect` for its standard input; the console is kept outside the folder.
inline RunResult runFromShell(const std::filesystem::path& folder, const std::string& prelude,
                              const std::string& inputRedirect) {
  const TempDir scratch;
  const std::string console = scratch.file("console");
  const std::string command = "cd '" + folder.string() + "' && " + prelude + " " +
                              programCommand() + " " + inputRedirect + " > '" + console + "' 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(console)};
}

/// Runs the program in folder with the given standard input and shell words as its arguments.
inline RunResult runVornel(const std::filesystem::path& folder, const std::string& input = "",
                           const std::string& arguments = "") {
  const TempDir scratch;
  const std::string keyboard = scratch.file("stdin");
  writeFile(keyboard, input);
  return runFromShell(folder, "", arguments + " < '" + keyboard + "'");
}

}  // namespace vornel::test

#endif
