#include "mapping/cell_pass.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "mapping/cell_read.h"
#include "mapping/grid_cells.h"
#include "mapping/spin_wait.h"
#include "model/cn_table.h"
#include "platform/processors.h"
#include "textio/number_text.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

// The sources of the three input grids, by Grid.
using GridSources = std::span<ByteSource, std::size(kInputGrids)>;

// The cells of a block, whose table entries are found at once: a fixed count, a multiple of any
// vector width, so that the compiler makes one vector loop of it.
constexpr size_t kBlockCells = 64;

// What a cell adds to the counts of its basin's run: its valid cells, its null cells by the
// land-use grid and by the permeability grid, packed in one register, kCountBits apiece. A block
// of cells never carries one count into the next.
constexpr int kCountBits = 21;
static_assert(kBlockCells < (size_t{1} << kCountBits));
constexpr uint64_t kValidCell = 1;
constexpr uint64_t kLandUseNull = uint64_t{1} << kCountBits;
constexpr uint64_t kPermeabilityNull = uint64_t{1} << (2 * kCountBits);
constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;

// The entries of the pass: the null cells of no basin, of a basin by the land-use grid and by
// the permeability grid, then each CN table entry in order.
enum : size_t { kNullOfNoBasin, kNullByLandUse, kNullByPermeability, kFirstTableEntry };

// Every field of the CN grid is copied in pieces of this size: one piece holds the field of any
// CN value below 10^14, so a usual table's copy is one fixed-size store.
constexpr size_t kFieldPiece = 16;

// What the pass finds at an entry's slot: what it adds to the run, then its number field.
struct SlotHead {
  uint64_t counts;  // kValidCell, kLandUseNull, kPermeabilityNull, or 0
  float addend;     // the CN value; 0 for a null cell, which leaves a sum begun at +0 as it was
  uint32_t fieldSize;
};

// Each entry's slot, all of one size, a power of two: a cell's entry gives its slot's place with
// one shift, and a slot holds all that the cell needs. The fields are formatted once, so that the
// pass only copies bytes.
class EntrySlots {
 public:
  EntrySlots(const CnTable& table, double noData) {
    std::vector<std::string> fields(kFirstTableEntry, nullCellField(noData));
    char field[kNumberTextCapacity];
    for (float value : table.values) {
      fields.emplace_back(field, formatNumberField(value, field));
      anyNaN_ = anyNaN_ || std::isnan(value);
    }
    // The land-use class goes to the pass as the start of its row of the table, in 31 bits: a
    // table of more entries would hold 8 GiB of values.
    if (fields.size() > size_t{std::numeric_limits<int32_t>::max()})
      throw std::length_error("a CN table of more than 2^31 - 4 entries");
    size_t longest = 0;
    for (const std::string& text : fields) longest = std::max(longest, text.size());
    fieldRoom_ = (longest + kFieldPiece - 1) / kFieldPiece * kFieldPiece;
    strideShift_ = static_cast<unsigned>(std::bit_width(sizeof(SlotHead) + fieldRoom_ - 1));
    const size_t stride = size_t{1} << strideShift_;
    slots_.assign(fields.size() * stride, ' ');
    const uint64_t nullCounts[] = {0, kLandUseNull, kPermeabilityNull};
    for (size_t entry = 0; entry < fields.size(); ++entry) {
      const bool null = entry < kFirstTableEntry;
      const SlotHead head{null ? nullCounts[entry] : kValidCell,
                          null ? 0.0f : table.values[entry - kFirstTableEntry],
                          static_cast<uint32_t>(fields[entry].size())};
      char* const slot = slots_.data() + entry * stride;
      std::memcpy(slot, &head, sizeof head);
      fields[entry].copy(slot + sizeof head, fields[entry].size());
    }
  }

  const char* slots() const { return slots_.data(); }
  bool anyNaN() const { return anyNaN_; }
  // Slots lie 2^strideShift bytes apart.
  unsigned strideShift() const { return strideShift_; }
  // The most bytes that the copy of one field stores: the longest field in whole pieces.
  size_t fieldRoom() const { return fieldRoom_; }

 private:
  std::string slots_;
  size_t fieldRoom_ = 0;
  unsigned strideShift_ = 0;
  bool anyNaN_ = false;  // a CN value of the table is a NaN
};

// The class number that a no-data value equals, when the ranges could let it through; else 0.
int32_t noDataClass(double noData) {
  const bool canEqualAClass =
      noData >= 1 && noData <= std::numeric_limits<int32_t>::max() && noData == std::trunc(noData);
  return canEqualAClass ? static_cast<int32_t>(noData) : 0;
}

