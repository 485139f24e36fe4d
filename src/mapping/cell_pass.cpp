#include "mapping/cell_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "mapping/cell_read.h"
#include "mapping/grid_cells.h"
#include "model/cn_table.h"
#include "platform/processors.h"
#include "textio/number_text.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

// The sources of the three input grids, by Grid.
using GridSources = std::span<ByteSource, std::size(kInputGrids)>;

// Where the fields of FieldTexts lie, as plain values that a copy can hold in registers.
struct FieldPlaces {
  const char* text;
  const size_t* offsets;  // field i is [offsets[i], offsets[i + 1]) of text
  size_t noDataIndex;

  [[gnu::always_inline]] void writeEntry(WriteCursor& out, size_t index) const {
    const char* field = text + offsets[index];
    const size_t size = offsets[index + 1] - offsets[index];
    if (size <= TextWriter::kShortText)
      out.writeShort(field, size);
    else
      out.writeRaw(field, size);
  }
  [[gnu::always_inline]] void writeNoData(WriteCursor& out) const { writeEntry(out, noDataIndex); }
};

// The number field of every table entry and of the no-data value, formatted once: the pass
// then only copies bytes, with one fixed-size copy for a field as short as a CN value's.
class FieldTexts {
 public:
  FieldTexts(const CnTable& table, double noData) {
    char field[kNumberTextCapacity];
    for (float value : table.values) add({field, formatNumberField(value, field)});
    add(nullCellField(noData));
    text_.append(TextWriter::kShortText, ' ');  // a short copy from the last field stays inside
  }
  FieldPlaces places() const { return {text_.data(), offsets_.data(), offsets_.size() - 2}; }

 private:
  void add(std::string_view field) {
    text_.append(field);
    offsets_.push_back(text_.size());
  }
  std::string text_;
  std::vector<size_t> offsets_{0};  // the no-data field is the last
};

// Unsigned, 0 and the negative numbers lie above every count: one comparison.
bool isClassIn(int32_t number, int32_t highest) {
  return static_cast<uint32_t>(number) - 1 < static_cast<uint32_t>(highest);
}

// The class number that a no-data value equals, when the ranges could let it through; else 0.
int32_t noDataClass(double noData) {
  const bool canEqualAClass =
      noData >= 1 && noData <= std::numeric_limits<int32_t>::max() && noData == std::trunc(noData);
  return canEqualAClass ? static_cast<int32_t>(noData) : 0;
}

// What every cell of a pass is mapped with.
struct PassSetup {
  CellRules rules;
  const FieldTexts& fields;
  const CnTable& table;
};

BasinTotal& totalIn(BasinTotals& totals, BasinTotal* dense, int32_t basin) {
  return dense != nullptr ? dense[basin] : totals.of(basin);
}

// The count and sum of a basin's valid cells in a row, held by the mapper meanwhile: stored and
// loaded again at every cell, each addition would wait for the one before it. The same
// additions in the same order give the same sum to the last bit.
struct RunTotals {
  int64_t count = 0;
  double sum = 0;
};

// No valid cell lies in basin 0: the basin of no run.
constexpr int32_t kNoRun = 0;

// Stores the totals of the run of basin `ended` (kNoRun: none), and returns those of `basin`
// (kNoRun: none) to start its run from. Out of line, and everything by value, in registers: a
// run whose address reached a call would live in memory, and each cell's addition would wait
// on a store.
[[gnu::noinline]] RunTotals switchRun(BasinTotals& totals, BasinTotal* dense, int32_t ended,
                                      RunTotals endedTotals, int32_t basin) {
  if (ended != kNoRun) {
    BasinTotal& total = totalIn(totals, dense, ended);
    total.count = endedTotals.count;
    total.sum = endedTotals.sum;
  }
  if (basin == kNoRun) return {};
  const BasinTotal& total = totalIn(totals, dense, basin);
  return {total.count, total.sum};
}

