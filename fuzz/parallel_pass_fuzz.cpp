// The cell pass with its grids read side by side against the same pass with the grids read in
// turn, on the same three bodies: the same CN grid, dots, null cells, basin totals and stop.
//
// Input: bytes 0-1 the rows and columns (0 to 7; the columns 60 to 67 with bit 7 set, so that a
// row holds more than one of the pass's blocks of 64 cells), byte 2 the bytes per chunk of text
// (1 to 8) and the threads that parse the three grids (1 to 9), byte 3 the cells per stretch (1 to
// 8) and the mappers (1 to 3), byte 4 the window size, bytes 5-6 how the rest splits into the three
// bodies, byte 7 the no-data value of all three grids, then the bodies.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mapping/basin_totals.h"
#include "mapping/cell_pass.h"
#include "mapping/pass_plan.h"
#include "model/cn_table.h"
#include "pass_harness.h"
#include "textio/byte_source.h"

namespace vornel::fuzz {
namespace {

constexpr size_t kFixedBytes = 8;
constexpr double kNoDataChoices[] = {-9999, 1, 2, 255, 2.5};
constexpr int32_t kHighestBasin = 40;
const CnTable kTable{3, 2, {70, 80, 60, 75, 72.5f, 73.5f}};

struct PassGrids {
  int32_t rows = 0, columns = 0;
  PassPlan plan;
  size_t windowSize = 1;
  double noData = 0;
  std::string bodies[3];
};

// All that a pass leaves behind, as text.
struct PassOutcome {
  std::string stop, cnGrid, console, totals;
};

bool parseInput(const uint8_t* data, size_t size, PassGrids& input) {
  if (size < kFixedBytes) return false;
  input.rows = data[0] % 8;
  input.columns = data[1] % 8 + ((data[1] & 0x80) != 0 ? 60 : 0);
  input.plan = {.sideBySide = true,
                .chunkBytes = 1 + size_t{data[2]} % 8,
                .stretchCells = 1 + size_t{data[3]} % 8,
                .mappers = 1 + size_t{data[3]} / 8 % 3};
  input.windowSize = bufferSizeFor(data[4]);
  input.noData = kNoDataChoices[data[7] % std::size(kNoDataChoices)];
  std::string_view rest(reinterpret_cast<const char*>(data + kFixedBytes), size - kFixedBytes);
  cutIntoBodies(rest, data[5], data[6], input.bodies);
  std::array<int64_t, 3> textBytes;
  for (size_t grid = 0; grid < textBytes.size(); ++grid)
    textBytes[grid] = static_cast<int64_t>(input.bodies[grid].size());
  input.plan.parsers = shareParsers(1 + size_t{data[2]} / 8 % 9, textBytes);
  // A quarter of the inputs read in turn with one grid parsed ahead.
  if (data[3] >= 192) {
    input.plan.sideBySide = false;
    input.plan.parsedAhead = kInputGrids[data[3] % std::size(kInputGrids)];
  }
  return true;
}

PassOutcome runPass(const PassGrids& input, const PassPlan& plan, size_t windowSize) {
  ByteSource grids[3];
  for (int i = 0; i < 3; ++i) grids[i] = ByteSource::ofText(input.bodies[i], windowSize);
  BasinTotals totals;
  const NoDataValues noData{input.noData, input.noData, input.noData};
  const test::PassWritten written =
      test::runPassInMemory(grids, test::passHeaders(input.rows, input.columns, noData), kTable,
                            kHighestBasin, totals, plan, windowSize);
  return {test::describe(written.read), written.cnGrid, written.console,
          test::describe(totals, kHighestBasin) + std::to_string(written.nullCells)};
}

void comparePasses(const PassGrids& input) {
  const PassOutcome inTurn = runPass(input, {}, ByteSource::kWindowSize);
  const PassOutcome sideBySide = runPass(input, input.plan, input.windowSize);
  require(sideBySide.stop == inTurn.stop, "the same stop");
  require(sideBySide.cnGrid == inTurn.cnGrid, "the same CN grid");
  require(sideBySide.console == inTurn.console, "the same dots");
  require(sideBySide.totals == inTurn.totals, "the same basin totals and null cells");
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vornel::fuzz::PassGrids input;
  if (vornel::fuzz::parseInput(data, size, input)) vornel::fuzz::comparePasses(input);
  return 0;
}
