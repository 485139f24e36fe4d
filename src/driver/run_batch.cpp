#include "driver/run_batch.h"

#include <optional>

#include "driver/banner.h"
#include "driver/open_outputs.h"
#include "driver/run_inputs.h"
#include "driver/run_mapping.h"
#include "mapping/basin_runoff.h"
#include "mapping/basin_totals.h"

namespace vornel {
namespace {

// The run's stages in their order, each handing the next what it read: the control file's
// record and the grid headers, then the basins' totals.
std::optional<RunStop> runStages(RunFiles& files, const RunOptions& options) {
  if (auto stop = openRunLog(files)) return stop;
  RunInputs inputs;
  if (auto stop = readRunInputs(files, options, inputs)) return stop;
  const CnTable& table = inputs.control.MM;
  std::optional<StormRunoff> runoff;
  if (options.storm) runoff = StormRunoff{*options.storm, entryRunoffs(table, *options.storm)};
  // With a storm, each basin's cells counted by table entry give its runoff.
  BasinTotals totals(runoff ? table.values.size() : 0);
  if (auto stop = mapRunCells(files, inputs, runoff, totals)) return stop;
  return writeRunResults(files, inputs, runoff, totals);
}

}  // namespace

RunEnd runBatch(RunFiles& files, const RunOptions& options) {
  showBanner(files.console, files.keyboard);
  if (const std::optional<RunStop> stop = runStages(files, options)) return stopRun(files, *stop);
  return closeRunFiles(files);
}

RunEnd runProgram(std::span<const char* const> arguments, RunFiles& files) {
  const CommandLine line = readCommandLine(arguments);
  RunEnd end;
  switch (line.action) {
    case CommandLine::Action::kRun: return runBatch(files, line.options);
    case CommandLine::Action::kHelp: files.console.write(kHelpText); break;
    case CommandLine::Action::kVersion: files.console.write(kVersionText); break;
    case CommandLine::Action::kRefuse:
      files.console.write(line.refusal);
      end = {1, line.refusal};
      break;
  }
  // A help or a version that never reached standard output is no answer to a script.
  if (!files.console.flush()) end.exitStatus = 1;
  return end;
}

}  // namespace vornel
