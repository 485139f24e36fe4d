// VORNEL: the Curve Number of every cell of a raster and the mean CN of every drainage basin.
// The command line is ignored: vornel.dat in the working directory says all. Of the
// environment only VORNEL_THREADS is read, the processors that the cell pass may count on.

#include "driver/run_batch.h"

int main() {
  vornel::RunFiles files = vornel::consoleRunFiles();
  return vornel::runBatch(files).exitStatus;
}
