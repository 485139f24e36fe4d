#include "mapping/grid_cells.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vornel {

// What the thread and the pass share. The thread writes the cells [published, ...) of the ring,
// never one the pass has not released; the pass reads [released, published).
struct GridCells::Shared {
  TextReader reader;
  int64_t cells = 0;
  size_t blockCells = 0;
  size_t capacity = 0;
  std::unique_ptr<int32_t[]> ring;

  std::mutex mutex;
  std::condition_variable changed;
  int64_t published = 0;  // cells the pass may take
  int64_t released = 0;   // cells the thread may overwrite
  bool ended = false;     // no more cells: all read, a cell that cannot be read, or cancelled
  bool inRead = false;    // the thread is reading the file, where a pipe may hold it up
  bool cancelled = false;
  bool passWaits = false, threadWaits = false;
};

namespace {

using Shared = GridCells::Shared;

void publish(Shared& shared, int64_t cell) {
  shared.published = cell;
  if (shared.passWaits) shared.changed.notify_all();
}

// Publishes the cells read, and waits until the block from `cell` on may be written; false when
// the pass has cancelled the thread.
bool waitForRoom(Shared& shared, int64_t cell) {
  std::unique_lock lock(shared.mutex);
  publish(shared, cell);
  const int64_t needed =
      cell + static_cast<int64_t>(shared.blockCells) - static_cast<int64_t>(shared.capacity);
  shared.threadWaits = true;
  shared.changed.wait(lock, [&] { return shared.cancelled || shared.released >= needed; });
  shared.threadWaits = false;
  return !shared.cancelled;
}

// Before a read that may wait on the file: every cell read so far goes to the pass, which may
// need them all to reach its stop. False when the pass has cancelled the thread.
bool beginFileRead(Shared& shared, int64_t cell) {
  std::lock_guard lock(shared.mutex);
  if (shared.cancelled) return false;
  publish(shared, cell);
  shared.inRead = true;
  return true;
}

void endFileRead(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  shared.inRead = false;
  if (shared.passWaits) shared.changed.notify_all();
}

// Reads the grid's cells into the ring; the count read before the end, a cell that cannot be
// read, or the pass's cancel.
int64_t parseCells(Shared& shared) {
  WholeTokenCursor cursor(shared.reader);
  int32_t* const ring = shared.ring.get();
  const size_t mask = shared.capacity - 1;
  const auto blockCells = static_cast<int64_t>(shared.blockCells);
  for (int64_t cell = 0; cell < shared.cells; ++cell) {
    if (cell % blockCells == 0 && !waitForRoom(shared, cell)) return cell;
    const bool mayWait = !cursor.nextTokenInWindow();
    if (mayWait && !beginFileRead(shared, cell)) return cell;
    int32_t number = 0;
    const bool read = readCellClass(cursor, number);
    if (mayWait) endFileRead(shared);
    if (!read) return cell;
    ring[static_cast<size_t>(cell) & mask] = number;
  }
  return shared.cells;
}

void parseAhead(const std::shared_ptr<Shared>& shared) {
  const int64_t read = parseCells(*shared);  // the cursor has given the reader its position back
  std::lock_guard lock(shared->mutex);
  shared->published = read;
  shared->ended = true;
  shared->changed.notify_all();
}

}  // namespace

GridCells::~GridCells() { finish(); }

bool GridCells::start(TextReader& reader, int64_t cells, size_t blockCells, size_t blocks) {
  auto shared = std::make_shared<Shared>();
  shared->cells = cells;
  shared->blockCells = std::bit_ceil(std::max<size_t>(blockCells, 1));
  shared->capacity = shared->blockCells * std::bit_ceil(std::max<size_t>(blocks, 1));
  shared->ring = std::make_unique_for_overwrite<int32_t[]>(shared->capacity);
  shared->reader = std::move(reader);
  try {
    std::thread(parseAhead, shared).detach();
  } catch (const std::system_error&) {
    reader = std::move(shared->reader);
    return false;
  }
  reader_ = &reader;
  ring_ = shared->ring.get();
  ringMask_ = shared->capacity - 1;
  blockCells_ = shared->blockCells;
  known_ = released_ = 0;
  shared_ = std::move(shared);
  return true;
}

size_t GridCells::availableFrom(int64_t cell) {
  release(cell);
  if (cell == known_) {
    std::unique_lock lock(shared_->mutex);
    shared_->released = released_ = cell;
    if (shared_->threadWaits) shared_->changed.notify_all();
    shared_->passWaits = true;
    shared_->changed.wait(lock, [&] { return shared_->published > cell || shared_->ended; });
    shared_->passWaits = false;
    known_ = shared_->published;
  }
  const size_t inRing = ringMask_ + 1 - (static_cast<size_t>(cell) & ringMask_);
  return std::min(static_cast<size_t>(known_ - cell), inRing);
}

// Gives the thread back whole blocks only: one lock per block.
void GridCells::release(int64_t cell) {
  if (cell - released_ < static_cast<int64_t>(blockCells_)) return;
  std::lock_guard lock(shared_->mutex);
  shared_->released = released_ = cell;
  if (shared_->threadWaits) shared_->changed.notify_all();
}

void GridCells::finish() {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->cancelled = true;
  shared_->changed.notify_all();
  shared_->passWaits = true;
  shared_->changed.wait(lock, [&] { return shared_->ended || shared_->inRead; });
  shared_->passWaits = false;
  if (shared_->ended) *reader_ = std::move(shared_->reader);
  lock.unlock();
  shared_.reset();
}

}  // namespace vornel
