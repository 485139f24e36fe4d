/*
 * Works out a storm's runoff once per table entry, then weights those figures by a basin's cell
 * counts. Position links the two steps: entryRunoffs follows the order of table.values, and
 * basinRunoff takes entryCounts[i] as cells of entry i, so there must be no more counts than
 * entries.
 */
#include "mapping/basin_runoff.h"

#include "model/cn_table.h"

namespace vornel {

EntryRunoffs entryRunoffs(const CnTable& table, const Storm& storm) {
  EntryRunoffs entries;
  for (float cn : table.values) {
    const double converted = convertedCn(cn, storm);
    entries.convertedCn.push_back(converted);
    entries.runoffMm.push_back(runoffMm(storm.depthMm, converted, storm.ratio));
  }
  return entries;
}

std::optional<BasinRunoff> basinRunoff(std::span<const uint64_t> entryCounts,
                                       const EntryRunoffs& entries, const Storm& storm,
                                       double cellsize) {
  double cells = 0, cnSum = 0, runoffSum = 0;
  for (size_t entry = 0; entry < entryCounts.size(); ++entry) {
    const auto count = static_cast<double>(entryCounts[entry]);
    cells += count;
    cnSum += count * entries.convertedCn[entry];
    runoffSum += count * entries.runoffMm[entry];
  }
  // Reached with no counts at all, or with counts that are all 0.
  if (cells == 0) return std::nullopt;
  BasinRunoff basin;
  basin.convertedCn = cnSum / cells;
  basin.retentionMm = retentionMm(basin.convertedCn);
  basin.abstractionMm = lambdaOf(storm.ratio) * basin.retentionMm;
  basin.lumpedRunoffMm = runoffMm(storm.depthMm, basin.convertedCn, storm.ratio);
  basin.runoffMm = runoffSum / cells;
  if (basin.runoffMm > 0) basin.runoffCn = cnOfRunoff(storm.depthMm, basin.runoffMm, storm.ratio);
  // 5 mm over 200 cells of 10 x 10: 0.005 x 200 x 100 = 100.
  basin.volumeM3 = basin.runoffMm / 1000 * cells * cellsize * cellsize;
  return basin;
}

}  // namespace vornel
