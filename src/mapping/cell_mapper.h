#ifndef VORNEL_MAPPING_CELL_MAPPER_H
#define VORNEL_MAPPING_CELL_MAPPER_H

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mapping/basin_totals.h"
#include "mapping/cell_read.h"
#include "mapping/class_test.h"
#include "mapping/entry_slots.h"
#include "mapping/runoff_grid.h"
#include "model/grid_header.h"
#include "textio/text_writer.h"

namespace vornel {

/// The cells of a block, whose table entries are found at once: a fixed count, a multiple of any
/// vector width, so that the compiler makes one vector loop of it.
inline constexpr size_t kBlockCells = 64;
static_assert(kBlockCells < (size_t{1} << kCountBits));

/// The class numbers of `count` cells that follow one another in a row, each as its grid's test
/// gives it (testedClass).
struct CellRun {
  const int32_t* landUse;
  const int32_t* permeability;
  const int32_t* basin;
  size_t count;

  void skip(size_t cells) {
    landUse += cells;
    permeability += cells;
    basin += cells;
    count -= cells;
  }
};

/// Where the pass takes its cells from, in cell order: next() gives the cells from here on that
/// all three grids have read, at most `most`, or the first grid that cannot read the next cell,
/// in the order of a cell's reads.
template <class Cells>
concept CellSource = requires(Cells& cells, size_t most, CellRun& run) {
  { cells.next(most, run) } -> std::same_as<std::optional<Grid>>;
};

/// Where the pass puts the CN grid's text: reserve() gives room for that many bytes, which a
/// loop fills through the pointer and hands the end of back with moveTo(); writeRaw() appends.
template <class Out>
concept FieldSink = requires(Out& out, size_t size, char* at, const char* data) {
  { out.reserve(size) } -> std::same_as<char*>;
  out.moveTo(at);
  out.writeRaw(data, size);
};

/// The classes of fewer cells than a block, copied into a whole block of their own; the cells
/// after them, which findEntries reads and the pass leaves, of no class.
struct PaddedBlock {
  int32_t landUse[kBlockCells];
  int32_t permeability[kBlockCells];
  int32_t basin[kBlockCells];
};

inline CellRun padded(const CellRun& cells, size_t count, PaddedBlock& block) {
  const auto pad = [count](const int32_t* classes, int32_t* into) {
    std::fill(std::copy_n(classes, count, into), into + kBlockCells, kFailedClass);
    return into;
  };
  return {pad(cells.landUse, block.landUse), pad(cells.permeability, block.permeability),
          pad(cells.basin, block.basin), count};
}

/// The totals of the cells mapped since the pass last met a basin other than the one before:
/// the cells of that basin, and those of no basin between them.
struct BasinRun {
  int32_t basin = kFailedClass;  ///< the basin's class from 0 (its number less one); none yet
  double sum = 0;                ///< the basin's sum, carried on from its totals
  int64_t validCells = 0;        ///< its valid cells in the run
  int64_t landUseNulls = 0;
  int64_t permeabilityNulls = 0;
};

// A null cell's cause is worked out from its classes' signs.
static_assert(kNullOfNoBasin == 0 && kNullByLandUse == 1 && kNullByPermeability == 2);

/// Not 0 when a cell of the basin class `basinClass` is of neither `runBasin` nor none.
inline uint32_t basinBreak(int32_t basinClass, int32_t runBasin) {
  return static_cast<uint32_t>(basinClass ^ runBasin) & ~static_cast<uint32_t>(basinClass >> 31);
}

/// True when each of the `count` cells is of the basin `runBasin` or of none.
inline bool allOfBasin(const int32_t* basins, size_t count, int32_t runBasin) {
  uint32_t breaks = 0;
  for (size_t cell = 0; cell < count; ++cell) breaks |= basinBreak(basins[cell], runBasin);
  return breaks == 0;
}

/// The entries of a block of cells in a row, from the classes of their three grids (the land
/// use's the start of its row of the table), in 32 bits, which a vector register holds four of;
/// true when every cell is of the basin `runBasin` or of none, as most blocks are: basins are
/// areas, and a row crosses few of their borders. Nothing branches: which cells are null follows
/// no pattern.
inline bool findEntries(const int32_t* __restrict landUse, const int32_t* __restrict permeability,
                        const int32_t* __restrict basin, int32_t runBasin,
                        uint32_t* __restrict entries) {
  uint32_t breaks = 0;
  for (size_t cell = 0; cell < kBlockCells; ++cell) {
    const int32_t landUseClass = landUse[cell], permeabilityClass = permeability[cell],
                  basinClass = basin[cell];
    // All ones for a null cell, whose entry is that of its cause: the first grid that fails.
    const auto nullMask =
        static_cast<uint32_t>((landUseClass | permeabilityClass | basinClass) >> 31);
    // All ones for a cell of no basin, whose cause is kNullOfNoBasin (0); else by land use (1)
    // where that fails, by permeability (2) otherwise.
    const auto noBasin = static_cast<uint32_t>(basinClass >> 31);
    const uint32_t cause = (2 - (static_cast<uint32_t>(landUseClass) >> 31)) & ~noBasin;
    const uint32_t tableEntry = uint32_t{kFirstTableEntry} + static_cast<uint32_t>(landUseClass) +
                                static_cast<uint32_t>(permeabilityClass);
    entries[cell] = tableEntry ^ ((tableEntry ^ cause) & nullMask);
    breaks |= basinBreak(basinClass, runBasin);
  }
  return breaks == 0;
}

/// What a mapping of one basin's cells did: the cells it mapped, where their fields end, and
/// the run's sum and counts (packed) after them.
struct BasinStep {
  size_t cells;
  char* at;
  double sum;
  uint64_t counts;
};

/// Adds the run's totals to its basin's, and starts the run of `basin` (a class from 0). Out of
/// line, everything by value: a run whose address reached a call would live in memory.
BasinRun switchBasin(BasinTotals& totals, BasinRun ended, int32_t basin, int64_t& validCells);

/// Where a mapper writes the runoff grid's text, with the fields it writes.
struct RunoffSink {
  WriteCursor& out;
  const RunoffFields& fields;
};

/// The CN grid's text and the basins' totals of a stretch of cells, a row's piece at a time: the
/// runs of one basin carry on from one stretch to the next that a mapper is given. With a
/// runoff sink, the runoff grid's text too.
class CellMapper {
 public:
  CellMapper(const EntrySlots& slots, int64_t columns, BasinTotals& totals,
             const RunoffSink* runoff = nullptr);

