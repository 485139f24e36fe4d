#ifndef VORNEL_MAPPING_BASIN_REPORT_H
#define VORNEL_MAPPING_BASIN_REPORT_H

#include <cstdint>

namespace vornel {

class TextWriter;
class BasinTotals;
struct StormRunoff;

/// vornel.csv: a header row, then one row per basin 1..nbac (none when nbac is below 1) with
/// its cells, its valid cells, its null cells by cause, its area, (cells x cellsize) x cellsize,
/// and its mean CN with two decimals, empty for a basin without a valid cell. With a storm, its
/// runoff figures follow (basinRunoff), from the totals' entry counts: depths, S, Ia and CNs
/// with two decimals, the volume with one, all empty for a basin without a valid cell. False as
/// soon as a write has failed.
[[nodiscard]] bool writeBasinReport(const BasinTotals& totals, int32_t nbac, double cellsize,
                                    TextWriter& reportOut, const StormRunoff* runoff = nullptr);

}  // namespace vornel

#endif
