#include "mapping/grid_cells.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "mapping/cell_read.h"
#include "textio/byte_source.h"

namespace vornel {

// What the thread and the pass share. The thread writes the cells [published, ...) of the ring,
// never one that a reader has not released; the readers read [released, published). Each side
// wakes the other only once what it waits for holds: a wake costs as much as thousands of cells.
struct GridCells::Shared {
  ByteSource source;
  int64_t cells = 0;
  ClassTest test;
  size_t blockCells = 0;
  size_t capacity = 0;
  std::unique_ptr<int32_t[]> ring;

  std::mutex mutex;
  std::condition_variable roomMade, cellsShown;
  int64_t published = 0;  // cells the pass may take
  int64_t released = 0;   // cells the thread may overwrite: the least that a reader released
  std::vector<int64_t> releasedBy;  // by each reader
  bool going = false;               // the thread may read: every grid's thread has started
  bool ended = false;   // no more cells: all read, a cell that cannot be read, or cancelled
  bool inRead = false;  // the thread is refilling its window from a file, where a pipe may
                        // hold it up
  bool cancelled = false;
  static constexpr int64_t kNotWaiting = -1;
  int64_t threadWaitsFor = kNotWaiting;  // the released count that the thread waits for
  int readersWaiting = 0;
};

namespace {

using Shared = GridCells::Shared;

// Called with the mutex held; the caller wakes the pass, after unlocking, when this says so.
bool publish(Shared& shared, int64_t cell) {
  shared.published = cell;
  return shared.readersWaiting > 0;
}

// The thread is roomMade's only waiter; the readers may all wait for cellsShown.
void wakeIf(bool wake, std::condition_variable& waiters) {
  if (wake) waiters.notify_all();
}

// Publishes the cells read, and waits until the block from `cell` on may be written; false when
// the pass has cancelled the thread. A thread that finds the ring full waits until half of it
// is free, so that it is woken once per half a ring, not once per block.
bool waitForRoom(Shared& shared, int64_t cell) {
  std::unique_lock lock(shared.mutex);
  const bool wake = publish(shared, cell);
  const auto blockCells = static_cast<int64_t>(shared.blockCells);
  const auto capacity = static_cast<int64_t>(shared.capacity);
  if (shared.released < cell + blockCells - capacity) {
    shared.threadWaitsFor = cell + std::max(blockCells, capacity / 2) - capacity;
    lock.unlock();
    wakeIf(wake, shared.cellsShown);
    lock.lock();
    shared.roomMade.wait(
        lock, [&] { return shared.cancelled || shared.released >= shared.threadWaitsFor; });
    shared.threadWaitsFor = Shared::kNotWaiting;
    return !shared.cancelled;
  }
  const bool cancelled = shared.cancelled;
  lock.unlock();
  wakeIf(wake, shared.cellsShown);
  return !cancelled;
}

// Before a refill, which may wait on the file: every cell read so far goes to the pass, which
// may need them all to reach its stop. False when the pass has cancelled the thread.
bool beginRefill(Shared& shared, int64_t cell) {
  std::unique_lock lock(shared.mutex);
  if (shared.cancelled) return false;
  const bool wake = publish(shared, cell);
  // A text in memory never holds the thread up, and the caller's text may go once the pass
  // has ended: the pass waits for a thread that refills from one.
  shared.inRead = shared.source.readsFile();
  lock.unlock();
  wakeIf(wake, shared.cellsShown);
  return true;
}

void endRefill(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  shared.inRead = false;
}

// Reads the grid's cells into the ring, a window at a time, with the same cell read as the pass
// in turn; the count read before the end, a cell that cannot be read, or the pass's cancel. The
// source is left just after the last cell read.
int64_t parseCells(Shared& shared) {
  GridBody body = bodyOf(shared.source);
  int32_t* const ring = shared.ring.get();
  const size_t mask = shared.capacity - 1;
  const ClassTest test = shared.test;
  const auto blockCells = static_cast<int64_t>(shared.blockCells);
  int64_t cell = 0;
  const auto refillHandingOver = [&](ByteSource& source, const char* usedUpTo, int32_t number,
                                     size_t cellsOfBlockRead) {
    if (!beginRefill(shared, cell + static_cast<int64_t>(cellsOfBlockRead))) {
      source.takeTo(usedUpTo);
      return LaterRead{usedUpTo, usedUpTo, number, false};
    }
    const LaterRead later = readInNextWindow(source, usedUpTo, number);
    endRefill(shared);
    return later;
  };
  const auto endRead = [&](int64_t cellsRead) {
    shared.source.takeTo(body.at);
    return cellsRead;
  };
  while (cell < shared.cells) {
    if (!waitForRoom(shared, cell)) return endRead(cell);
    // A block never wraps around the ring, whose size is a whole number of blocks.
    const auto count = static_cast<size_t>(std::min(blockCells, shared.cells - cell));
    const size_t read = readTestedClasses(body, ring + (static_cast<size_t>(cell) & mask), count,
                                          test, refillHandingOver);
    cell += static_cast<int64_t>(read);
    if (read < count) return endRead(cell);
  }
  return endRead(shared.cells);
}

// Waits until the pass lets the thread read; false when it cancels the thread first.
bool waitToGo(Shared& shared) {
  std::unique_lock lock(shared.mutex);
  shared.roomMade.wait(lock, [&] { return shared.going || shared.cancelled; });
  return !shared.cancelled;
}

void parseAhead(const std::shared_ptr<Shared>& shared) {
  const int64_t read = waitToGo(*shared) ? parseCells(*shared) : 0;
  std::unique_lock lock(shared->mutex);
  const bool wake = publish(*shared, read);
  shared->ended = true;
  lock.unlock();
  wakeIf(wake, shared->cellsShown);
}

}  // namespace

GridCells::~GridCells() { finish(); }

bool GridCells::start(ByteSource& source, int64_t cells, const ClassTest& test, size_t blockCells,
                      size_t blocks, size_t readers) {
  auto shared = std::make_shared<Shared>();
  shared->cells = cells;
  shared->test = test;
  shared->blockCells = std::bit_ceil(std::max<size_t>(blockCells, 1));
  shared->capacity = shared->blockCells * std::bit_ceil(std::max<size_t>(blocks, 1));
  shared->ring = std::make_unique_for_overwrite<int32_t[]>(shared->capacity);
  shared->releasedBy.assign(std::max<size_t>(readers, 1), 0);
  shared->source = std::move(source);
  try {
    std::thread(parseAhead, shared).detach();
  } catch (const std::system_error&) {
    source = std::move(shared->source);
    return false;
  }
  source_ = &source;
  ring_ = shared->ring.get();
  ringMask_ = shared->capacity - 1;
  blockCells_ = shared->blockCells;
  readers_ = std::make_unique<Reader[]>(shared->releasedBy.size());
  shared_ = std::move(shared);
  return true;
}

void GridCells::go() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->going = true;
  }
  shared_->roomMade.notify_one();
}

