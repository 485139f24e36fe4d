#ifndef VORNEL_MAPPING_BASIN_RESULTS_H
#define VORNEL_MAPPING_BASIN_RESULTS_H

#include <cstdint>

namespace vornel {

class TextWriter;
class BasinTotals;

/// The end-of-processing lines and the row, column, cell and null-cell counts, on the console
/// and in the run log.
void printRunSummary(int32_t rows, int32_t columns, int64_t nullCellCount, TextWriter& console,
                     TextWriter& logOut);

/// sum / count rounded once to single precision.
float singlePrecisionMean(double sum, int64_t count);

/// The mean CN of every basin 1..nbac, on the console and in the results file. A basin without
/// a valid cell shows the no-data value, in the number field of the double, as whole null cells
/// do. False as soon as a write of the results file has failed: a full disk must not keep a
/// large nbac writing for minutes.
[[nodiscard]] bool writeBasinResults(const BasinTotals& totals, int32_t nbac, double noData,
                                     TextWriter& console, TextWriter& resultsOut);

}  // namespace vornel

#endif