// The class numbers of `count` cells that follow one another in a row, each as its grid's test
// gives it (testedClass).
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

// The classes of fewer cells than a block, copied into a whole block of their own; the cells
// after them, which findEntries reads and the pass leaves, of no class.
struct PaddedBlock {
  int32_t landUse[kBlockCells];
  int32_t permeability[kBlockCells];
  int32_t basin[kBlockCells];
};

CellRun padded(const CellRun& cells, size_t count, PaddedBlock& block) {
  const auto pad = [count](const int32_t* classes, int32_t* into) {
    std::fill(std::copy_n(classes, count, into), into + kBlockCells, kFailedClass);
    return into;
  };
  return {pad(cells.landUse, block.landUse), pad(cells.permeability, block.permeability),
          pad(cells.basin, block.basin), count};
}

// The totals of the cells mapped since the pass last met a basin other than the one before:
// the cells of that basin, and those of no basin between them.
struct BasinRun {
  int32_t basin = kFailedClass;  // the basin's class from 0 (its number less one); none yet
  double sum = 0;                // the basin's sum, carried on from its totals
  int64_t count = 0;             // its valid cells in the run
  int64_t landUseNulls = 0;
  int64_t permeabilityNulls = 0;
};

// The entries of a block of cells in a row, from the classes of their three grids (the land
// use's the start of its row of the table), in 32 bits, which a vector register holds four of;
// true when every cell is of the basin `runBasin` or of none, as most blocks are: basins are
// areas, and a row crosses few of their borders. Nothing branches: which cells are null follows
// no pattern.
bool findEntries(const int32_t* __restrict landUse, const int32_t* __restrict permeability,
                 const int32_t* __restrict basin, int32_t runBasin, uint32_t* __restrict entries) {
  uint32_t breaks = 0;
  for (size_t cell = 0; cell < kBlockCells; ++cell) {
    const int32_t landUseClass = landUse[cell], permeabilityClass = permeability[cell],
                  basinClass = basin[cell];
    // All ones for a null cell, whose entry is that of its cause: the first grid that fails.
    const auto nullMask =
        static_cast<uint32_t>((landUseClass | permeabilityClass | basinClass) >> 31);
    const uint32_t inBasin = basinClass >= 0, landUsePasses = landUseClass >= 0;
    const uint32_t cause = inBasin + (inBasin & landUsePasses);
    const uint32_t tableEntry = uint32_t{kFirstTableEntry} + static_cast<uint32_t>(landUseClass) +
                                static_cast<uint32_t>(permeabilityClass);
    entries[cell] = tableEntry ^ ((tableEntry ^ cause) & nullMask);
    breaks |= inBasin & static_cast<uint32_t>(basinClass != runBasin);
  }
  return breaks == 0;
}

// What mapBasinRun did: the cells it mapped, where their fields end, and the run's sum and
// counts (packed) after them.
struct RunStep {
  size_t cells;
  char* at;
  double sum;
  uint64_t counts;
};

// Maps cells of the basin `runBasin` or of none, at most a block, up to the first of another
// basin, writing their fields from `at` on, which has room for all of them; `sum` is the run's
// so far. Out of line, everything by value and nothing in the loop calling out, so that the loop
// holds all it carries from cell to cell in registers. kNaNValues: the table has a NaN entry;
// kInRun: the caller knows that every cell is of the run's basin or of none.
template <bool kNaNValues, bool kInRun>
[[gnu::noinline]] RunStep mapBasinRun(const uint32_t* entries, const int32_t* basins, size_t count,
                                      const char* slots, unsigned strideShift, int32_t runBasin,
                                      char* at, double sum) {
  const auto runFromOne = static_cast<uint32_t>(runBasin + 1);
  uint64_t counts = 0;
  size_t cell = 0;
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
    float addend;
    uint32_t fieldSize;
    std::memcpy(&cellCounts, slot + offsetof(SlotHead, counts), sizeof cellCounts);
    std::memcpy(&addend, slot + offsetof(SlotHead, addend), sizeof addend);
    std::memcpy(&fieldSize, slot + offsetof(SlotHead, fieldSize), sizeof fieldSize);
    size_t copied = 0;
    do {
      std::memcpy(at + copied, slot + sizeof(SlotHead) + copied, kFieldPiece);
      copied += kFieldPiece;
    } while (copied < fieldSize);
    at += fieldSize;
    // Which NaN the sum of two keeps, the processor leaves to the order of the operands, and
    // the compiler to its register choice: a NaN added takes the sum's place, so that a basin
    // of NaN entries of both signs gets the last one's.
    if constexpr (kNaNValues)
      sum = std::isnan(addend) ? double{addend} : sum + addend;
    else
      sum += addend;
    counts += cellCounts;
  }
  return {cell, at, sum, counts};
}

