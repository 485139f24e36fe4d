// VORNEL: the Curve Number of every cell of a raster and the mean CN of every drainage basin, and
// with --storm the runoff of a design storm. vornel.dat in the working directory says the rest.
// Of the environment only VORNEL_THREADS is read, the processors that the cell pass may count on.

#include <cstddef>
#include <span>

#include "driver/run_batch.h"

int main(int argc, char** argv) {
  vornel::RunFiles files = vornel::consoleRunFiles();
  const std::span<const char* const> arguments(argv, static_cast<size_t>(argc));
  return vornel::runProgram(arguments.subspan(argc > 0 ? 1 : 0), files).exitStatus;
}