// Writes each cell's field and adds it to its basin. Made a local of the row loop, its members
// stay in registers: a char store may alias anything that the loop reaches by a reference.
// Every member function is inlined, as a call with the mapper's address would put it all in
// memory.
class CellMapper {
 public:
  CellMapper(const PassSetup& setup, TextWriter& cnOut, BasinTotals& totals)
      : rules_(setup.rules),
        fields_(setup.fields.places()),
        n2_(setup.table.n2),
        cnValues_(setup.table.values.data()),
        cn_(cnOut),
        totals_(totals),
        // Every basin of the range at a fixed place, unless it reaches beyond the dense totals.
        dense_(totals.denseUpTo(rules_.maxBasin)) {}

  [[gnu::always_inline]] void map(int32_t landUseClass, int32_t permeabilityClass,
                                  int32_t basinNumber) {
    if (isValidCell(landUseClass, permeabilityClass, basinNumber, rules_))
      return mapValid(landUseClass, permeabilityClass, basinNumber);
    mapNull(nullCauseOf(landUseClass, basinNumber, rules_), basinNumber);
  }
  // map for the values that each grid's own test gives (testedClass): the land use's and the
  // permeability's add up to the table entry, the basin's is its number less one.
  [[gnu::always_inline]] void mapTested(int32_t landUseOffset, int32_t permeabilityOffset,
                                        int32_t basinOffset) {
    if ((landUseOffset | permeabilityOffset | basinOffset) >= 0)
      return mapEntry(static_cast<size_t>(landUseOffset + permeabilityOffset), basinOffset + 1);
    const NullCause cause = basinOffset < 0     ? NullCause::kNoBasin
                            : landUseOffset < 0 ? NullCause::kLandUse
                                                : NullCause::kPermeability;
    mapNull(cause, basinOffset + 1);
  }
  [[gnu::always_inline]] void endRow() { cn_.writeRaw("\r\n", 2); }
  int64_t validCells() const { return validCells_; }
  // Stores the last run's totals, on a stop too.
  [[gnu::always_inline]] ~CellMapper() { switchRun(totals_, dense_, runBasin_, run_, kNoRun); }
  CellMapper(const CellMapper&) = delete;
  CellMapper& operator=(const CellMapper&) = delete;

 private:
  [[gnu::always_inline]] void mapValid(int32_t landUseClass, int32_t permeabilityClass,
                                       int32_t basinNumber) {
    mapEntry(CnTable::indexOf(n2_, landUseClass, permeabilityClass), basinNumber);
  }
  [[gnu::always_inline]] void mapEntry(size_t entry, int32_t basinNumber) {
    fields_.writeEntry(cn_, entry);
    if (basinNumber != runBasin_) {
      run_ = switchRun(totals_, dense_, runBasin_, run_, basinNumber);
      runBasin_ = basinNumber;
    }
    ++run_.count;
    run_.sum += cnValues_[entry];
    ++validCells_;
  }
  [[gnu::always_inline]] void mapNull(NullCause cause, int32_t basinNumber) {
    fields_.writeNoData(cn_);
    if (cause == NullCause::kNoBasin) return;
    BasinTotal& total = totalIn(totals_, dense_, basinNumber);
    ++(cause == NullCause::kLandUse ? total.landUseNulls : total.permeabilityNulls);
  }

  // Copies, not references: the records would be read again after every byte stored.
  const CellRules rules_;
  const FieldPlaces fields_;
  const int32_t n2_;
  const float* const cnValues_;
  WriteCursor cn_;
  BasinTotals& totals_;
  BasinTotal* const dense_;
  int64_t validCells_ = 0;
  int32_t runBasin_ = kNoRun;
  RunTotals run_;
};

// The class numbers of `count` cells that follow one another in a row.
struct CellRun {
  const int32_t* landUse;
  const int32_t* permeability;
  const int32_t* basin;
  size_t count;
};

// The three grids parsed ahead, each on a thread of its own.
class CellsAhead {
 public:
  explicit CellsAhead(GridCells (&grids)[3]) : grids_(grids) {}
  // The cells from here on that all three grids have read, at most `most`; the first grid that
  // cannot read the next cell, in the order of a cell's reads.
  std::optional<Grid> next(size_t most, CellRun& run) {
    size_t count = most;
    for (const Grid grid : {Grid::kLandUse, Grid::kPermeability, Grid::kBasin}) {
      const size_t available = grids_[indexOf(grid)].availableFrom(cell_);
      if (available == 0) return grid;
      count = std::min(count, available);
    }
    run = {grids_[0].at(cell_), grids_[1].at(cell_), grids_[2].at(cell_), count};
    cell_ += static_cast<int64_t>(count);
    return {};
  }

