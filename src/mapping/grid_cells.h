#ifndef VORNEL_MAPPING_GRID_CELLS_H
#define VORNEL_MAPPING_GRID_CELLS_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mapping/cell_read.h"

namespace vornel {

/// The cells of one grid parsed ahead on a thread of its own: the thread reads the grid's class
/// numbers, each as testedClass gives it, into a ring of `blocks` blocks of `blockCells` cells
/// (each count rounded up to a power of two), and the pass takes them in cell order: one reader,
/// or several that each take their own stretches of cells, the thread overwriting a cell once
/// every reader has left it. The grid's source is the thread's while it runs, and comes back
/// when it ends.
class GridCells {
 public:
  GridCells() = default;
  GridCells(GridCells&&) = default;
  GridCells& operator=(GridCells&&) = default;
  /// finish().
  ~GridCells();

  /// Starts the thread on the next `cells` cells of the source, which it reads from go() on;
  /// false, with the source as it was, when no thread can be started. A thread finished before
  /// go() has read nothing.
  bool start(ByteSource& source, int64_t cells, const ClassTest& test, size_t blockCells,
             size_t blocks, size_t readers = 1);
  /// Lets the thread read.
  void go();
  /// The cells parsed from `cell` on, waiting for the first of them: a run in the ring, of at
  /// least one cell; none when the grid's cell `cell` cannot be read. Each call may let the
  /// thread reuse the cells before `cell`, as far as this reader (0 up to readers - 1) goes;
  /// a reader's cells only ever move forward.
  size_t availableFrom(int64_t cell, size_t reader = 0);
  /// The reader needs no cell before `cell`, which the thread no longer waits for it to leave:
  /// a reader that goes on further ahead lets the thread read on at once, one that ends lets
  /// it go on to the end.
  void leaveBefore(int64_t cell, size_t reader);
  /// The class number of a cell that availableFrom has shown, and those after it in its run.
  const int32_t* at(int64_t cell) const { return ring_ + (static_cast<size_t>(cell) & ringMask_); }
  /// Stops the thread, and wakes every reader that waits: from here on a reader may find no
  /// cell where the grid has one.
  void cancel();
  /// Ends the thread and gives the source back, positioned after the last cell the thread read.
  /// A thread that is refilling its window from a file may wait on a pipe for good: it is left to
  /// end with the process, keeping the source, which then stays closed and unnamed here.
  void finish();

  /// What the thread and the pass share (grid_cells.cpp).
  struct Shared;

 private:
  // What one reader has seen and given back, on a cache line of its own: each reader's thread
  // writes its own.
  struct alignas(64) Reader {
    int64_t known = 0;     // cells published by the thread, as last seen
    int64_t released = 0;  // cells given back to the thread
  };

  bool giveBack(Reader& reader, size_t index, int64_t cell);

  std::shared_ptr<Shared> shared_;
  ByteSource* source_ = nullptr;  // where the source goes back to
  const int32_t* ring_ = nullptr;
  size_t ringMask_ = 0;
  size_t blockCells_ = 0;
  std::unique_ptr<Reader[]> readers_;
};

}  // namespace vornel

#endif
