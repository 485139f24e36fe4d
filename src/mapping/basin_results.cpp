#include "mapping/basin_results.h"

#include <cmath>

#include "mapping/basin_totals.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

void writeCount(TextWriter& out, const char* label, int64_t value) {
  out.write(label);
  out.writeInteger(value);
  out.write(" \n");
}

void writeCounts(TextWriter& out, int32_t rows, int32_t columns, int64_t nullCellCount) {
  out.write("elaborate: \n");
  writeCount(out, "righe          : ", rows);
  writeCount(out, "colonne        : ", columns);
  writeCount(out, "totale celle   : ", static_cast<int64_t>(rows) * columns);
  writeCount(out, "celle nulle    : ", nullCellCount);
}

// " %d  %4.0f\n"
void writeBasinLine(TextWriter& out, int64_t basin, double mean) {
  out.write(" ");
  out.writeInteger(basin);
  out.write(" ");
  out.writeNumberField(mean);
  out.write("\n");
}

}  // namespace

void printRunSummary(int32_t rows, int32_t columns, int64_t nullCellCount, TextWriter& console,
                     TextWriter& logOut) {
  console.write("\n\n\n                          elaborazione terminata \n");
  logOut.write(" \n elaborazione terminata \n");
  console.write("\n");
  writeCounts(console, rows, columns, nullCellCount);
  writeCounts(logOut, rows, columns, nullCellCount);
  console.write("\n");
}

float singlePrecisionMean(double sum, int64_t count) {
  const auto divisor = static_cast<double>(count);
  const double quotient = sum / divisor;
  const auto nearest = static_cast<float>(quotient);
  if (!std::isfinite(quotient)) return nearest;  // an infinite or NaN sum has no halfway case
  // The double quotient is rounded already; only when it lands exactly halfway between two
  // floats can that first rounding decide the second, and the exact remainder settles the side.
  const float beyond = std::nextafter(nearest, quotient > nearest ? HUGE_VALF : -HUGE_VALF);
  const bool halfway = (static_cast<double>(nearest) + beyond) / 2 == quotient;
  const double remainder = std::fma(-quotient, divisor, sum);  // exactly sum - quotient * count
  if (!halfway || remainder == 0) return nearest;
  return (remainder > 0) == (beyond > nearest) ? beyond : nearest;
}

bool writeBasinResults(const BasinTotals& totals, int32_t nbac, double noData, TextWriter& console,
                       TextWriter& resultsOut) {
  console.write("BACINO   CN \n");
  resultsOut.write("\n");
  resultsOut.write("BACINI E CN \n");
  for (int64_t basin = 1; basin <= nbac; ++basin) {  // 64-bit: nbac may be the largest int
    const BasinTotal total = totals.find(static_cast<int32_t>(basin));
    const double mean =
        total.validCells > 0 ? singlePrecisionMean(total.sum, total.validCells) : noData;
    writeBasinLine(console, basin, mean);
    writeBasinLine(resultsOut, basin, mean);
    if (resultsOut.hasFailed()) return false;
  }
  return !resultsOut.hasFailed();
}

}  // namespace vornel
