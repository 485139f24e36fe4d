/*
 * Writes the basin table as comma-separated rows, one basin at a time: its totals are looked up,
 * its counts written, and with a storm its entry counts go through basinRunoff to writeRunoff.
 * Header and rows are built apart, so a column added to one must be added to the other.
 */
#include "mapping/basin_report.h"

#include <optional>

#include "mapping/basin_runoff.h"
#include "mapping/basin_totals.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

void writeCount(TextWriter& out, int64_t count) {
  out.writeInteger(count);
  out.write(",");
}

// The runoff columns of a basin, each after a comma.
void writeRunoff(TextWriter& out, const std::optional<BasinRunoff>& basin) {
  if (!basin) {
    // Seven commas for the seven storm columns, so that an empty basin's row is as long as the
    // others.
    out.write(",,,,,,,");
    return;
  }
  for (double value : {basin->convertedCn, basin->retentionMm, basin->abstractionMm,
                       basin->lumpedRunoffMm, basin->runoffMm}) {
    out.write(",");
    out.writeTwoDecimals(value);
  }
  out.write(",");
  // The comma is already out, so a basin without runoff leaves this column empty and its volume
  // stays in place.
  if (basin->runoffCn) out.writeTwoDecimals(*basin->runoffCn);
  out.write(",");
  out.writeRounded(basin->volumeM3, 1);
}

}  // namespace

bool writeBasinReport(const BasinTotals& totals, int32_t nbac, double cellsize,
                      TextWriter& reportOut, const StormRunoff* runoff) {
  reportOut.write("bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio");
  if (runoff)
    reportOut.write(
        ",cn_convertito,s_mm,ia_mm,deflusso_cn_medio_mm,deflusso_mm,cn_deflusso,volume_m3");
  reportOut.write("\n");
  for (int64_t basin = 1; basin <= nbac; ++basin) {  // 64-bit: nbac may be the largest int
    const BasinTotal total = totals.find(static_cast<int32_t>(basin));
    writeCount(reportOut, basin);
    writeCount(reportOut, total.cells());
    writeCount(reportOut, total.validCells);
    writeCount(reportOut, total.landUseNulls);
    writeCount(reportOut, total.permeabilityNulls);
    // Multiplied from the left, as another grouping could change the last digits shown: 3 cells of
    // 20 give 60, then 1200.
    reportOut.writeShortestFixed(static_cast<double>(total.cells()) * cellsize * cellsize);
    reportOut.write(",");
    // Guards the division by zero.
    if (total.validCells > 0)
      reportOut.writeTwoDecimals(total.sum / static_cast<double>(total.validCells));
    if (runoff)
      writeRunoff(reportOut, basinRunoff(totals.entryCounts(static_cast<int32_t>(basin)),
                                         runoff->entries, runoff->storm, cellsize));
    reportOut.write("\n");
    if (reportOut.hasFailed()) return false;
  }
  return !reportOut.hasFailed();
}

}  // namespace vornel
