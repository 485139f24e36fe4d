#ifndef VORNEL_DRIVER_COMMAND_LINE_H
#define VORNEL_DRIVER_COMMAND_LINE_H

#include <optional>
#include <span>
#include <string>

#include "mapping/runoff.h"

namespace vornel {

/// What a run computes beyond the CN: nothing, or the runoff of a design storm, and then the
/// runoff grid's name when there is one.
struct RunOptions {
  std::optional<Storm> storm;
  std::string runoffGrid;
  bool conditionGiven = false;  ///< --arc was given, and so is logged
  bool ratioGiven = false;      ///< --ia-ratio was given, and so is logged
};

/// What the command line asks for.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  RunOptions options;
  std::string refusal;  ///< the ERRORE 11 message, for kRefuse
};

/// Reads the arguments after the program's name. An argument that does not begin with "--" is
/// ignored, as shortcuts and scripts pass a folder or a file; --help and --version end the reading.
CommandLine readCommandLine(std::span<const char* const> arguments);

/// The text of --help.
extern const char* const kHelpText;

/// The text of --version: "vornel VERSION\n".
extern const char* const kVersionText;

}  // namespace vornel

#endif