size_t GridCells::availableFrom(int64_t cell, size_t index) {
  Reader& reader = readers_[index];
  if (cell >= reader.known) {
    std::unique_lock lock(shared_->mutex);
    const bool wake = giveBack(reader, index, cell);
    ++shared_->readersWaiting;
    lock.unlock();
    wakeIf(wake, shared_->roomMade);
    lock.lock();
    shared_->cellsShown.wait(
        lock, [&] { return shared_->published > cell || shared_->ended || shared_->cancelled; });
    --shared_->readersWaiting;
    reader.known = shared_->published;
    if (reader.known <= cell) return 0;  // the thread ended before it, or was cancelled
  } else if (cell - reader.released >= static_cast<int64_t>(blockCells_)) {
    // Whole blocks only: one lock per block.
    std::unique_lock lock(shared_->mutex);
    const bool wake = giveBack(reader, index, cell);
    lock.unlock();
    wakeIf(wake, shared_->roomMade);
  }
  const size_t inRing = ringMask_ + 1 - (static_cast<size_t>(cell) & ringMask_);
  return std::min(static_cast<size_t>(reader.known - cell), inRing);
}

void GridCells::leaveBefore(int64_t cell, size_t index) {
  std::unique_lock lock(shared_->mutex);
  const bool wake = giveBack(readers_[index], index, cell);
  lock.unlock();
  wakeIf(wake, shared_->roomMade);
}

// Called with the mutex held: the reader has left the cells before `cell`, which may be
// overwritten once every reader has. True when the thread waits for them.
bool GridCells::giveBack(Reader& reader, size_t index, int64_t cell) {
  reader.released = shared_->releasedBy[index] = cell;
  shared_->released = *std::min_element(shared_->releasedBy.begin(), shared_->releasedBy.end());
  return shared_->threadWaitsFor != Shared::kNotWaiting &&
         shared_->released >= shared_->threadWaitsFor;
}

void GridCells::cancel() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->cancelled = true;
  shared_->roomMade.notify_one();
  shared_->cellsShown.notify_all();
}

void GridCells::finish() {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->cancelled = true;
  shared_->roomMade.notify_one();
  ++shared_->readersWaiting;
  shared_->cellsShown.wait(lock, [&] { return shared_->ended || shared_->inRead; });
  // A moved-from source may only be assigned: one left with its thread becomes a source of no
  // data.
  *source_ = shared_->ended ? std::move(shared_->source) : ByteSource();
  lock.unlock();
  shared_.reset();
}

}  // namespace vornel