// Adds the run's totals to its basin's, and starts the run of `basin` (a class from 0). Out of
// line, everything by value: a run whose address reached a call would live in memory.
[[gnu::noinline]] BasinRun switchBasin(BasinTotals& totals, BasinRun ended, int32_t basin,
                                       int64_t& validCells) {
  if (ended.basin != kFailedClass) {
    BasinTotal& total = totals.of(ended.basin + 1);
    total.count += ended.count;
    total.sum = ended.sum;
    total.landUseNulls += ended.landUseNulls;
    total.permeabilityNulls += ended.permeabilityNulls;
    validCells += ended.count;
  }
  BasinRun run;
  run.basin = basin;
  if (basin != kFailedClass) run.sum = totals.of(basin + 1).sum;
  return run;
}

// The three grids parsed ahead by threads of their own, as one of their readers sees them.
class CellsAhead {
 public:
  CellsAhead(GridCells (&grids)[3], size_t reader) : grids_(grids), reader_(reader) {}
  // The cells from here on that all three grids have read, at most `most`; the first grid that
  // cannot read the next cell, in the order of a cell's reads.
  std::optional<Grid> next(size_t most, CellRun& run) {
    size_t count = most;
    const int32_t* classes[3];
    for (const Grid grid : {Grid::kLandUse, Grid::kPermeability, Grid::kBasin}) {
      const size_t index = indexOf(grid);
      const GridCells::Run cells = grids_[index].cellsFrom(cell_, reader_);
      if (cells.count == 0) return grid;
      count = std::min(count, cells.count);
      classes[index] = cells.classes;
    }
    run = {classes[0], classes[1], classes[2], count};
    cell_ += static_cast<int64_t>(count);
    return {};
  }

  // Goes on from `cell`, never before the cells already taken, leaving those before it in every
  // grid at once: a reader that waits for one grid must hold back no other grid's thread.
  void skipTo(int64_t cell) {
    cell_ = cell;
    for (GridCells& grid : grids_) grid.leaveBefore(cell, reader_);
  }
  // The reader takes no more cells.
  void leave() { skipTo(std::numeric_limits<int64_t>::max()); }

 private:
  GridCells (&grids_)[3];
  size_t reader_;
  int64_t cell_ = 0;
};

// The three grids read in turn on the pass's own thread, the plain way where no thread can pay
// for itself: a piece of a row of each grid at a time. Each grid reads only the cells that those
// before it read, so a stop is the first failing cell in the order of a cell's reads.
class CellsInTurn {
 public:
  CellsInTurn(GridSources grids, const ClassTests& tests)
      : bodies_{bodyOf(grids[0]), bodyOf(grids[1]), bodyOf(grids[2])}, tests_(tests) {}
  // The read positions go back to the sources, at a stop too.
  ~CellsInTurn() {
    for (GridBody& body : bodies_) body.source.takeTo(body.at);
  }
  CellsInTurn(const CellsInTurn&) = delete;
  CellsInTurn& operator=(const CellsInTurn&) = delete;

  // The next cells, at most `most`; the grid that cannot read the next cell.
  std::optional<Grid> next(size_t most, CellRun& run) {
    if (stop_) return stop_;  // the cells before it are mapped
    size_t count = std::min(most, kPieceCells);
    count = readPiece<Grid::kLandUse>(count);
    count = readPiece<Grid::kPermeability>(count);
    count = readPiece<Grid::kBasin>(count);
    if (count == 0) return stop_;
    run = {classes_[0], classes_[1], classes_[2], count};
    return {};
  }

 private:
  // Small enough that a grid read ahead of another through a pipe stays within the pipe's
  // buffer, so a program that writes the three pipes in turn is never kept waiting.
  static constexpr size_t kPieceCells = 1024;

  // Reads the grid's next `count` cells at most; the cells read. A copy for each grid, out of
  // line, so that the compiler inlines the cell read in it and its branches learn that grid's
  // text alone.
  template <Grid kGrid>
  [[gnu::noinline]] size_t readPiece(size_t count) {
    const size_t index = indexOf(kGrid);
    const size_t read =
        readTestedClasses(bodies_[index], classes_[index], count, tests_[index],
                          [](ByteSource& source, const char* usedUpTo, int32_t number, size_t) {
                            return readInNextWindow(source, usedUpTo, number);
                          });
    if (read < count) stop_ = kGrid;
    return read;
  }