  /// Maps the cells [first, last) that `cells` reads, calling rowStarts() before a row's first
  /// cell is read and writing the line end after its last; the cell that cannot be read.
  template <CellSource Cells, FieldSink Out, class RowStarts>
  CellsRead map(Cells& cells, int64_t first, int64_t last, Out& cn, RowStarts rowStarts) {
    for (int64_t cell = first; cell < last;) {
      const int64_t column = cell % columns_;
      if (column == 0) rowStarts();
      const int64_t rowEnd = cell - column + columns_;
      for (const int64_t pieceEnd = std::min(rowEnd, last); cell < pieceEnd;) {
        CellRun piece{};
        if (std::optional<Grid> stop = cells.next(static_cast<size_t>(pieceEnd - cell), piece))
          return {*stop, static_cast<int32_t>(cell / columns_ + 1),
                  static_cast<int32_t>(cell % columns_ + 1)};
        cell += static_cast<int64_t>(piece.count);
        mapPiece(piece, cn);
      }
      if (cell == rowEnd) {
        cn.writeRaw("\r\n", 2);
        if (runoff_) runoff_->out.writeRaw("\r\n", 2);
      }
    }
    return {};
  }

  /// The last run's totals go to its basin, at a stop too; the valid cells mapped.
  int64_t finish() {
    run_ = switchBasin(totals_, run_, kFailedClass, validCells_);
    return validCells_;
  }

  /// Maps cells of the basin `runBasin` or of none, at most a block, up to the first of another
  /// basin, writing their fields from `at` on, which has room for all of them; `sum` is the
  /// run's so far.
  using MapBasin = BasinStep (*)(const uint32_t* entries, const int32_t* basins, size_t count,
                                 const char* slots, unsigned strideShift, int32_t runBasin,
                                 char* at, double sum);

 private:
  template <class Out>
  void mapPiece(CellRun piece, Out& cn) {
    while (piece.count > 0) {
      const size_t count = std::min(piece.count, kBlockCells);
      mapBlock(count < kBlockCells ? padded(piece, count, tail_) : piece, count, cn);
      piece.skip(count);
    }
  }

