#include "mapping/pass_plan.h"

#include <algorithm>

namespace vornel {

PassSizes passSizesOf(GridSources grids, const GridHeader& header) {
  PassSizes sizes;
  sizes.cells = int64_t{header.nrows} * header.ncols;
  for (size_t index = 0; index < sizes.textBytes.size(); ++index)
    sizes.textBytes[index] = grids[index].knownSize();
  return sizes;
}

ParserShares shareParsers(size_t parsers,
                          const std::array<int64_t, std::size(kInputGrids)>& textBytes) {
  constexpr size_t kGrids = std::size(kInputGrids);
  ParserShares shares;
  shares.fill(std::max<size_t>(parsers / kGrids, 1));
  const size_t extras = parsers > kGrids ? parsers % kGrids : 0;
  std::array<size_t, kGrids> bySize = {indexOf(Grid::kBasin), indexOf(Grid::kLandUse),
                                       indexOf(Grid::kPermeability)};
  std::stable_sort(bySize.begin(), bySize.end(),
                   [&](size_t a, size_t b) { return textBytes[a] > textBytes[b]; });
  for (size_t extra = 0; extra < extras; ++extra) ++shares[bySize[extra]];
  return shares;
}

PassPlan passPlanFor(int processors, const PassSizes& sizes) {
  PassPlan plan;
  plan.sideBySide = processors >= kSideBySideProcessors;
  const size_t parsers = processors >= kSixParserProcessors    ? 6
                         : processors >= kFourParserProcessors ? 4
                                                               : 3;
  plan.parsers = shareParsers(parsers, sizes.textBytes);
  const bool stretchesToShare = sizes.cells > static_cast<int64_t>(plan.stretchCells);
  plan.mappers = processors >= kTwoMapperProcessors && stretchesToShare ? 2 : 1;
  // The pass's own thread and the CN grid's writer, or the mappers, besides the parsers.
  const size_t threads = plan.parsers[0] + plan.parsers[1] + plan.parsers[2] + 2;
  plan.spinWaits = threads <= static_cast<size_t>(std::max(processors, 1));
  if (!plan.sideBySide && processors >= kOneAheadProcessors) {
    // Its patches the smallest, the land use's runs of repeats end most often: of the three, its
    // values cost the most to read. The two threads have a processor each.
    plan.parsedAhead = Grid::kLandUse;
    plan.spinWaits = true;
  }
  return plan;
}

}  // namespace vornel