  GridBody bodies_[3];
  ClassTests tests_;
  std::optional<Grid> stop_;
  int32_t classes_[3][kPieceCells];
};

// The text of a stretch of the CN grid, made in memory of a fixed size that holds all of it,
// with the calls of a WriteCursor.
class TextBlock {
 public:
  explicit TextBlock(size_t capacity) : data_(std::make_unique_for_overwrite<char[]>(capacity)) {}
  char* reserve(size_t) { return data_.get() + size_; }
  void moveTo(char* at) { size_ = static_cast<size_t>(at - data_.get()); }
  void writeRaw(const char* data, size_t size) {
    std::memcpy(data_.get() + size_, data, size);
    size_ += size;
  }
  void clear() { size_ = 0; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// The CN grid's text and the basins' totals of a stretch of cells, a row's piece at a time: the
// runs of one basin carry on from one stretch to the next that a mapper is given.
class CellMapper {
 public:
  CellMapper(const EntrySlots& slots, int64_t columns, BasinTotals& totals)
      : slots_(slots),
        columns_(columns),
        totals_(totals),
        mapRun_(slots.anyNaN() ? mapBasinRun<true, false> : mapBasinRun<false, false>),
        mapInRun_(slots.anyNaN() ? mapBasinRun<true, true> : mapBasinRun<false, true>) {}

  // Maps the cells [first, last) that `cells` reads, calling rowStarts() before a row's first
  // cell is read and writing the line end after its last; the cell that cannot be read.
  template <class Cells, class Out, class RowStarts>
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
      if (cell == rowEnd) cn.writeRaw("\r\n", 2);
    }
    return {};
  }

  // The last run's totals go to its basin, at a stop too; the valid cells mapped.
  int64_t finish() {
    run_ = switchBasin(totals_, run_, kFailedClass, validCells_);
    return validCells_;
  }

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
    char* at = cn.reserve(kBlockCells * slots_.fieldRoom());
    for (size_t mapped = 0;;) {
      const RunStep step = (mapped == 0 && inRun ? mapInRun_ : mapRun_)(
          entries + mapped, block.basin + mapped, count - mapped, slots_.slots(),
          slots_.strideShift(), run_.basin, at, run_.sum);
      mapped += step.cells;
      at = step.at;
      run_.sum = step.sum;
      run_.count += static_cast<int64_t>(step.counts & kCountMask);
      run_.landUseNulls += static_cast<int64_t>((step.counts >> kCountBits) & kCountMask);
      run_.permeabilityNulls += static_cast<int64_t>(step.counts >> (2 * kCountBits));
      if (mapped == count) break;
      run_ = switchBasin(totals_, run_, block.basin[mapped], validCells_);
    }
    cn.moveTo(at);
  }

  using MapRun = RunStep (*)(const uint32_t*, const int32_t*, size_t, const char*, unsigned,
                             int32_t, char*, double);

  const EntrySlots& slots_;
  int64_t columns_;
  BasinTotals& totals_;
  MapRun mapRun_, mapInRun_;
  BasinRun run_;
  int64_t validCells_ = 0;
  PaddedBlock tail_;
};

// True when every sum of CN values that a pass of `cells` cells can make is exact in double
// precision, in any order: each value a finite multiple of 2^-s, and cells times the largest
// value's size below 2^52 times 2^-s. Then mappers that add up stretches of cells apart add up to
// the sums of one mapper in cell order, bit for bit.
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

// The pass with its cells mapped by several threads, the calling one among them, on the threads
// of the three grids parsed ahead: each maps a stretch of cells in turn into memory of its own,
// then waits for the stretch before it to be written and writes its own, with the rows' dots,
// up to the first stretch that stops. The mapper that made a stretch's text writes it: the
// text is then in its own processor's cache, for the write and for the next stretch.
class MappedSideBySide {
 public:
  MappedSideBySide(GridCells (&grids)[3], const EntrySlots& slots, int32_t rows, int32_t columns,
                   size_t stretchCells, size_t mappers, TextWriter& cnOut, TextWriter& console)
      : grids_(grids),
        slots_(slots),
        cnOut_(cnOut),
        console_(console),
        cells_(int64_t{rows} * columns),
        columns_(columns),
        stretchCells_(static_cast<int64_t>(stretchCells)),
        stretches_((cells_ + stretchCells_ - 1) / stretchCells_) {
    // Room for every field, a line end after each cell at most, and the last block's copies.
    const size_t room = stretchCells * (slots.fieldRoom() + 2) + kBlockCells * slots.fieldRoom();
    for (size_t index = 0; index < mappers; ++index)
      mappers_.push_back(std::make_unique<Mapper>(room));
  }
  ~MappedSideBySide() { endMappers(); }
  MappedSideBySide(const MappedSideBySide&) = delete;
  MappedSideBySide& operator=(const MappedSideBySide&) = delete;

