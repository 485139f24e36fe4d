#ifndef VORNEL_MAPPING_PASS_PLAN_H
#define VORNEL_MAPPING_PASS_PLAN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "mapping/cell_read.h"
#include "model/grid_header.h"

namespace vornel {

/// The parsing threads of each grid, by Grid.
using ParserShares = std::array<size_t, std::size(kInputGrids)>;

/// How the pass reads its three grids: in turn on the calling thread, or side by side, each
/// parsed ahead by threads of its own, `parsers` of them by grid, in chunks of `chunkBytes`
/// bytes of text. Side by side, `mappers` threads may map the cells, each a stretch of
/// `stretchCells` cells in turn; they do when a basin's sum comes out the same in any order.
/// With `spinWaits`, a thread that waits for another looks again for a while before it blocks.
/// In turn, `parsedAhead` may name a grid parsed ahead by a thread of its own, with one parser,
/// while the pass's thread reads the other two.
struct PassPlan {
  bool sideBySide = false;
  size_t chunkBytes = 128 * 1024;
  size_t stretchCells = 65536;
  ParserShares parsers = {1, 1, 1};
  size_t mappers = 1;
  bool spinWaits = true;
  std::optional<Grid> parsedAhead = std::nullopt;
};

/// What the plan of a pass weighs: its cells, and the bytes of text of each grid (by Grid; -1
/// where the size is not known, as for a pipe).
struct PassSizes {
  int64_t cells = 0;
  std::array<int64_t, std::size(kInputGrids)> textBytes = {-1, -1, -1};
};

/// The sizes of a pass of the given grids, whose header gives the cells.
PassSizes passSizesOf(GridSources grids, const GridHeader& header);

/// The parsing threads of each grid, `parsers` in all but at least one each: as many for each,
/// and one more for each of the grids of the most text (`textBytes`), which are the longest to
/// parse; the basin grid first where they tie.
ParserShares shareParsers(size_t parsers,
                          const std::array<int64_t, std::size(kInputGrids)>& textBytes);

// The processors from which each way of the pass is the faster (docs/performance.md): the
// threads may outnumber the processors, as a thread that waits for another leaves its processor
// to the others.
/// The land-use grid parsed ahead by a thread of its own, the pass's thread reading the other
/// two and writing the CN grid: little more work than the one thread's, where side by side is
/// half again as much.
inline constexpr int kOneAheadProcessors = 2;
/// The grids read side by side, by a thread each, with the pass's thread and the CN grid's
/// writer. Their work adds up to half again the one thread's: where the processors are shared
/// with other work, two processors are too few for it to pay.
inline constexpr int kSideBySideProcessors = 3;
/// Two mappers, which write their own text, in place of the pass's thread and the writer.
inline constexpr int kTwoMapperProcessors = 5;
/// A second parsing thread for the grid of the most text.
inline constexpr int kFourParserProcessors = 6;
/// Two parsing threads for each grid.
inline constexpr int kSixParserProcessors = 10;

/// The plan of a pass of the given sizes that may keep `processors` processors busy: one grid
/// parsed ahead only on too few processors for side by side; two mappers only where the cells
/// fill more than one stretch; spin waits only where every thread has a processor of its own.
PassPlan passPlanFor(int processors, const PassSizes& sizes);

}  // namespace vornel

#endif
