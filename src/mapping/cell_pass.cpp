#include "mapping/cell_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "model/cn_table.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"
#include "textio/text_writer.h"
#include "textio/token_parser.h"

namespace vornel {
namespace {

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
  void writeEntry(WriteCursor& out, size_t index) const {
    const char* text = text_.data() + offsets_[index];
    const size_t size = offsets_[index + 1] - offsets_[index];
    if (size <= TextWriter::kShortText)
      out.writeShort(text, size);
    else
      out.writeRaw(text, size);
  }
  void writeNoData(WriteCursor& out) const { writeEntry(out, offsets_.size() - 2); }

 private:
  void add(std::string_view field) {
    text_.append(field);
    offsets_.push_back(text_.size());
  }
  std::string text_;
  std::vector<size_t> offsets_{0};  // the no-data field is the last
};

// One grid's body as the pass reads it: its source, and the read position and the end of the
// window shown, copied out of the source. As locals of the pass they stay in registers, where
// the source's own would be reloaded after every byte stored to the output grid (a char store
// may alias any member).
struct GridBody {
  ByteSource& source;
  const char* at;
  const char* end;
};

GridBody bodyOf(ByteSource& source) { return {source, source.at(), source.end()}; }

// A read of a cell that begins in a later window than the body's, which is used up.
struct LaterRead {
  const char* at;
  const char* end;
  int32_t number;
  bool read;
};

// The rare way of readCellClass, out of its line: everything goes in and out by value, so that
// the pass's own positions and class numbers never have their address taken.
LaterRead readInNextWindow(ByteSource& source, const char* usedUpTo, int32_t number) {
  source.takeTo(usedUpTo);
  while (source.next()) {
    const ParseResult read = parseCellClass(source.at(), source.end(), number);
    source.takeTo(read.ptr);
    if (read.code != ParseCode::kNone) return {source.at(), source.end(), number, true};
    if (source.at() != source.end()) break;
  }
  return {source.at(), source.end(), number, false};
}

// The class number of the grid's next cell, left as it was (0) when the value has none; false
// when no value can be read. A value is a whole token: 12x or 72,5 stops the run at its own
// cell. Inlined at each of the three grids' own place, its branches learn that grid's text
// alone.
inline bool readCellClass(GridBody& grid, int32_t& number) {
  const ParseResult read = parseCellClass(grid.at, grid.end, number);
  grid.at = read.ptr;
  if (read.code != ParseCode::kNone) return true;
  // Nothing read up to the window's end: the value is in the next window.
  if (grid.at != grid.end) return false;
  const LaterRead later = readInNextWindow(grid.source, grid.at, number);
  grid.at = later.at;
  grid.end = later.end;
  number = later.number;
  return later.read;
}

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

std::optional<CellStop> runCellPass(std::span<ByteSource, std::size(kInputGrids)> grids,
                                    TextWriter& cnOut, TextWriter& console,
                                    const GridHeaders& headers, const CnTable& table, int32_t nbac,
                                    BasinTotals& totals, int64_t& nullCellCount) {
  // Each class is compared with its grid's no-data value in single precision, as cell values
  // are read.
  const CellRules rules = cellRules(table.n1, table.n2, std::max(kMaxBasins, nbac),
                                    {static_cast<float>(headers.landUse.NODATA_value),
                                     static_cast<float>(headers.permeability.NODATA_value),
                                     static_cast<float>(headers.basin.NODATA_value)});
  const FieldTexts fields(table, headers.landUse.declaredNoData());
  GridBody landUseIn = bodyOf(grids[indexOf(Grid::kLandUse)]),
           permeabilityIn = bodyOf(grids[indexOf(Grid::kPermeability)]),
           basinIn = bodyOf(grids[indexOf(Grid::kBasin)]);
  // The read positions go back to the sources when the pass ends, at a stop too.
  const auto endPass = [&](std::optional<CellStop> stop) {
    landUseIn.source.takeTo(landUseIn.at);
    permeabilityIn.source.takeTo(permeabilityIn.at);
    basinIn.source.takeTo(basinIn.at);
    return stop;
  };
  WriteCursor cnCursor(cnOut);
  // Copies: the records themselves would be read again after every byte stored to the grid.
  const int32_t rows = headers.basin.nrows, columns = headers.basin.ncols;
  const float* const cnValues = table.values.data();
  // Every basin of the range at a fixed place, unless it reaches beyond the dense totals.
  BasinTotal* const dense = totals.denseUpTo(rules.maxBasin);
  const auto totalOf = [&](int32_t basin) -> BasinTotal& {
    return dense != nullptr ? dense[basin] : totals.of(basin);
  };
  int64_t validCells = 0;
  for (int32_t row = 1; row <= rows; ++row) {
    console.write(".");
    for (int32_t column = 1; column <= columns; ++column) {
      int32_t landUseClass = 0, permeabilityClass = 0, basinNumber = 0;
      if (!readCellClass(landUseIn, landUseClass))
        return endPass(CellStop{Grid::kLandUse, row, column});
      if (!readCellClass(permeabilityIn, permeabilityClass))
        return endPass(CellStop{Grid::kPermeability, row, column});
      if (!readCellClass(basinIn, basinNumber)) return endPass(CellStop{Grid::kBasin, row, column});
      if (!isValidCell(landUseClass, permeabilityClass, basinNumber, rules)) {
        fields.writeNoData(cnCursor);
        const NullCause cause = nullCauseOf(landUseClass, basinNumber, rules);
        if (cause == NullCause::kNoBasin) continue;
        BasinTotal& total = totalOf(basinNumber);
        ++(cause == NullCause::kLandUse ? total.landUseNulls : total.permeabilityNulls);
        continue;
      }
      const size_t entry = table.indexOf(landUseClass, permeabilityClass);
      fields.writeEntry(cnCursor, entry);
      BasinTotal& total = totalOf(basinNumber);
      ++total.count;
      total.sum += cnValues[entry];
      ++validCells;
    }
    cnCursor.writeRaw("\r\n", 2);
  }
  nullCellCount = static_cast<int64_t>(rows) * columns - validCells;
  return endPass({});
}

}  // namespace vornel
