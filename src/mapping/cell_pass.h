#ifndef VORNEL_MAPPING_CELL_PASS_H
#define VORNEL_MAPPING_CELL_PASS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "mapping/basin_totals.h"
#include "mapping/cell_read.h"
#include "model/grid_header.h"
#include "textio/byte_source.h"

namespace vornel {

class TextWriter;
struct CnTable;

/// The no-data values of the three grids, each tested against its own grid's class numbers.
struct NoDataValues {
  double landUse = 0.0;
  double permeability = 0.0;
  double basin = 0.0;
};

/// Each grid's test of its cells in a pass, by Grid: a cell is valid when all three pass; a null
/// cell counts for its basin when the basin grid's test passes, against the land-use grid when
/// that grid's test fails, else against the permeability grid.
using ClassTests = std::array<ClassTest, std::size(kInputGrids)>;

/// The tests of classes up to n1, n2 and maxBasin, the land-use class going to the pass times
/// n2, where its row of the CN table starts. Only a whole no-data value of 1 or more can
/// equal a class that the ranges let through, so any other no-data value is held as 0, which no
/// valid class is. A negative class count admits no class, as 0 does.
ClassTests classTests(int32_t n1, int32_t n2, int32_t maxBasin, const NoDataValues& noData);

/// The text of a null cell in the output grid: the number field of its no-data value, or, for a
/// value with a fraction, which that field would round, a space and the text that the grid's
/// header states.
std::string nullCellField(double noData);

/// How the pass went: every cell read, or stopped at the cell whose value cannot be read.
struct [[nodiscard]] CellsRead {
  Grid grid = Grid::kLandUse;
  int32_t row = 0;  ///< counted from 1; 0 when every cell was read
  int32_t column = 0;

  bool stopped() const { return row != 0; }
};

/// How the pass reads its three grids: in turn on the calling thread, or side by side, each
/// parsed ahead by threads of its own, `parsers` for the three (shareParsers), in chunks of
/// `chunkBytes` bytes of text. Side by side, `mappers` threads may map the cells, each a stretch
/// of `stretchCells` cells in turn; they do when a basin's sum comes out the same in any order.
struct PassPlan {
  bool sideBySide = false;
  size_t chunkBytes = 64 * 1024;
  size_t stretchCells = 32768;
  size_t parsers = 3;
  size_t mappers = 1;
};

/// The parsing threads of each grid (by Grid), `parsers` in all but at least one each: as many
/// for each, and one more for each of the grids of the most text (`textBytes`, -1 where it is
/// not known), which are the longest to parse; the basin grid first where they tie.
std::array<size_t, std::size(kInputGrids)> shareParsers(
    size_t parsers, const std::array<int64_t, std::size(kInputGrids)>& textBytes);

// The processors from which each way of the pass is the faster, as timed on grids of 16 million
// cells: the threads may outnumber the processors, as a thread that waits for another leaves its
// processor to the others.
/// The grids read side by side, by a thread each, with the pass's thread and the CN grid's
/// writer. Their work adds up to half again the one thread's: on two processors they save a
/// sixth of the time where the machine is idle, and cost a third more where its processors are
/// shared with other work, so there the pass stays on one thread.
inline constexpr int kSideBySideProcessors = 3;
/// Two mappers, which write their own text, in place of the pass's thread and the writer.
inline constexpr int kTwoMapperProcessors = 5;
/// A second parsing thread for the grid of the most text.
inline constexpr int kFourParserProcessors = 6;
/// Two parsing threads for each grid.
inline constexpr int kSixParserProcessors = 10;

/// The plan of a pass that may keep `processors` processors busy.
PassPlan passPlanFor(int processors);

/// The processors that a pass may keep busy: `setting` (VORNEL_THREADS) when it is a whole
/// number of 1 or more, else those that the process may use.
int passProcessorsFor(const char* setting, int usableProcessors);
/// passProcessorsFor this process's VORNEL_THREADS and processors.
int passProcessors();

/// Streams the body of the output grid from the three input grids (their sources by Grid),
/// printing one dot per row, adds every valid cell to its basin and counts every null cell of a
/// basin by its cause. Null cells carry the land-use grid's no-data value, which the output grid's
/// header declares; nullCellCount is set when every cell is written. Side by side or not, the pass
/// writes the same bytes and stops at the same cell: the first, in cell order, that a grid cannot
/// read, the land-use grid's before the permeability grid's before the basin grid's.
CellsRead runCellPass(std::span<ByteSource, std::size(kInputGrids)> grids, TextWriter& cnOut,
                      TextWriter& console, const GridHeaders& headers, const CnTable& table,
                      int32_t nbac, BasinTotals& totals, int64_t& nullCellCount,
                      const PassPlan& plan = {});

}  // namespace vornel

#endif