 private:
  GridCells (&grids_)[3];
  int64_t cell_ = 0;
};

// The pass with the three grids read in turn on this thread, a cell at a time: the plain way,
// where no thread can pay for itself. A function of its own, so that the compiler inlines each
// grid's read in it, which it stops doing in a larger one.
[[gnu::noinline]] CellsRead mapCellsInTurn(GridSources grids, const PassSetup& setup, int32_t rows,
                                           int32_t columns, TextWriter& cnOut, TextWriter& console,
                                           BasinTotals& totals, int64_t& validCells) {
  GridBody landUseIn = bodyOf(grids[indexOf(Grid::kLandUse)]),
           permeabilityIn = bodyOf(grids[indexOf(Grid::kPermeability)]),
           basinIn = bodyOf(grids[indexOf(Grid::kBasin)]);
  // The read positions go back to the sources when the pass ends, at a stop too.
  const auto endPass = [&](CellsRead read) {
    landUseIn.source.takeTo(landUseIn.at);
    permeabilityIn.source.takeTo(permeabilityIn.at);
    basinIn.source.takeTo(basinIn.at);
    return read;
  };
  CellMapper mapper(setup, cnOut, totals);
  for (int32_t row = 1; row <= rows; ++row) {
    console.write(".");
    for (int32_t column = 1; column <= columns; ++column) {
      int32_t landUseClass = 0, permeabilityClass = 0, basinNumber = 0;
      if (!readCellClass(landUseIn, landUseClass)) return endPass({Grid::kLandUse, row, column});
      if (!readCellClass(permeabilityIn, permeabilityClass))
        return endPass({Grid::kPermeability, row, column});
      if (!readCellClass(basinIn, basinNumber)) return endPass({Grid::kBasin, row, column});
      mapper.map(landUseClass, permeabilityClass, basinNumber);
    }
    mapper.endRow();
  }
  validCells = mapper.validCells();
  return endPass({});
}

// The pass over the cells that the grids' threads have parsed ahead, a run of cells at a time.
CellsRead mapCellsAhead(GridCells (&grids)[3], const PassSetup& setup, int32_t rows,
                        int32_t columns, TextWriter& cnOut, TextWriter& console,
                        BasinTotals& totals, int64_t& validCells) {
  CellsAhead cells(grids);
  CellMapper mapper(setup, cnOut, totals);
  for (int32_t row = 1; row <= rows; ++row) {
    console.write(".");
    for (int32_t column = 1; column <= columns;) {
      CellRun run;
      if (std::optional<Grid> stop = cells.next(static_cast<size_t>(columns - column + 1), run))
        return {*stop, row, column};
      // Locals, which a char store cannot alias: the run's own fields would be reloaded.
      const int32_t *const landUse = run.landUse, *const permeability = run.permeability,
                           *const basin = run.basin;
      const size_t count = run.count;
      for (size_t i = 0; i < count; ++i) mapper.mapTested(landUse[i], permeability[i], basin[i]);
      column += static_cast<int32_t>(count);
    }
    mapper.endRow();
  }
  validCells = mapper.validCells();
  return {};
}

// Starts the three grids' threads, which read only once all three have started; false, with
// every reader as it was, when one cannot start.
bool startGridCells(GridSources grids, int64_t cells, const CellRules& rules, const PassPlan& plan,
                    GridCells (&gridCells)[3]) {
  const ClassTest tests[] = {{rules.n1, rules.landUseNoData, rules.n2},
                             {rules.n2, rules.permeabilityNoData},
                             {rules.maxBasin, rules.basinNoData}};
  for (const Grid grid : {Grid::kLandUse, Grid::kPermeability, Grid::kBasin}) {
    const size_t index = indexOf(grid);
    if (gridCells[index].start(grids[index], cells, tests[index], plan.blockCells, plan.blocks))
      continue;
    for (GridCells& started : gridCells) started.finish();
    return false;
  }
  for (GridCells& started : gridCells) started.go();
  return true;
}

}  // namespace

