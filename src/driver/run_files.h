#ifndef VORNEL_DRIVER_RUN_FILES_H
#define VORNEL_DRIVER_RUN_FILES_H

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_outputs.h"
#include "driver/stop_messages.h"
#include "model/grid_header.h"
#include "textio/byte_source.h"
#include "textio/text_writer.h"

namespace vornel {

inline constexpr const char* kLogName = "vornel.log";
inline constexpr const char* kControlName = "vornel.dat";
inline constexpr const char* kResultsName = "vornel.ris";
inline constexpr const char* kReportName = "vornel.csv";

/// The streams of one run: the console and the eight files, each open or not yet opened.
struct RunFiles {
  TextWriter console;   ///< standard output
  ByteSource keyboard;  ///< standard input, read by the pauses only
  TextWriter logOut;
  ByteSource controlIn;
  std::array<ByteSource, std::size(kInputGrids)> gridsIn;  ///< the input grids, by Grid
  TextWriter cnOut;
  TextWriter runoffOut;  ///< the runoff grid, with --runoff-grid
  TextWriter resultsOut;
  TextWriter reportOut;  ///< vornel.csv, the basin report
  /// The copies of the land-use grid's projection file that could not be written in full.
  std::vector<std::string> incompleteProjections;
  /// Where each output is written until the end of the run puts it in place.
  RunOutputs outputs;

  ByteSource& gridIn(Grid grid) { return gridsIn[indexOf(grid)]; }
  const ByteSource& gridIn(Grid grid) const { return gridsIn[indexOf(grid)]; }
};

/// How a run ended: its exit status, and the message of the failure that ended it (the first
/// one, when several files could not be completed); empty after a complete run.
struct [[nodiscard]] RunEnd {
  int exitStatus = 0;
  std::string failure;
};

/// The run's streams on standard output and standard input, no file open yet.
RunFiles consoleRunFiles();

/// The failure action: prints the stop's message (and copies it to the run log, when it goes
/// there), writes out and closes every open output stream, reporting each written directly that
/// cannot be written in full, puts the run log in place and no other output, and returns the end
/// of a failed run, status 1.
RunEnd stopRun(RunFiles& files, const RunStop& stop);

/// True when name denotes vornel.log, vornel.ris or vornel.csv, which the run replaces when it
/// writes them.
bool isResultsFile(const std::string& name);

/// Writes out and closes every output stream, the run log last, and closes the input files. A
/// file that could not be written or closed in full, or standard output, is reported, and makes
/// the end a failure. Then the outputs are put in place in their order when every one is
/// complete, else the run log alone; a rename that fails is reported, and leaves the outputs
/// after it as they were.
RunEnd closeRunFiles(RunFiles& files);

}  // namespace vornel

#endif
