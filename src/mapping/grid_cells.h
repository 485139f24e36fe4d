#ifndef VORNEL_MAPPING_GRID_CELLS_H
#define VORNEL_MAPPING_GRID_CELLS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "mapping/class_test.h"
#include "textio/byte_source.h"

namespace vornel {

/// How one grid's cells are parsed ahead.
struct GridCellsPlan {
  int64_t cells = 0;               ///< the grid's cells: none is parsed after them
  ClassTest test;                  ///< each cell's class number as testedClass gives it
  size_t chunkBytes = 128 * 1024;  ///< the text of a chunk, more for a longer token
  size_t parsers = 1;
  size_t mappers = 1;  ///< the threads of the pass that take the cells
  /// A mapper that finds its cell not yet parsed looks again for a while before it blocks:
  /// where every thread of the pass has a processor of its own.
  bool spin = true;
};

/// The cells of one grid parsed ahead by threads of their own: the grid's text is cut into
/// chunks of whole tokens, which the threads take in turn, each parsing its chunk's class
/// numbers while the others take and parse theirs. The pass's mappers take the cells in cell
/// order, chunk after chunk, each its own stretches of cells; a chunk's memory is used again
/// once every mapper has left it.
///
/// No wait lasts for good (grid_cells.cpp) as long as each mapper keeps one rule: while it
/// waits for a cell of any grid, it has left, in every grid, the cells before the least cell it
/// will still take (leaveBefore), so that the mapper of the earliest cells is the last in every
/// grid at once.
class GridCells {
 public:
  GridCells() = default;
  /// The threads hold the grid's parts, which stay where they are.
  GridCells(GridCells&&) = delete;
  GridCells& operator=(GridCells&&) = delete;
  /// finish(), the source dropped.
  ~GridCells();

  /// Starts the plan's threads on the source's text from its read position, which parse from
  /// go() on until the plan's cells are parsed, a cell cannot be read, or the text ends. The
  /// source is the threads' from here on: the caller's holds no data, only the grid's name, for
  /// messages, until finish() gives it back. False, with the source as it was, when a thread
  /// cannot be started; threads finished before go() have read nothing.
  bool start(ByteSource& source, const GridCellsPlan& plan);
  /// Lets the threads read.
  void go();

  /// A run of parsed cells: the class numbers of `count` cells that follow one another.
  struct Run {
    const int32_t* classes = nullptr;
    size_t count = 0;
  };
  /// The cells parsed from `cell` on, waiting for the first of them: a run of at least one cell;
  /// none when the grid's cell `cell` cannot be read. The mapper (0 up to mappers - 1) leaves
  /// the cells before `cell`: its cells only ever move forward.
  Run cellsFrom(int64_t cell, size_t mapper = 0) {
    Held& held = held_[mapper];
    const int64_t offset = cell - held.chunkStart;
    if (offset >= 0 && offset < static_cast<int64_t>(held.count))
      return {held.classes + offset, held.count - static_cast<size_t>(offset)};
    return find(held, mapper, cell);
  }
  /// The mapper needs no cell before `cell`, with no wait: a mapper that goes on further ahead
  /// holds no chunk back, one that ends holds none.
  void leaveBefore(int64_t cell, size_t mapper);

  /// Stops the threads, and wakes every mapper that waits: from here on a mapper may find no
  /// cell where the grid has one.
  void cancel();
  /// Ends the threads: the source, positioned after the last chunk taken, once every thread has
  /// ended; none while one refills its window from a file, where a pipe may hold it for good: it
  /// is left to end with the process, keeping the source.
  [[nodiscard]] std::optional<ByteSource> finish();

  /// What the threads and the pass share (grid_cells.cpp).
  struct Shared;

 private:
  // The chunk that one mapper reads in, on a cache line of its own: each mapper's thread
  // writes its own.
  struct alignas(64) Held {
    int64_t chunkStart = 0;  // the chunk's first cell
    size_t count = 0;        // its cells; none yet
    const int32_t* classes = nullptr;
  };

  // Finds the chunk that holds `cell` for the mapper, waiting for it to be parsed; none when
  // the grid has no such cell.
  Run find(Held& held, size_t mapper, int64_t cell);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Held[]> held_;
};

}  // namespace vornel

#endif
