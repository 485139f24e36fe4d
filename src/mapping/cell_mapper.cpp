#include "mapping/cell_mapper.h"

#include <cmath>
#include <cstring>

namespace vornel {
namespace {

// CellMapper::MapBasin. Out of line, everything by value and nothing in the loop calling out, so
// that the loop holds all it carries from cell to cell in registers. kNaNValues: the table has a
// NaN entry; kInRun: the caller knows that every cell is of the run's basin or of none;
// kOnePiece: every field fits in one piece, as those of a usual table do, so one copy writes it.
// The output never overlaps the slots: told so, the compiler reads a slot's head after the
// field's store, each value straight into its addition.
template <bool kNaNValues, bool kInRun, bool kOnePiece>
[[gnu::noinline]] BasinStep mapBasinRun(const uint32_t* __restrict entries,
                                        const int32_t* __restrict basins, size_t count,
                                        const char* __restrict slots, unsigned strideShift,
                                        int32_t runBasin, char* __restrict at, double sum) {
  const auto runFromOne = static_cast<uint32_t>(runBasin + 1);
  uint64_t counts = 0;
  size_t cell = 0;
  // Four cells a turn: the count, its test and the branch back are shared by them.
#pragma GCC unroll 4
  for (; cell < count; ++cell) {
    if constexpr (!kInRun) {
      // Another basin, neither the run's nor none, by one branch, which goes the same way all
      // through the run: a cell of no basin may come anywhere in it. Counted from 1, none is 0,
      // and the smaller of the number and its difference from the run's is 0 when either is.
      const auto fromOne = static_cast<uint32_t>(basins[cell] + 1);
      if (std::min(fromOne, fromOne ^ runFromOne) != 0) break;
    }
    const char* const slot = slots + (size_t{entries[cell]} << strideShift);
    uint64_t cellCounts;
    double addend;
    uint64_t fieldSize;
    std::memcpy(&cellCounts, slot + offsetof(SlotHead, counts), sizeof cellCounts);
    std::memcpy(&addend, slot + offsetof(SlotHead, addend), sizeof addend);
    std::memcpy(&fieldSize, slot + offsetof(SlotHead, fieldSize), sizeof fieldSize);
    if constexpr (kOnePiece) {
      std::memcpy(at, slot + sizeof(SlotHead), kFieldPiece);
    } else {
      size_t copied = 0;
      do {
        std::memcpy(at + copied, slot + sizeof(SlotHead) + copied, kFieldPiece);
        copied += kFieldPiece;
      } while (copied < fieldSize);
    }
    at += fieldSize;
    // Which NaN the sum of two keeps, the processor leaves to the order of the operands, and
    // the compiler to its register choice: a NaN added takes the sum's place, so that a basin
    // of NaN entries of both signs gets the last one's.
    if constexpr (kNaNValues)
      sum = std::isnan(addend) ? addend : sum + addend;
    else
      sum += addend;
    counts += cellCounts;
  }
  return {cell, at, sum, counts};
}

// The mapping of runs for the slots' table: with NaN entries or not, its fields in one piece or
// not.
template <bool kInRun>
CellMapper::MapBasin mapBasinFor(const EntrySlots& slots) {
  const bool onePiece = slots.fieldRoom() == kFieldPiece;
  if (slots.anyNaN())
    return onePiece ? mapBasinRun<true, kInRun, true> : mapBasinRun<true, kInRun, false>;
  return onePiece ? mapBasinRun<false, kInRun, true> : mapBasinRun<false, kInRun, false>;
}

}  // namespace

[[gnu::noinline]] BasinRun switchBasin(BasinTotals& totals, BasinRun ended, int32_t basin,
                                       int64_t& validCells) {
  if (ended.basin != kFailedClass) {
    BasinTotal& total = totals.of(ended.basin + 1);
    total.validCells += ended.validCells;
    total.sum = ended.sum;
    total.landUseNulls += ended.landUseNulls;
    total.permeabilityNulls += ended.permeabilityNulls;
    validCells += ended.validCells;
  }
  BasinRun run;
  run.basin = basin;
  if (basin != kFailedClass) run.sum = totals.of(basin + 1).sum;
  return run;
}

CellMapper::CellMapper(const EntrySlots& slots, int64_t columns, BasinTotals& totals,
                       const RunoffSink* runoff)
    : slots_(slots),
      columns_(columns),
      totals_(totals),
      runoff_(runoff),
      countsEntries_(totals.tableEntries() > 0),
      laneWidth_(totals.laneWidth()),
      mapRun_(mapBasinFor<false>(slots)),
      mapInRun_(mapBasinFor<true>(slots)) {}

void CellMapper::countEntries(const uint32_t* entries, const int32_t* basins, size_t count,
                              bool inRun) {
  static_assert(BasinTotals::kNullEntries == kFirstTableEntry && BasinTotals::kEntryLanes == 4);
  if (inRun) {
    if (run_.basin == kFailedClass) return;  // every cell of no basin
    if (run_.basin != countedBasin_) {
      countedBasin_ = run_.basin;
      countedLanes_ = totals_.entryLanesOf(countedBasin_ + 1);
    }
    uint64_t* const lanes[] = {countedLanes_, countedLanes_ + laneWidth_,
                               countedLanes_ + 2 * laneWidth_, countedLanes_ + 3 * laneWidth_};
    size_t cell = 0;
    for (; cell + 4 <= count; cell += 4) {
      ++lanes[0][entries[cell]];
      ++lanes[1][entries[cell + 1]];
      ++lanes[2][entries[cell + 2]];
      ++lanes[3][entries[cell + 3]];
    }
    for (; cell < count; ++cell) ++lanes[0][entries[cell]];
    return;
  }
  for (size_t cell = 0; cell < count; ++cell) {
    if (basins[cell] < 0) continue;  // of no basin
    if (basins[cell] != countedBasin_) {
      countedBasin_ = basins[cell];
      countedLanes_ = totals_.entryLanesOf(countedBasin_ + 1);
    }
    ++countedLanes_[cell % BasinTotals::kEntryLanes * laneWidth_ + entries[cell]];
  }
}

}  // namespace vornel
