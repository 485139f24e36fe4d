#include "mapping/side_by_side_pass.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "mapping/grid_cells.h"
#include "mapping/spin_wait.h"
#include "model/cn_table.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

// The three grids parsed ahead by threads of their own, as one of their mappers sees them. A
// CellSource.
class CellsAhead {
 public:
  CellsAhead(GridCells (&grids)[3], size_t mapper) : grids_(grids), mapper_(mapper) {}
  // The cells from here on that all three grids have read, at most `most`; the first grid that
  // cannot read the next cell, in the order of a cell's reads.
  std::optional<Grid> next(size_t most, CellRun& run) {
    size_t count = most;
    const int32_t* classes[3];
    for (const Grid grid : {Grid::kLandUse, Grid::kPermeability, Grid::kBasin}) {
      const size_t index = indexOf(grid);
      const GridCells::Run cells = grids_[index].cellsFrom(cell_, mapper_);
      if (cells.count == 0) return grid;
      count = std::min(count, cells.count);
      classes[index] = cells.classes;
    }
    run = {classes[0], classes[1], classes[2], count};
    cell_ += static_cast<int64_t>(count);
    return {};
  }

  // Goes on from `cell`, never before the cells already taken, leaving those before it in every
  // grid at once, as GridCells's mappers must: a mapper that waits for one grid then holds back
  // no other grid's thread.
  void skipTo(int64_t cell) {
    cell_ = cell;
    for (GridCells& grid : grids_) grid.leaveBefore(cell, mapper_);
  }
  // The mapper takes no more cells.
  void leave() { skipTo(std::numeric_limits<int64_t>::max()); }

 private:
  GridCells (&grids_)[3];
  size_t mapper_;
  int64_t cell_ = 0;
};

