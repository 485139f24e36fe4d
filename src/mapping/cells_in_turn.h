#ifndef VORNEL_MAPPING_CELLS_IN_TURN_H
#define VORNEL_MAPPING_CELLS_IN_TURN_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mapping/cell_mapper.h"
#include "mapping/cell_read.h"
#include "mapping/class_test.h"
#include "mapping/grid_cells.h"
#include "mapping/pass_plan.h"

namespace vornel {

/// The three grids read in turn on the pass's own thread, the plain way where no thread can pay
/// for itself: a piece of a row of each grid at a time. Each grid reads only the cells that those
/// before it read, so a stop is the first failing cell in the order of a cell's reads. A
/// CellSource.
///
/// With `ahead`, the grid `aheadGrid` is not read here: its cells come parsed ahead by a thread
/// of its own, which this source takes as their one mapper, in the same order of reads.
class CellsInTurn {
 public:
  CellsInTurn(GridSources grids, const ClassTests& tests, GridCells* ahead = nullptr,
              Grid aheadGrid = Grid::kBasin);
  /// The read positions go back to the sources, at a stop too.
  ~CellsInTurn();
  CellsInTurn(const CellsInTurn&) = delete;
  CellsInTurn& operator=(const CellsInTurn&) = delete;

  /// The next cells, at most `most`; the grid that cannot read the next cell.
  std::optional<Grid> next(size_t most, CellRun& run);

 private:
  // Small enough that a grid read ahead of another through a pipe stays within the pipe's
  // buffer, so a program that writes the three pipes in turn is never kept waiting.
  static constexpr size_t kPieceCells = 1024;

  // Reads the grid's next `count` cells at most; the cells read. A copy for each grid, out of
  // line, so that the compiler inlines the cell read in it and its branches learn that grid's
  // text alone.
  template <Grid kGrid>
  [[gnu::noinline]] size_t readPiece(size_t count);
  // The cells of the grid parsed ahead from this source's next cell on, waiting for the first:
  // `count` at most, or a single one when it cannot read that cell, which a grid read before it
  // may fail first.
  size_t takeAhead(size_t count);
  const int32_t* classesOf(size_t index) const {
    return index == aheadIndex_ ? aheadRun_.classes : classes_[index];
  }

  GridBody bodies_[3];
  ClassLookup tests_[3];
  GridCells* ahead_;
  size_t aheadIndex_;  // past the grids without one parsed ahead
  GridCells::Run aheadRun_;
  int64_t cell_ = 0;  // the next cell
  std::optional<Grid> stop_;
  int32_t classes_[3][kPieceCells];
};

/// The pass with the grids read in turn on this thread.
inline CellsRead mapInTurn(GridSources grids, const ClassTests& tests, MappedGrid& grid) {
  CellsInTurn inTurn(grids, tests);
  return mapInCellOrder(inTurn, grid);
}

/// The pass on this thread with the grid that `plan` names (parsedAhead) parsed ahead by a
/// thread of its own and the other two read in turn here. None, with every source unread, when
/// the thread cannot start.
std::optional<CellsRead> mapWithOneAhead(GridSources grids, const ClassTests& tests,
                                         const PassPlan& plan, MappedGrid& grid);

}  // namespace vornel

#endif