  // Maps the first `count` cells of a block, in runs of one basin.
  template <class Out>
  void mapBlock(const CellRun& block, size_t count, Out& cn) {
    uint32_t entries[kBlockCells];
    const bool inRun =
        findEntries(block.landUse, block.permeability, block.basin, run_.basin, entries);
    if (countsEntries_) countEntries(entries, block.basin, count, inRun);
    if (runoff_) {
      char* const runoffAt = runoff_->out.reserve(kBlockCells * runoff_->fields.fieldRoom());
      runoff_->out.moveTo(writeRunoffFields(runoff_->fields, entries, count, runoffAt));
    }
    char* at = cn.reserve(kBlockCells * slots_.fieldRoom());
    for (size_t mapped = 0;;) {
      // After a basin's border the rest of the block is most often of the next basin alone.
      const bool restInRun =
          mapped == 0 ? inRun : allOfBasin(block.basin + mapped, count - mapped, run_.basin);
      const BasinStep step = (restInRun ? mapInRun_ : mapRun_)(
          entries + mapped, block.basin + mapped, count - mapped, slots_.slots(),
          slots_.strideShift(), run_.basin, at, run_.sum);
      mapped += step.cells;
      at = step.at;
      run_.sum = step.sum;
      run_.validCells += static_cast<int64_t>(step.counts & kCountMask);
      run_.landUseNulls += static_cast<int64_t>((step.counts >> kCountBits) & kCountMask);
      run_.permeabilityNulls += static_cast<int64_t>(step.counts >> (2 * kCountBits));
      if (mapped == count) break;
      run_ = switchBasin(totals_, run_, block.basin[mapped], validCells_);
    }
    cn.moveTo(at);
  }

  // With a storm: the cells of a block counted by their basin and entry; `inRun`: every cell is
  // of the run's basin or of none (whose entry, kNullOfNoBasin, is never reported).
  void countEntries(const uint32_t* entries, const int32_t* basins, size_t count, bool inRun);

  const EntrySlots& slots_;
  int64_t columns_;
  BasinTotals& totals_;
  const RunoffSink* runoff_;
  bool countsEntries_;
  size_t laneWidth_;
  int32_t countedBasin_ = kFailedClass;  // the basin (a class from 0) whose lanes are at hand
  uint64_t* countedLanes_ = nullptr;
  MapBasin mapRun_;    // cells of any basin, up to the first of another
  MapBasin mapInRun_;  // cells known to be of the run's basin or of none
  BasinRun run_;
  int64_t validCells_ = 0;
  PaddedBlock tail_;
};

/// What a way of the pass maps the cells into: the CN grid's body of `rows` x `columns` cells,
/// with the fields of `slots`, the dots of its rows, the basins' totals, and the count of the
/// valid cells mapped.
struct MappedGrid {
  const EntrySlots& slots;
  int32_t rows;
  int32_t columns;
  TextWriter& cnOut;
  TextWriter& console;
  BasinTotals& totals;
  const RunoffGridOut* runoff = nullptr;  ///< mapped in cell order only
  int64_t validCells = 0;
};

/// Maps the cells that `cells` reads in cell order on this thread, printing one dot per row.
template <CellSource Cells>
CellsRead mapInCellOrder(Cells& cells, MappedGrid& grid) {
  WriteCursor cn(grid.cnOut);
  std::optional<WriteCursor> runoffOut;
  std::optional<RunoffSink> runoff;
  if (grid.runoff)
    runoff.emplace(RunoffSink{runoffOut.emplace(grid.runoff->out), grid.runoff->fields});
  const auto rowStarts = [&] { grid.console.write("."); };
  if (grid.columns == 0) {  // rows without cells: a line end each
    for (int32_t row = 0; row < grid.rows; ++row) {
      rowStarts();
      cn.writeRaw("\r\n", 2);
      if (runoff) runoff->out.writeRaw("\r\n", 2);
    }
    return {};
  }
  CellMapper mapper(grid.slots, grid.columns, grid.totals, runoff ? &*runoff : nullptr);
  const CellsRead read = mapper.map(cells, 0, int64_t{grid.rows} * grid.columns, cn, rowStarts);
  grid.validCells += mapper.finish();
  return read;
}

}  // namespace vornel

#endif
