/*
 * Supplies the in-order mapping with pieces of cells whose classes all three grids have given, one
 * grid's taken from a GridCells started beforehand if so planned. Each grid is asked for no more
 * cells than the one before it gave, so the earliest unreadable cell decides the stop.
 */
#include "mapping/cells_in_turn.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vornel {

CellsInTurn::CellsInTurn(GridSources grids, const ClassTests& tests, GridCells* ahead,
                         Grid aheadGrid)
    : bodies_{bodyOf(grids[0]), bodyOf(grids[1]), bodyOf(grids[2])},
      tests_{ClassLookup(tests[0]), ClassLookup(tests[1]), ClassLookup(tests[2])},
      ahead_(ahead),
      aheadIndex_(ahead ? indexOf(aheadGrid) : std::size(kInputGrids)) {}

CellsInTurn::~CellsInTurn() {
  for (GridBody& body : bodies_) body.source.takeTo(body.at);
}

std::optional<Grid> CellsInTurn::next(size_t most, CellRun& run) {
  if (stop_) return stop_;  // the cells before it are mapped
  size_t count = std::min(most, kPieceCells);
  if (ahead_) count = takeAhead(count);
  // Of 64 cells asked, land use failing at the 11th leaves 10; permeability then failing at the
  // 5th replaces that stop, and 4 cells are returned.
  count = readPiece<Grid::kLandUse>(count);
  count = readPiece<Grid::kPermeability>(count);
  count = readPiece<Grid::kBasin>(count);
  if (count == 0) return stop_;
  run = {classesOf(0), classesOf(1), classesOf(2), count};
  cell_ += static_cast<int64_t>(count);
  return {};
}

size_t CellsInTurn::takeAhead(size_t count) {
  aheadRun_ = ahead_->cellsFrom(cell_);
  // An empty run still asks for 1 cell, so that a grid read earlier can fail there first.
  return std::min(count, std::max<size_t>(aheadRun_.count, 1));
}

template <Grid kGrid>
size_t CellsInTurn::readPiece(size_t count) {
  const size_t index = indexOf(kGrid);
  if (index == aheadIndex_) {
    // A count of 0 keeps the earlier grid's stop.
    if (aheadRun_.count == 0 && count > 0) stop_ = kGrid;
    return aheadRun_.count == 0 ? 0 : count;
  }
  const size_t read = readTestedClasses<std::integral_constant<Grid, kGrid>>(
      bodies_[index], classes_[index], count, tests_[index]);
  if (read < count) stop_ = kGrid;
  return read;
}

std::optional<CellsRead> mapWithOneAhead(GridSources grids, const ClassTests& tests,
                                         const PassPlan& plan, MappedGrid& grid) {
  const size_t index = indexOf(*plan.parsedAhead);
  GridCells ahead;
  if (!ahead.start(grids[index], {.cells = int64_t{grid.rows} * grid.columns,
                                  .test = tests[index],
                                  .chunkBytes = plan.chunkBytes,
                                  .parsers = 1,
                                  .mappers = 1,
                                  .spin = plan.spinWaits}))
    return {};
  ahead.go();
  std::optional<CellsRead> read;
  {
    // Must be destroyed before `grids[index]` is replaced: its destructor moves the sources to its
    // own read positions.
    CellsInTurn inTurn(grids, tests, &ahead, *plan.parsedAhead);
    read = mapInCellOrder(inTurn, grid);
  }
  if (std::optional<ByteSource> source = ahead.finish()) grids[index] = std::move(*source);
  return read;
}

}  // namespace vornel
