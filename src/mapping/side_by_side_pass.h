#ifndef VORNEL_MAPPING_SIDE_BY_SIDE_PASS_H
#define VORNEL_MAPPING_SIDE_BY_SIDE_PASS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mapping/cell_mapper.h"
#include "mapping/cell_read.h"
#include "mapping/class_test.h"
#include "mapping/pass_plan.h"

namespace vornel {

struct CnTable;

/// True when every sum of CN values that a pass of `cells` cells can make is exact in double
/// precision, in any order: then mappers that add up stretches of cells apart add up to the sums
/// of one mapper in cell order, bit for bit.
bool sumsAreExactInAnyOrder(const CnTable& table, int64_t cells);

/// The pass with the three grids parsed ahead side by side by threads of their own, as `plan`
/// shares them out, and the cells mapped by `mappers` threads (the calling one among them) or
/// by this one. None, with every source unread, when a thread cannot start.
std::optional<CellsRead> mapSideBySide(GridSources grids, const ClassTests& tests,
                                       const PassPlan& plan, size_t mappers, MappedGrid& grid);

}  // namespace vornel

#endif
