#ifndef VORNEL_MAPPING_CELLS_IN_TURN_H
#define VORNEL_MAPPING_CELLS_IN_TURN_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mapping/cell_mapper.h"
#include "mapping/cell_read.h"
#include "mapping/class_test.h"

namespace vornel {

/// The three grids read in turn on the pass's own thread, the plain way where no thread can pay
/// for itself: a piece of a row of each grid at a time. Each grid reads only the cells that those
/// before it read, so a stop is the first failing cell in the order of a cell's reads. A
/// CellSource.
class CellsInTurn {
 public:
  CellsInTurn(GridSources grids, const ClassTests& tests);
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

  GridBody bodies_[3];
  ClassLookup tests_[3];
  std::optional<Grid> stop_;
  int32_t classes_[3][kPieceCells];
};

/// The pass with the grids read in turn on this thread.
inline CellsRead mapInTurn(GridSources grids, const ClassTests& tests, MappedGrid& grid) {
  CellsInTurn inTurn(grids, tests);
  return mapInCellOrder(inTurn, grid);
}

}  // namespace vornel

#endif
