#ifndef VORNEL_DRIVER_RUN_FILES_H
#define VORNEL_DRIVER_RUN_FILES_H

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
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

/// What a step of the run came to: the run goes on, or it stopped, ended as end says.
struct [[nodiscard]] RunStep {
  bool stopped = false;
  RunEnd end;
};

/// The run's own files, which it opens in this order; the input grids, opened between the
/// control file and the CN grid, are named by their Grid.
enum class RunFile { kLog, kControl, kCnGrid, kRunoffGrid, kResults, kReport };

/// A file that the run opens: one of its own, or an input grid.
using OpenTarget = std::variant<RunFile, Grid>;

/// The run's streams on standard output and standard input, no file open yet.
RunFiles consoleRunFiles();

/// Opens one file of the run into its field. When it cannot be opened, the run stops with the
/// target's message.
RunStep openOrStop(RunFiles& files, OpenTarget target, const std::string& name);

/// The failure action: prints the message (and copies it to the run log), writes out and closes
/// every open output stream, reporting each written directly that cannot be written in full,
/// puts the run log in place and no other output, and returns the end of a failed run,
/// status 1.
RunEnd stopRun(RunFiles& files, std::string_view message, MessageCopy copy);
/// stopRun with the message and its fields, sent where the message goes.
RunEnd stopRun(RunFiles& files, StopMessage message,
               std::initializer_list<std::string_view> fields);

/// True when name denotes vornel.dat, vornel.log, vornel.ris, vornel.csv or one of the input
/// grids.
bool isFileOfRun(const RunFiles& files, const std::string& name);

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