// The text of a stretch of the CN grid, made in memory that holds all of it: each cell's field
// of at most `fieldRoom` bytes, a line end after each cell at most, and the room that the last
// block's copies of whole pieces reserve past the last field. A FieldSink.
class StretchText {
 public:
  StretchText(size_t stretchCells, size_t fieldRoom)
      : capacity_(stretchCells * (fieldRoom + 2) + kBlockCells * fieldRoom),
        data_(std::make_unique_for_overwrite<char[]>(capacity_)) {}
  char* reserve([[maybe_unused]] size_t size) {
    assert(size <= capacity_ - size_);
    return data_.get() + size_;
  }
  void moveTo(char* at) {
    size_ = static_cast<size_t>(at - data_.get());
    assert(size_ <= capacity_);
  }
  void writeRaw(const char* data, size_t size) {
    assert(size <= capacity_ - size_);
    std::memcpy(data_.get() + size_, data, size);
    size_ += size;
  }
  void clear() { size_ = 0; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  size_t capacity_;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// The pass with its cells mapped by several threads, the calling one among them, on the threads
// of the three grids parsed ahead: each maps a stretch of cells in turn into memory of its own,
// then waits for the stretch before it to be written and writes its own, with the rows' dots,
// up to the first stretch that stops. The mapper that made a stretch's text writes it: the
// text is then in its own processor's cache, for the write and for the next stretch.
class MappedStretches {
 public:
  MappedStretches(GridCells (&grids)[3], const MappedGrid& grid, const PassPlan& plan,
                  size_t mappers)
      : grids_(grids),
        slots_(grid.slots),
        cnOut_(grid.cnOut),
        console_(grid.console),
        cells_(int64_t{grid.rows} * grid.columns),
        columns_(grid.columns),
        stretchCells_(static_cast<int64_t>(plan.stretchCells)),
        stretches_((cells_ + stretchCells_ - 1) / stretchCells_),
        spin_(plan.spinWaits) {
    for (size_t index = 0; index < mappers; ++index)
      mappers_.push_back(std::make_unique<Mapper>(plan.stretchCells, slots_.fieldRoom(),
                                                  grid.totals.tableEntries()));
  }
  ~MappedStretches() { endMappers(); }
  MappedStretches(const MappedStretches&) = delete;
  MappedStretches& operator=(const MappedStretches&) = delete;

  // Starts the threads of every mapper but the first, before the grids' threads read: false,
  // with every thread ended, when one cannot start.
  bool start() {
    try {
      for (size_t index = 1; index < mappers_.size(); ++index)
        threads_.emplace_back(&MappedStretches::mapStretches, this, index);
    } catch (const std::system_error&) {
      endMappers();
      return false;
    }
    return true;
  }

  // Maps the first mapper's stretches, waits for the others', and adds up their totals.
  CellsRead run(BasinTotals& totals, int64_t& validCells) {
    mapStretches(0);
    {
      std::unique_lock lock(mutex_);
      turnPassed_.wait(lock, [&] { return written_ == stretches_ || ended_; });
    }
    endMappers();
    for (const auto& mapper : mappers_) {
      totals.add(mapper->totals);
      validCells += mapper->validCells;
    }
    return read_;
  }

 private:
  struct Mapper {
    Mapper(size_t stretchCells, size_t fieldRoom, size_t tableEntries)
        : text(stretchCells, fieldRoom), totals(tableEntries) {}
    StretchText text;
    BasinTotals totals;
    int64_t validCells = 0;
  };

  // A mapper: the stretches `index`, index + mappers, ... up to the first that stops.
  void mapStretches(size_t index) {
    Mapper& mapper = *mappers_[index];
    CellMapper cells(slots_, columns_, mapper.totals);
    CellsAhead ahead(grids_, index);
    const auto mappers = static_cast<int64_t>(mappers_.size());
    for (int64_t stretch = static_cast<int64_t>(index); stretch < stretches_; stretch += mappers) {
      const int64_t first = stretch * stretchCells_;
      mapper.text.clear();
      ahead.skipTo(first);
      const CellsRead read =
          cells.map(ahead, first, std::min(first + stretchCells_, cells_), mapper.text, [] {});
      if (!writeInTurn(stretch, mapper.text, read) || read.stopped()) break;
    }
    mapper.validCells = cells.finish();
    ahead.leave();
  }

  // Writes a stretch once those before it are, with a dot for each row that starts in it; false
  // when the pass has ended first.
  bool writeInTurn(int64_t stretch, const StretchText& text, const CellsRead& read) {
    {
      std::unique_lock lock(mutex_);
      const auto turnCame = [&] { return written_ == stretch || ended_; };
      if (!turnCame()) {
        if (spin_) {
          lock.unlock();
          spinUntil(turnCame);
          lock.lock();
        }
        turnPassed_.wait(lock, turnCame);
      }
      if (ended_) return false;
    }
    cnOut_.writeThrough(text.data(), text.size());
    const int64_t first = stretch * stretchCells_;
    // A row's dot comes before its first cell is read, so the row of a stop has its dot.
    const int64_t last = read.stopped() ? int64_t{read.row - 1} * columns_ + read.column
                                        : std::min(first + stretchCells_, cells_);
    console_.write(std::string(static_cast<size_t>(rowsStarted(last) - rowsStarted(first)), '.'));
    {
      std::lock_guard lock(mutex_);
      if (read.stopped()) {
        read_ = read;
        ended_ = true;
      } else {
        written_ = stretch + 1;
      }
    }
    turnPassed_.notify_all();
    return true;
  }

  // The rows whose first cell comes before `cell`.
  int64_t rowsStarted(int64_t cell) const { return (cell + columns_ - 1) / columns_; }

  // Ends the mappers, which may wait for their turn or for cells that a grid has not read and
  // never will.
  void endMappers() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    turnPassed_.notify_all();
    for (GridCells& grid : grids_) grid.cancel();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  GridCells (&grids_)[3];
  const EntrySlots& slots_;
  TextWriter& cnOut_;
  TextWriter& console_;
  int64_t cells_, columns_, stretchCells_, stretches_;
  bool spin_;
  std::vector<std::unique_ptr<Mapper>> mappers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable turnPassed_;
  // Written with the mutex held; a mapper that spins for its turn looks at them without it.
  std::atomic<int64_t> written_ = 0;  // the stretches written
  std::atomic<bool> ended_ = false;   // a stretch stopped, or the pass ends
  CellsRead read_;                    // the stretch that stopped
};

// Ends the grids' threads, and gives back each source that its threads no longer hold.
void finishGridCells(GridCells (&gridCells)[3], GridSources grids) {
  for (size_t index = 0; index < std::size(gridCells); ++index)
    if (std::optional<ByteSource> source = gridCells[index].finish())
      grids[index] = std::move(*source);
}

// Starts the three grids' threads, each with `mappers` mappers, which read only once all three
// have started; false, with every source as it was, when one cannot start.
bool startGridCells(GridSources grids, int64_t cells, const ClassTests& tests, const PassPlan& plan,
                    size_t mappers, GridCells (&gridCells)[3]) {
  for (const Grid grid : {Grid::kLandUse, Grid::kPermeability, Grid::kBasin}) {
    const size_t index = indexOf(grid);
    const GridCellsPlan gridPlan{.cells = cells,
                                 .test = tests[index],
                                 .chunkBytes = plan.chunkBytes,
                                 .parsers = plan.parsers[index],
                                 .mappers = mappers,
                                 .spin = plan.spinWaits};
    if (gridCells[index].start(grids[index], gridPlan)) continue;
    finishGridCells(gridCells, grids);
    return false;
  }
  return true;
}

// The pass on the grids' threads, which have started: mapped by `mappers` threads, or by this
// one. None, with the grids' threads ended and their sources unread, when the mappers' threads
// cannot start.
std::optional<CellsRead> mapOnGridThreads(GridCells (&gridCells)[3], GridSources grids,
                                          const PassPlan& plan, size_t mappers, MappedGrid& grid) {
  std::optional<MappedStretches> mapped;
  if (mappers > 1) {
    mapped.emplace(gridCells, grid, plan, mappers);
    if (!mapped->start()) {
      finishGridCells(gridCells, grids);
      return {};
    }
  }
  for (GridCells& cells : gridCells) cells.go();
  // Mappers side by side write their own text.
  const bool threadWrites = !mapped && grid.cnOut.writeOnThread();
  const bool runoffThreadWrites = grid.runoff && grid.runoff->out.writeOnThread();
  CellsRead read;
  if (mapped) {
    read = mapped->run(grid.totals, grid.validCells);
  } else {
    CellsAhead ahead(gridCells, 0);
    read = mapInCellOrder(ahead, grid);
  }
  finishGridCells(gridCells, grids);
  if (threadWrites) grid.cnOut.endWriteThread();
  if (runoffThreadWrites) grid.runoff->out.endWriteThread();
  return read;
}

}  // namespace

// Each value a finite multiple of 2^-s, and cells times the largest value's size below 2^52
// times 2^-s.
bool sumsAreExactInAnyOrder(const CnTable& table, int64_t cells) {
  int scale = 0;  // s
  float largest = 0;
  for (const float value : table.values) {
    if (!std::isfinite(value)) return false;
    if (value == 0) continue;
    int exponent = 0;
    const float fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
    const auto significand = static_cast<uint32_t>(std::fabs(std::ldexp(fraction, 24)));
    const int lowestBit = exponent - 24 + std::countr_zero(significand);
    scale = std::max(scale, -lowestBit);
    largest = std::max(largest, std::fabs(value));
  }
  return std::ldexp(static_cast<double>(cells) * largest, scale) < 0x1p52;
}

std::optional<CellsRead> mapSideBySide(GridSources grids, const ClassTests& tests,
                                       const PassPlan& plan, size_t mappers, MappedGrid& grid) {
  GridCells gridCells[3];
  if (!startGridCells(grids, int64_t{grid.rows} * grid.columns, tests, plan, mappers, gridCells))
    return {};
  return mapOnGridThreads(gridCells, grids, plan, mappers, grid);
}

}  // namespace vornel