  // Starts the threads of every mapper but the first, before the grids' threads read: false,
  // with every thread ended, when one cannot start.
  bool start() {
    try {
      for (size_t index = 1; index < mappers_.size(); ++index)
        threads_.emplace_back(&MappedSideBySide::mapStretches, this, index);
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
    explicit Mapper(size_t room) : text(room) {}
    TextBlock text;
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
  bool writeInTurn(int64_t stretch, const TextBlock& text, const CellsRead& read) {
    {
      std::unique_lock lock(mutex_);
      const auto turnCame = [&] { return written_ == stretch || ended_; };
      if (!turnCame()) {
        lock.unlock();
        spinUntil(turnCame);
        lock.lock();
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
  std::vector<std::unique_ptr<Mapper>> mappers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable turnPassed_;
  // Written with the mutex held; a mapper that spins for its turn looks at them without it.
  std::atomic<int64_t> written_ = 0;  // the stretches written
  std::atomic<bool> ended_ = false;   // a stretch stopped, or the pass ends
  CellsRead read_;                    // the stretch that stopped
};

// Starts the three grids' threads, each with `readers` readers, which read only once all three
// have started; false, with every reader as it was, when one cannot start.
bool startGridCells(GridSources grids, int64_t cells, const ClassTests& tests, const PassPlan& plan,
                    size_t readers, GridCells (&gridCells)[3]) {
  std::array<int64_t, std::size(kInputGrids)> textBytes{};
  for (size_t index = 0; index < textBytes.size(); ++index)
    textBytes[index] = grids[index].knownSize();
  const auto parsers = shareParsers(plan.parsers, textBytes);
  for (const Grid grid : {Grid::kLandUse, Grid::kPermeability, Grid::kBasin}) {
    const size_t index = indexOf(grid);
    if (gridCells[index].start(grids[index], cells, tests[index], plan.chunkBytes, parsers[index],
                               readers))
      continue;
    for (GridCells& started : gridCells) started.finish();
    return false;
  }
  return true;
}

// Maps the cells that `cells` reads in cell order on this thread, printing one dot per row.
template <class Cells>
CellsRead mapInCellOrder(Cells& cells, const EntrySlots& slots, int32_t rows, int32_t columns,
                         TextWriter& cnOut, TextWriter& console, BasinTotals& totals,
                         int64_t& validCells) {
  WriteCursor cn(cnOut);
  const auto rowStarts = [&] { console.write("."); };
  if (columns == 0) {  // rows without cells: a line end each
    for (int32_t row = 0; row < rows; ++row) {
      rowStarts();
      cn.writeRaw("\r\n", 2);
    }
    return {};
  }
  CellMapper mapper(slots, columns, totals);
  const CellsRead read = mapper.map(cells, 0, int64_t{rows} * columns, cn, rowStarts);
  validCells += mapper.finish();
  return read;
}

// The pass on the grids' threads, which have started: mapped by `mappers` threads, or by this
// one. None, with the grids' threads ended and their sources unread, when the mappers' threads
// cannot start.
std::optional<CellsRead> mapSideBySide(GridCells (&gridCells)[3], size_t mappers,
                                       const EntrySlots& slots, int32_t rows, int32_t columns,
                                       size_t stretchCells, TextWriter& cnOut, TextWriter& console,
                                       BasinTotals& totals, int64_t& validCells) {
  std::optional<MappedSideBySide> mapped;
  if (mappers > 1) {
    mapped.emplace(gridCells, slots, rows, columns, stretchCells, mappers, cnOut, console);
    if (!mapped->start()) {
      for (GridCells& grid : gridCells) grid.finish();
      return {};
    }
  }
  for (GridCells& grid : gridCells) grid.go();
  // Mappers side by side write their own text.
  const bool threadWrites = !mapped && cnOut.writeOnThread();
  CellsRead read;
  if (mapped) {
    read = mapped->run(totals, validCells);
  } else {
    CellsAhead ahead(gridCells, 0);
    read = mapInCellOrder(ahead, slots, rows, columns, cnOut, console, totals, validCells);
  }
  for (GridCells& grid : gridCells) grid.finish();
  if (threadWrites) cnOut.endWriteThread();
  return read;
}

}  // namespace

ClassTests classTests(int32_t n1, int32_t n2, int32_t maxBasin, const NoDataValues& noData) {
  return {ClassTest{std::max(n1, 0), noDataClass(noData.landUse), std::max(n2, 0)},
          ClassTest{std::max(n2, 0), noDataClass(noData.permeability)},
          ClassTest{std::max(maxBasin, 0), noDataClass(noData.basin)}};
}

std::string nullCellField(double noData) {
  char text[1 + kShortestFixedCapacity];
  if (!std::isfinite(noData) || noData == std::trunc(noData))
    return {text, formatNumberField(noData, text)};
  text[0] = ' ';
  return {text, 1 + formatShortestFixed(noData, text + 1)};
}

std::array<size_t, std::size(kInputGrids)> shareParsers(
    size_t parsers, const std::array<int64_t, std::size(kInputGrids)>& textBytes) {
  constexpr size_t kGrids = std::size(kInputGrids);
  std::array<size_t, kGrids> shares;
  shares.fill(std::max<size_t>(parsers / kGrids, 1));
  const size_t extras = parsers > kGrids ? parsers % kGrids : 0;
  std::array<size_t, kGrids> bySize = {indexOf(Grid::kBasin), indexOf(Grid::kLandUse),
                                       indexOf(Grid::kPermeability)};
  std::stable_sort(bySize.begin(), bySize.end(),
                   [&](size_t a, size_t b) { return textBytes[a] > textBytes[b]; });
  for (size_t extra = 0; extra < extras; ++extra) ++shares[bySize[extra]];
  return shares;
}

PassPlan passPlanFor(int processors) {
  const size_t parsers = processors >= kSixParserProcessors    ? 6
                         : processors >= kFourParserProcessors ? 4
                                                               : 3;
  return {.sideBySide = processors >= kSideBySideProcessors,
          .parsers = parsers,
          .mappers = processors >= kTwoMapperProcessors ? size_t{2} : size_t{1}};
}

int passProcessorsFor(const char* setting, int usableProcessors) {
  if (setting != nullptr) {
    char* end = nullptr;
    const long threads = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && threads >= 1)
      return static_cast<int>(std::min(threads, 1024L));
  }
  return usableProcessors;
}

int passProcessors() {
  return passProcessorsFor(std::getenv("VORNEL_THREADS"), platform::usableProcessors());
}

CellsRead runCellPass(GridSources grids, TextWriter& cnOut, TextWriter& console,
                      const GridHeaders& headers, const CnTable& table, int32_t nbac,
                      BasinTotals& totals, int64_t& nullCellCount, const PassPlan& plan) {
  // Each class is compared with its grid's no-data value in single precision, as cell values
  // are read.
  const ClassTests tests = classTests(table.n1, table.n2, std::max(kMaxBasins, nbac),
                                      {static_cast<float>(headers.landUse.NODATA_value),
                                       static_cast<float>(headers.permeability.NODATA_value),
                                       static_cast<float>(headers.basin.NODATA_value)});
  const EntrySlots slots(table, headers.landUse.declaredNoData());
  const int32_t rows = headers.basin.nrows, columns = headers.basin.ncols;
  const int64_t cells = int64_t{rows} * columns;
  // Mappers side by side add up their own stretches' sums, which must then be exact.
  const size_t mappers = plan.mappers > 1 && cells > static_cast<int64_t>(plan.stretchCells) &&
                                 sumsAreExactInAnyOrder(table, cells)
                             ? plan.mappers
                             : 1;
  int64_t validCells = 0;
  std::optional<CellsRead> read;
  GridCells gridCells[3];
  if (plan.sideBySide && cells > 0 && startGridCells(grids, cells, tests, plan, mappers, gridCells))
    read = mapSideBySide(gridCells, mappers, slots, rows, columns, plan.stretchCells, cnOut,
                         console, totals, validCells);
  if (!read) {
    CellsInTurn inTurn(grids, tests);
    read = mapInCellOrder(inTurn, slots, rows, columns, cnOut, console, totals, validCells);
  }
  if (!read->stopped()) nullCellCount = cells - validCells;
  return *read;
}

}  // namespace vornel
