// VORNEL: the Curve Number of every cell of a raster and the mean CN of every drainage basin.
// The command line and the environment are ignored: vornel.dat in the working directory says all.

#include "driver/run_batch.h"

int main() {
  vornel::RunFiles files = vornel::consoleRunFiles();
  return vornel::runBatch(files).exitStatus;
}
