#ifndef VORNEL_TESTS_GIS_SUPPORT_H
#define VORNEL_TESTS_GIS_SUPPORT_H

// What the tests with GIS clients share: shell commands with their output, and the sample run's
// control file with the CN that its cell rules give each cell.

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_run.h"

namespace vornel::test {

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

/// True when the shell finds the command.
inline bool commandExists(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

/// What a shell command printed on standard output, and its exit status.
struct CommandOutput {
  int exitCode = -1;
  std::string text;
};

inline CommandOutput capture(const std::string& command) {
  CommandOutput output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.text.append(chunk, got);
  const int status = ::pclose(pipe);
  output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

inline const std::string kTableText = "70, 80\n60, 73.5\n72.5, 90\n";
inline const std::string kControl = Control{.table = kTableText}.text();

/// The CN table of kControl, land-use class by land-use class.
inline constexpr double kTable[3][2] = {{70.0, 80.0}, {60.0, 73.5}, {72.5, 90.0}};

inline constexpr double kNoData = -9999.0;

/// Each grid's own no-data value.
struct NoData {
  double landUse = kNoData;
  double permeability = kNoData;
  double basin = kNoData;
};

/// The CN that the cell rules give for one cell's three values, or the land-use grid's no-data
/// value, which the CN grid declares.
inline double cnOfCell(double landUse, double permeability, double basin,
                       const NoData& noData = {}) {
  const double i = std::trunc(landUse);
  const double j = std::trunc(permeability);
  const double b = std::trunc(basin);
  const bool valid = i != noData.landUse && j != noData.permeability && b != noData.basin &&
                     i >= 1 && i <= 3 && j >= 1 && j <= 2 && b >= 1 && b <= 30;
  return valid ? kTable[static_cast<int>(i) - 1][static_cast<int>(j) - 1] : noData.landUse;
}

}  // namespace vornel::test

#endif
