#ifndef VORNEL_MAPPING_CELL_READ_H
#define VORNEL_MAPPING_CELL_READ_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "mapping/class_test.h"
#include "textio/byte_source.h"
#include "textio/repeated_token.h"
#include "textio/token_parser.h"

namespace vornel {

/// The sources of the three input grids, by Grid.
using GridSources = std::span<ByteSource, std::size(kInputGrids)>;

/// How the pass went: every cell read, or stopped at the cell whose value cannot be read.
struct [[nodiscard]] CellsRead {
  Grid grid = Grid::kLandUse;
  int32_t row = 0;  ///< counted from 1; 0 when every cell was read
  int32_t column = 0;

  bool stopped() const { return row != 0; }
};

/// One grid's body as a cell loop reads it: its source, and the read position and the end of
/// the window shown, copied out of the source. As locals of the loop they stay in registers,
/// where the source's own would be reloaded after every byte stored to the output grid (a char
/// store may alias any member).
struct GridBody {
  ByteSource& source;
  const char* at;
  const char* end;
  RepeatRule repeats;  ///< whether readTestedClasses matches repeats in its next piece
};

inline GridBody bodyOf(ByteSource& source) {
  return {source, source.at(), source.end(), RepeatRule{}};
}

/// A read of a cell that begins in a later window than the body's, which is used up.
struct LaterRead {
  const char* at;
  const char* end;
  int32_t number;
  bool read;
};

/// The rare way of readCellClass, out of its line: the source refills its window, which is
/// where a read of a pipe may wait. Everything goes in and out by value, so that the loop's own
/// positions and class numbers never have their address taken.
LaterRead readInNextWindow(ByteSource& source, const char* usedUpTo, int32_t number);

/// The class of the grid's next cell as testedClass gives it, of its class number, left as it
/// was (0) when the value has none; false when no value can be read. A value is a whole token:
/// 12x or 72,5 stops the run at its own cell. The token and its class are kept in `last`, if
/// given. `refill` reads on in the next window once this one is used up, as readInNextWindow does.
/// Inlined at each grid's own place, its branches learn that grid's text alone, and `last`
/// stays in registers: out of line the resting repeats made a random grid's read a third slower.
template <class Refill>
[[gnu::always_inline]] inline bool readCellClass(GridBody& grid, const ClassLookup& test,
                                                 RepeatedToken<int32_t>* last, int32_t& tested,
                                                 Refill refill) {
  int32_t number = 0;
  const char* const first = grid.at;
  const ParseResult read = parseCellClass(grid.at, grid.end, number);
  grid.at = read.ptr;
  if (read.code != ParseCode::kNone) {
    tested = test(number);
    if (last != nullptr) last->keep(first, grid.at, tested);
    return true;
  }
  // Nothing read up to the window's end: the value is in the next window.
  if (grid.at != grid.end) return false;
  const LaterRead later = refill(grid.source, grid.at, number);
  grid.at = later.at;
  grid.end = later.end;
  tested = test(later.number);
  return later.read;
}

/// Hands the read's place back to the body; `cells`, the count read.
inline size_t handBack(GridBody& body, const GridBody& grid, size_t cells) {
  body.at = grid.at;
  body.end = grid.end;
  body.repeats = grid.repeats;
  return cells;
}

/// readCellClass's refill: readInNextWindow.
inline constexpr auto kRefill = [](ByteSource& source, const char* usedUpTo, int32_t number) {
  return readInNextWindow(source, usedUpTo, number);
};

/// Reads the classes of the cells [cell, count) with no match and no keep: readTestedClasses's
/// plain parses. Out of line, so that its loop has the registers to itself; one copy for each
/// `Copy`, as each grid's read has its own.
template <class Copy>
[[gnu::noinline]] size_t readPlainly(GridBody& body, int32_t* classes, size_t cell, size_t count,
                                     const ClassLookup& test) {
  GridBody grid = body;
  int32_t* out = classes + cell;
  for (int32_t* const end = classes + count; out != end; ++out)
    if (!readCellClass(grid, test, nullptr, *out, kRefill)) break;
  return handBack(body, grid, static_cast<size_t>(out - classes));
}

/// Reads the classes of the grid's next `count` cells, on in the next windows
/// (readInNextWindow); the count read before a cell that cannot be read, or `count`. A cell
/// whose text repeats the last one parsed takes its class again, where the body's
/// RepeatRule tries repeats. `Copy` names the copy of the plain parses (readPlainly).
template <class Copy = void>
[[gnu::always_inline]] inline size_t readTestedClasses(GridBody& body, int32_t* classes,
                                                       size_t count, const ClassLookup& test) {
  if (!body.repeats.tryRepeats()) return readPlainly<Copy>(body, classes, 0, count, test);
  // The positions as locals, in registers: the refill's call may read the caller's.
  GridBody grid = body;
  RepeatedToken<int32_t> last;
  constexpr size_t kWord = RepeatedToken<int32_t>::kMostInWord;
  const RepeatsTaken taken = takeWithRepeats(
      grid.repeats, last, grid.at, classes, 0, count, count >= kWord ? count - kWord + 1 : 0,
      [&test](int32_t number) { return test.ofShort(number); },
      [&](size_t cell) { return readCellClass(grid, test, &last, classes[cell], kRefill); });
  handBack(body, grid, taken.cell);
  if (taken.failed || taken.cell >= count) return taken.cell;
  return readPlainly<Copy>(body, classes, taken.cell, count, test);
}

}  // namespace vornel

#endif
