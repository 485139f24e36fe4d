#include "mapping/cells_in_turn.h"

#include <algorithm>
#include <type_traits>

namespace vornel {

CellsInTurn::CellsInTurn(GridSources grids, const ClassTests& tests)
    : bodies_{bodyOf(grids[0]), bodyOf(grids[1]), bodyOf(grids[2])},
      tests_{ClassLookup(tests[0]), ClassLookup(tests[1]), ClassLookup(tests[2])} {}

CellsInTurn::~CellsInTurn() {
  for (GridBody& body : bodies_) body.source.takeTo(body.at);
}

std::optional<Grid> CellsInTurn::next(size_t most, CellRun& run) {
  if (stop_) return stop_;  // the cells before it are mapped
  size_t count = std::min(most, kPieceCells);
  count = readPiece<Grid::kLandUse>(count);
  count = readPiece<Grid::kPermeability>(count);
  count = readPiece<Grid::kBasin>(count);
  if (count == 0) return stop_;
  run = {classes_[0], classes_[1], classes_[2], count};
  return {};
}

template <Grid kGrid>
size_t CellsInTurn::readPiece(size_t count) {
  const size_t index = indexOf(kGrid);
  const size_t read = readTestedClasses<std::integral_constant<Grid, kGrid>>(
      bodies_[index], classes_[index], count, tests_[index]);
  if (read < count) stop_ = kGrid;
  return read;
}

}  // namespace vornel
