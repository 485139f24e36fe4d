#ifndef VORNEL_MAPPING_GRID_CELLS_H
#define VORNEL_MAPPING_GRID_CELLS_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mapping/cell_read.h"

namespace vornel {

/// The cells of one grid parsed ahead on a thread of its own: the thread reads the grid's class
/// numbers, each as testedClass gives it, into a ring of `blocks` blocks of `blockCells` cells
/// (each count rounded up to a power of two), and the pass takes them in cell order. The grid's
/// source is the thread's while it runs, and comes back when it ends.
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
             size_t blocks);
  /// Lets the thread read.
  void go();
  /// The cells parsed from `cell` on, waiting for the first of them: a run in the ring, of at
  /// least one cell; none when the grid's cell `cell` cannot be read. Each call may let the
  /// thread reuse the cells before `cell`.
  size_t availableFrom(int64_t cell);
  /// The class number of a cell that availableFrom has shown, and those after it in its run.
  const int32_t* at(int64_t cell) const { return ring_ + (static_cast<size_t>(cell) & ringMask_); }
  /// Ends the thread and gives the source back, positioned after the last cell the thread read.
  /// A thread that is refilling its window from a file may wait on a pipe for good: it is left to
  /// end with the process, keeping the source, which then stays closed and unnamed here.
  void finish();

  /// What the thread and the pass share (grid_cells.cpp).
  struct Shared;

 private:
  bool giveBack(int64_t cell);

  std::shared_ptr<Shared> shared_;
  ByteSource* source_ = nullptr;  // where the source goes back to
  const int32_t* ring_ = nullptr;
  size_t ringMask_ = 0;
  int64_t known_ = 0;     // cells published by the thread, as last seen
  int64_t released_ = 0;  // cells given back to the thread
  size_t blockCells_ = 0;
};

}  // namespace vornel

#endif
