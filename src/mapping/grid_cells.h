#ifndef VORNEL_MAPPING_GRID_CELLS_H
#define VORNEL_MAPPING_GRID_CELLS_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mapping/cell_read.h"

namespace vornel {

/// The cells of one grid parsed ahead by threads of their own: the grid's text is cut into
/// chunks of whole tokens, which the threads take in turn, each parsing its chunk's class
/// numbers (as testedClass gives them) while the others take and parse theirs. The pass takes
/// the cells in cell order, chunk after chunk: one reader, or several that each take their own
/// stretches of cells; a chunk's memory is used again once every reader has left it. The grid's
/// source is the threads' while they run, and comes back when they end; meanwhile the caller's
/// has no data, only the grid's name.
class GridCells {
 public:
  GridCells() = default;
  GridCells(GridCells&&) = default;
  GridCells& operator=(GridCells&&) = default;
  /// finish().
  ~GridCells();

  /// Starts `parsers` threads on the source's text from its read position, in chunks of at
  /// most `chunkBytes` bytes (more for a longer token), which they parse from go() on until
  /// `cells` cells are parsed, a cell cannot be read, or the text ends. False, with the source
  /// as it was, when a thread cannot be started; threads finished before go() have read
  /// nothing.
  bool start(ByteSource& source, int64_t cells, const ClassTest& test, size_t chunkBytes,
             size_t parsers = 1, size_t readers = 1);
  /// Lets the threads read.
  void go();

  /// A run of parsed cells: the class numbers of `count` cells that follow one another.
  struct Run {
    const int32_t* classes = nullptr;
    size_t count = 0;
  };
  /// The cells parsed from `cell` on, waiting for the first of them: a run of at least one cell;
  /// none when the grid's cell `cell` cannot be read. The reader (0 up to readers - 1) leaves
  /// the cells before `cell`: its cells only ever move forward.
  Run cellsFrom(int64_t cell, size_t reader = 0) {
    Reader& held = readers_[reader];
    const int64_t offset = cell - held.chunkStart;
    if (offset >= 0 && offset < static_cast<int64_t>(held.count))
      return {held.classes + offset, held.count - static_cast<size_t>(offset)};
    return find(held, reader, cell);
  }
  /// The reader needs no cell before `cell`, with no wait: a reader that goes on further ahead
  /// holds no chunk back, one that ends holds none.
  void leaveBefore(int64_t cell, size_t reader);

  /// Stops the threads, and wakes every reader that waits: from here on a reader may find no
  /// cell where the grid has one.
  void cancel();
  /// Ends the threads and gives the source back, positioned after the last chunk taken. A
  /// thread that is refilling its window from a file may wait on a pipe for good: it is left
  /// to end with the process, keeping the source, which then has no data here but its name.
  void finish();

  /// What the threads and the pass share (grid_cells.cpp).
  struct Shared;

 private:
  // The chunk that one reader reads in, on a cache line of its own: each reader's thread
  // writes its own.
  struct alignas(64) Reader {
    int64_t chunkStart = 0;  // the chunk's first cell
    size_t count = 0;        // its cells; none yet
    const int32_t* classes = nullptr;
  };

  // Finds the chunk that holds `cell` for the reader, waiting for it to be parsed; none when
  // the grid has no such cell.
  Run find(Reader& reader, size_t index, int64_t cell);

  std::shared_ptr<Shared> shared_;
  ByteSource* source_ = nullptr;  // where the source goes back to
  std::unique_ptr<Reader[]> readers_;
};

}  // namespace vornel

#endif
