/*
 * Walks basin numbers upward from 1, looks each one up in the finished totals and streams its row
 * straight out, keeping nothing between rows.
 */
#include "mapping/basin_report.h"

#include "mapping/basin_totals.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

// The comma is part of the count, so this suits any column but a row's last.
void writeCount(TextWriter& out, int64_t count) {
  out.writeInteger(count);
  out.write(",");
}

}  // namespace

void writeBasinReport(const BasinTotals& totals, int32_t nbac, double cellsize,
                      TextWriter& reportOut) {
  reportOut.write("bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio\n");
  for (int64_t basin = 1; basin <= nbac; ++basin) {  // 64-bit: nbac may be the largest int
    // The narrowing loses nothing, since basin never exceeds nbac here.
    const BasinTotal total = totals.find(static_cast<int32_t>(basin));
    writeCount(reportOut, basin);
    writeCount(reportOut, total.cells());
    writeCount(reportOut, total.count);
    writeCount(reportOut, total.landUseNulls);
    writeCount(reportOut, total.permeabilityNulls);
    reportOut.writeShortestFixed(static_cast<double>(total.cells()) * cellsize * cellsize);
    reportOut.write(",");
    // With no valid cell the division is skipped and the row ends at its comma, keeping seven
    // fields; a sum of 150 over 2 cells gives 75.
    if (total.count > 0) reportOut.writeTwoDecimals(total.sum / static_cast<double>(total.count));
    reportOut.write("\n");
  }
}

}  // namespace vornel