CellRules cellRules(int32_t n1, int32_t n2, int32_t maxBasin, const NoDataValues& noData) {
  CellRules rules{std::max(n1, 0),
                  std::max(n2, 0),
                  std::max(maxBasin, 0),
                  noDataClass(noData.landUse),
                  noDataClass(noData.permeability),
                  noDataClass(noData.basin)};
  rules.anyNoDataClass = (rules.landUseNoData | rules.permeabilityNoData | rules.basinNoData) != 0;
  return rules;
}

// The range tests are all taken, combined bit by bit with no branch between them: which one
// fails follows no pattern. The no-data classes, 0 for most grids, lie outside every range
// already; the branch that skips their tests then goes the same way all run.
bool isValidCell(int32_t landUseClass, int32_t permeabilityClass, int32_t basinNumber,
                 const CellRules& rules) {
  const unsigned inRanges = unsigned{isClassIn(landUseClass, rules.n1)} &
                            unsigned{isClassIn(permeabilityClass, rules.n2)} &
                            unsigned{isClassIn(basinNumber, rules.maxBasin)};
  if (!rules.anyNoDataClass) return inRanges != 0;
  const unsigned noneNoData = unsigned{landUseClass != rules.landUseNoData} &
                              unsigned{permeabilityClass != rules.permeabilityNoData} &
                              unsigned{basinNumber != rules.basinNoData};
  return (inRanges & noneNoData) != 0;
}

NullCause nullCauseOf(int32_t landUseClass, int32_t basinNumber, const CellRules& rules) {
  if (!isClassIn(basinNumber, rules.maxBasin) || basinNumber == rules.basinNoData)
    return NullCause::kNoBasin;
  if (!isClassIn(landUseClass, rules.n1) || landUseClass == rules.landUseNoData)
    return NullCause::kLandUse;
  return NullCause::kPermeability;
}

std::string nullCellField(double noData) {
  char text[1 + kShortestFixedCapacity];
  if (!std::isfinite(noData) || noData == std::trunc(noData))
    return {text, formatNumberField(noData, text)};
  text[0] = ' ';
  return {text, 1 + formatShortestFixed(noData, text + 1)};
}

PassPlan passPlanFor(int processors) { return {.sideBySide = processors >= kSideBySideThreads}; }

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
  const CellRules rules = cellRules(table.n1, table.n2, std::max(kMaxBasins, nbac),
                                    {static_cast<float>(headers.landUse.NODATA_value),
                                     static_cast<float>(headers.permeability.NODATA_value),
                                     static_cast<float>(headers.basin.NODATA_value)});
  const FieldTexts fields(table, headers.landUse.declaredNoData());
  const PassSetup setup{rules, fields, table};
  const int32_t rows = headers.basin.nrows, columns = headers.basin.ncols;
  const int64_t cells = int64_t{rows} * columns;
  int64_t validCells = 0;
  CellsRead read;
  GridCells gridCells[3];
  // The grids' threads hand over table entries in 32 bits: a table too large for them, which no
  // control file of this world holds, is read in turn.
  const bool entriesFit = int64_t{rules.n1} * rules.n2 <= std::numeric_limits<int32_t>::max();
  if (plan.sideBySide && entriesFit && cells > 0 &&
      startGridCells(grids, cells, rules, plan, gridCells)) {
    const bool threadWrites = cnOut.writeOnThread();
    read = mapCellsAhead(gridCells, setup, rows, columns, cnOut, console, totals, validCells);
    for (GridCells& grid : gridCells) grid.finish();
    if (threadWrites) cnOut.endWriteThread();
  } else {
    read = mapCellsInTurn(grids, setup, rows, columns, cnOut, console, totals, validCells);
  }
  if (!read.stopped()) nullCellCount = cells - validCells;
  return read;
}

}  // namespace vornel
