// The cell pass with its grids read side by side, parsed and mapped by threads of their own,
// against the same pass with the grids read in turn: the same CN grid, dots, totals and stop on
// any input, with chunks, stretches and windows small enough that every edge of them falls
// inside the grids.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/pass_processors.h"
#include "mapping/basin_totals.h"
#include "mapping/cell_pass.h"
#include "mapping/pass_plan.h"
#include "model/cn_table.h"
#include "pass_harness.h"
#include "platform/processor_limits.h"
#include "platform/system_files.h"
#include "test_support.h"
#include "textio/text_writer.h"
#include "working_folder.h"

namespace vornel::test {
namespace {

// (1,1) = 70, (1,2) = 80, (2,1) = 60, (2,2) = 75, (3,1) = 72.5, (3,2) = 73.5
const CnTable kTable{3, 2, {70, 80, 60, 75, 72.5f, 73.5f}};
constexpr int32_t kHighestBasin = 40;

struct PassGrids {
  int32_t rows = 0, columns = 0;
  std::string landUse, permeability, basin;
  NoDataValues noData{-99, -99, -99};
  int32_t nbac = 3;
  CnTable table = kTable;
};

// All that a pass leaves behind.
struct PassOutcome {
  CellsRead read;
  std::string cnGrid, console;
  int64_t nullCells = -1;
  std::string totals;  // basins 0..kHighestBasin
};

// Windows that end inside tokens (which then grow), and the source's own.
constexpr size_t kWindowSizes[] = {1, 3, 16, ByteSource::kWindowSize};

// Side by side with chunks of text of a token or two and stretches of a cell or a few, with
// several threads parsing the grids, as many for each or not, and mapping the cells; in turn
// with each grid in its place of the order of reads parsed ahead; and as the program plans
// them (for grids of unknown size).
const PassPlan kPlans[] = {
    {.sideBySide = true, .chunkBytes = 1, .stretchCells = 1},
    {.sideBySide = true, .chunkBytes = 2, .stretchCells = 2, .parsers = {1, 1, 2}},
    {.sideBySide = true, .chunkBytes = 3, .stretchCells = 1, .parsers = {3, 3, 3}, .mappers = 2},
    {.sideBySide = true, .chunkBytes = 16, .stretchCells = 4, .parsers = {2, 1, 2}, .mappers = 3},
    {.sideBySide = true, .chunkBytes = 1, .stretchCells = 70, .parsers = {2, 2, 2}, .mappers = 2},
    {.chunkBytes = 1, .parsedAhead = Grid::kBasin},
    {.chunkBytes = 2, .spinWaits = false, .parsedAhead = Grid::kLandUse},
    {.chunkBytes = 3, .parsedAhead = Grid::kPermeability},
    passPlanFor(kOneAheadProcessors, {}),
    passPlanFor(kSideBySideProcessors, {}),
    passPlanFor(kFourParserProcessors, {}),
    passPlanFor(kSixParserProcessors, {})};

class ParallelPassTest : public InWorkingFolder {
 protected:
  PassOutcome run(const PassGrids& input, const PassPlan& plan, size_t windowSize,
                  bool countEntries = false) {
    gridsIn = {readerOf("uso.asc", input.landUse, windowSize),
               readerOf("perm.asc", input.permeability, windowSize),
               readerOf("bac.asc", input.basin, windowSize)};
    // Each cell counted by its table entry too, as a storm's runoff counts them.
    BasinTotals totals(countEntries ? input.table.values.size() : 0);
    const PassWritten written =
        runPassInMemory(gridsIn, passHeaders(input.rows, input.columns, input.noData), input.table,
                        input.nbac, totals, plan);
    return {written.read, written.cnGrid, written.console, written.nullCells,
            describe(totals, kHighestBasin)};
  }

  // Every plan and buffer size against the pass in turn, every other one with the cells counted
  // by table entry; returns that pass's outcome.
  PassOutcome expectSameAsInTurn(const PassGrids& input) {
    const PassOutcome inTurn[] = {run(input, {}, ByteSource::kWindowSize, false),
                                  run(input, {}, ByteSource::kWindowSize, true)};
    bool countEntries = false;
    for (const PassPlan& plan : kPlans)
      for (const size_t windowSize : kWindowSizes) {
        countEntries = !countEntries;
        SCOPED_TRACE(testing::Message()
                     << (plan.parsedAhead ? "one grid ahead, " : "") << "chunks of "
                     << plan.chunkBytes << " bytes, parsers " << plan.parsers[0] << " "
                     << plan.parsers[1] << " " << plan.parsers[2] << ", stretches of "
                     << plan.stretchCells << " cells, " << plan.mappers << " mappers, window "
                     << windowSize << ", entry counts " << countEntries);
        const PassOutcome sideBySide = run(input, plan, windowSize, countEntries);
        const PassOutcome& expected = inTurn[countEntries];
        EXPECT_EQ(describe(sideBySide.read), describe(expected.read));
        EXPECT_EQ(sideBySide.cnGrid, expected.cnGrid);
        EXPECT_EQ(sideBySide.console, expected.console);
        EXPECT_EQ(sideBySide.nullCells, expected.nullCells);
        EXPECT_EQ(sideBySide.totals, expected.totals);
      }
    return inTurn[0];
  }

  std::array<ByteSource, 3> gridsIn;
};

struct StopCase {
  const char* label;
  PassGrids input;
  CellsRead read;
};

TEST_F(ParallelPassTest, StopsAtTheFirstFailingCellInCellOrder) {
  const StopCase cases[] = {
      {"complete, with more in each grid",
       {2, 3, "1 2 3 1 2 3 9 9", "1 1 2 2 1 1 x", "1 2 3 -99 5 31 7"},
       {}},
      {"the land use fails later than the permeability",
       {2, 3, "1 1 1 1 1 x", "1 1 x 1 1 1", "1 1 1 1 1 1"},
       CellsRead{Grid::kPermeability, 1, 3}},
      {"the basins fail first, the land use further on",
       {2, 3, "1 1 1 1 x 1", "1 1 1 1 1 1", "1 12x 1 1 1 1"},
       CellsRead{Grid::kBasin, 1, 2}},
      {"all three fail at one cell: the land use's is reported",
       {2, 3, "1 1 1 1 x", "1 1 1 1 x", "1 1 1 1"},
       CellsRead{Grid::kLandUse, 2, 2}},
      {"the permeability and the basins fail at one cell",
       {2, 3, "1 1 1 1 1 1", "1 1 1 1 1 72,5", "1 1 1 1 1 x"},
       CellsRead{Grid::kPermeability, 2, 3}},
      {"a grid that ends early, the others whole",
       {2, 3, "1 1 1 1 1 1", "1 1 1 1 1 1", "1 1 1 1\x1A 1 1"},
       CellsRead{Grid::kBasin, 2, 2}},
      {"an empty grid", {2, 3, "", "1 1 1 1 1 1", "1 1 1 1 1 1"}, CellsRead{Grid::kLandUse, 1, 1}},
      // Rows longer than the pass's blocks of 64 cells and than the plain pass's pieces.
      {"the land use fails in a later block, the basins at the row's end",
       {2, 150, repeated("1 ", 250) + "x", repeated("2 ", 300), repeated("1 ", 299) + "x"},
       CellsRead{Grid::kLandUse, 2, 101}},
      {"the permeability fails on a block's first cell, the land use on the one after",
       {1, 200, repeated("1 ", 65) + "x", repeated("2 ", 64) + "x", repeated("1 ", 200)},
       CellsRead{Grid::kPermeability, 1, 65}},
      {"the basins fail past the plain pass's first piece",
       {1, 1500, repeated("3 ", 1500), repeated("2 ", 1500), repeated("7 ", 1030) + "7x"},
       CellsRead{Grid::kBasin, 1, 1031}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(expectSameAsInTurn(c.input).read), describe(c.read));
  }
}

TEST_F(ParallelPassTest, ClassTestsOfEachGridMatchThePassInTurn) {
  const PassGrids inputs[] = {
      // null by each grid, by two at once, no-data values meeting classes, wide basins
      {2,
       5,
       "1 2 3 4 0 -99 2.7 nan 3e9 1",
       "1 2 1 3 1 2 1 1 1 -99",
       "1 -99 31 2 3 0 5 6 40 41",
       {-99, -99, -99},
       40},
      {1, 6, "1 2 3 1 2 3", "1 2 1 2 1 2", "1 2 3 1 2 3", {1, 2, 3}, 3},
      {1, 4, "1 2 3 1", "1 2 1 2", "1 2 3 1", {2.5, -2147483647, 1e30}, 3},
      {3, 0, "8", "8", "8", {-99, -99, -99}, 3},  // rows without cells
      {0, 4, "8", "8", "8", {-99, -99, -99}, 3},
  };
  for (const PassGrids& input : inputs) {
    SCOPED_TRACE(input.landUse);
    expectSameAsInTurn(input);
  }
}

// Grids of random tokens, valid or not, and random white space between them.
TEST_F(ParallelPassTest, RandomGridsGiveTheSameOutcome) {
  const char* tokens[] = {"1",   "2",    "3", "0",   "-1", "31", "-99", "2.5", "1e0",
                          "nan", "+INF", "x", "12x", "1",  "2",  "1",   "2",   "3"};
  const char* spaces[] = {" ", "\n", "\r\n", "\t", "  "};
  std::mt19937 random(20261219);
  const auto pick = [&](auto& choices) {
    return choices[std::uniform_int_distribution<size_t>(0, std::size(choices) - 1)(random)];
  };
  const auto grid = [&](int32_t cells) {
    std::string text;
    const int32_t count = cells + std::uniform_int_distribution<int32_t>(-1, 2)(random);
    for (int32_t i = 0; i < count; ++i) text.append(pick(tokens)).append(pick(spaces));
    return text;
  };
  for (int round = 0; round < 40; ++round) {
    PassGrids input;
    input.rows = std::uniform_int_distribution<int32_t>(0, 5)(random);
    input.columns = std::uniform_int_distribution<int32_t>(0, 6)(random);
    input.landUse = grid(input.rows * input.columns);
    input.permeability = grid(input.rows * input.columns);
    input.basin = grid(input.rows * input.columns);
    SCOPED_TRACE(testing::Message() << input.rows << " x " << input.columns << "\n"
                                    << input.landUse << "\n"
                                    << input.permeability << "\n"
                                    << input.basin);
    expectSameAsInTurn(input);
  }
}

// Rows of more than one of the pass's blocks of 64 cells, with basins that change anywhere.
TEST_F(ParallelPassTest, RandomLongRowsGiveTheSameOutcome) {
  const char* tokens[] = {"1", "2", "3", "0", "-99", "2.5", "x", "1", "2", "1", "2", "3"};
  std::mt19937 random(7);
  const auto pick = [&](int32_t highest) {
    return std::uniform_int_distribution<int32_t>(0, highest)(random);
  };
  for (int round = 0; round < 5; ++round) {
    PassGrids input;
    input.rows = 1 + pick(1);
    input.columns = 60 + pick(80);
    const int32_t cells = input.rows * input.columns;
    int32_t basin = 1;
    for (int32_t cell = 0; cell < cells; ++cell) {
      // A failing token now and then, seldom enough that most rounds read on past a block.
      const bool anyToken = pick(150) == 0;
      input.landUse.append(anyToken ? tokens[pick(11)] : tokens[7 + pick(4)]).append(" ");
      input.permeability.append(tokens[7 + pick(3)]).append(" ");
      if (pick(20) == 0) basin = 1 + pick(4);
      input.basin.append(std::to_string(basin)).append(cell % 9 == 0 ? "\n" : " ");
    }
    SCOPED_TRACE(testing::Message() << input.rows << " x " << input.columns);
    expectSameAsInTurn(input);
  }
}

// Mappers side by side add up stretches of a basin apart, which gives its sum in cell order only
// when every sum is exact: here 1 + 1e30 is 1e30, so in cell order the basin's sum is 1, and
// stretches of two cells added up apart would give 0.
TEST_F(ParallelPassTest, SumsThatDependOnTheOrderAreMadeInCellOrder) {
  PassGrids input{1, 4, "1 2 3 1", "1 1 1 1", "1 1 1 1"};
  input.table = {3, 1, {1, 1e30f, -1e30f}};
  EXPECT_EQ(expectSameAsInTurn(input).totals, "1: 4 1.000000 0 0\n");
}

std::ptrdiff_t refuseWrite(platform::SystemFile, const char*, size_t) { return -1; }

// The CN grid's bytes written out by a thread of their own while the pass fills the next
// buffer, into a file or into memory: every byte in order through buffers far smaller than the
// text, none once closed, and a failed write reported by flush and close as without the thread.
TEST(WriteThreadTest, WritesEveryByteInOrderAndReportsAFailedWrite) {
  TempDir dir;
  std::string memory;
  for (const bool toMemory : {false, true}) {
    SCOPED_TRACE(toMemory ? "into memory" : "into a file");
    TextWriter writer;
    if (toMemory)
      writer.toMemory("cn.asc", memory, 16);
    else
      ASSERT_TRUE(writer.create(dir.file("cn.asc"), 16));
    ASSERT_TRUE(writer.writeOnThread());
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
      std::string field(" ");
      field.append(std::to_string(i)).append(i % 7 == 6 ? "\n" : "");
      writer.write(field);
      expected += crlf(field);
    }
    writer.endWriteThread();
    writer.write("after the thread\n");
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(toMemory ? memory : readFile(dir.file("cn.asc")), expected + "after the thread\r\n");
    writer.write("closed");
    EXPECT_FALSE(writer.flush());
  }

  TextWriter refused;
  ASSERT_TRUE(refused.create(dir.file("refused.asc"), 16, {refuseWrite, platform::closeFile}));
  ASSERT_TRUE(refused.writeOnThread());
  refused.write("a text longer than the sixteen bytes of the buffer\n");
  EXPECT_FALSE(refused.flush());
  refused.write("more\n");
  EXPECT_FALSE(refused.close());
}

TEST(PassProcessorsTest, TheSettingWhenItIsAWholeNumberOfOneOrMore) {
  struct Case {
    const char* setting;
    int processors;
  };
  const Case cases[] = {{nullptr, 6}, {"4", 4}, {"1", 1},  {"64", 64}, {"0", 6},
                        {"-2", 6},    {"", 6},  {"3x", 6}, {"two", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    EXPECT_EQ(passProcessorsFor(c.setting, 6), c.processors);
  }
}

// The processors that a process may use, from what the system states: the tightest quota of
// the group and the groups above it, rounded up; "max" or a text that holds no numbers is no
// limit; a v1 quota only where no v2 limit holds.
TEST(ProcessorLimitsTest, TheAffinityWithinTheTightestQuota) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* label;
    platform::ProcessorLimits limits;
    int processors;
  };
  const Case cases[] = {
      {"no group", {8, {}, {}}, 8},
      {"the affinity unknown", {0, {}, {}}, 4},
      {"no limit at any level", {8, {"max 100000\n", "max 100000\n", ""}, {}}, 8},
      {"a quota rounded up", {8, {"150000 100000\n", "max 100000\n"}, {}}, 2},
      {"a tighter one above", {8, {"400000 100000", "100000 100000", "max 100000"}, {}}, 1},
      {"a quota above the affinity", {2, {"800000 100000"}, {}}, 2},
      {"an unreadable cpu.max", {8, {"", "garbage", "300000 100000"}, {}}, 3},
      {"cgroup v1 only", {8, {}, {{"250000\n", "100000\n"}}}, 3},
      {"v1 without a quota", {8, {}, {{"-1\n", "100000\n"}, {"100000", "100000"}}}, 8},
      {"v1 unreadable, then the next mount", {8, {}, {{"x", "y"}, {"100000", "100000"}}}, 1},
      {"v2 before v1", {8, {"200000 100000"}, {{"100000", "100000"}}}, 2},
      {"v1 where v2 sets none", {8, {"max 100000"}, {{"100000", "100000"}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::usableProcessorsWithin(c.limits, 4), c.processors);
  }
  EXPECT_EQ(platform::unifiedGroupOf("12:cpu:/legacy\n0::/user.slice/app\n"), "/user.slice/app");
  EXPECT_EQ(platform::unifiedGroupOf("12:cpu:/legacy\n"), "");
  EXPECT_EQ(platform::unifiedGroupOf("0::/"), "/");
  EXPECT_EQ(platform::groupAndParents("/a/b"), (Texts{"/a/b", "/a", "/"}));
  EXPECT_EQ(platform::groupAndParents("/"), (Texts{"/"}));
  EXPECT_EQ(platform::groupAndParents(""), Texts{});
}

// What the plans must give at any count of processors: the pass on one thread where two
// processors or fewer are shared with the threads' extra work; a parser for each grid, the grids
// of the most text first to have more; two mappers only where the cells fill more than one
// stretch; no spin wait where the threads outnumber the processors; and never fewer threads of
// any kind for more processors.
TEST(PassPlanTest, MoreProcessorsNeverPlanFewerThreads) {
  const PassSizes large{int64_t{4000} * 4000, {60'000'000, 30'000'000, 80'000'000}};
  const PassSizes oneStretch{32768, {-1, -1, -1}};
  const auto parsers = [](const PassPlan& plan) {
    return plan.parsers[0] + plan.parsers[1] + plan.parsers[2];
  };
  for (const int processors : {1, 2}) {
    EXPECT_FALSE(passPlanFor(processors, large).sideBySide) << processors;
    EXPECT_EQ(passPlanFor(processors, large).mappers, 1u) << processors;
  }
  // Two processors have the land-use grid parsed ahead; one, none.
  EXPECT_FALSE(passPlanFor(1, large).parsedAhead);
  EXPECT_EQ(passPlanFor(2, large).parsedAhead, Grid::kLandUse);
  PassPlan fewer = passPlanFor(1, large);
  for (int processors = 2; processors <= 64; ++processors) {
    SCOPED_TRACE(processors);
    const PassPlan plan = passPlanFor(processors, large);
    EXPECT_GE(plan.sideBySide, fewer.sideBySide);
    EXPECT_GE(parsers(plan), parsers(fewer));
    EXPECT_GE(plan.mappers, fewer.mappers);
    EXPECT_GE(plan.parsers[indexOf(Grid::kBasin)], plan.parsers[indexOf(Grid::kLandUse)]);
    EXPECT_GE(plan.parsers[indexOf(Grid::kLandUse)], plan.parsers[indexOf(Grid::kPermeability)]);
    EXPECT_GE(plan.parsers[indexOf(Grid::kPermeability)], 1u);
    EXPECT_EQ(passPlanFor(processors, oneStretch).mappers, 1u);
    // The parsers, and the pass's thread with the writer or the two mappers.
    const size_t threads = parsers(plan) + 2;
    EXPECT_FALSE(plan.sideBySide && threads > static_cast<size_t>(processors) && plan.spinWaits);
    fewer = plan;
  }
  // A machine of many processors uses them all in some way.
  EXPECT_TRUE(fewer.sideBySide);
  EXPECT_TRUE(fewer.spinWaits);
  EXPECT_GT(fewer.mappers, 1u);
  EXPECT_GT(parsers(fewer), 3u);
}

// Threads beyond as many for each grid go to the grids of the most text; where the sizes tie or
// are not known (pipes), to the basin grid first, then the land-use grid's.
TEST(PassProcessorsTest, ParsersBeyondAsManyForEachGoToTheLargestGrids) {
  struct Case {
    size_t parsers;
    std::array<int64_t, 3> textBytes;  // land use, permeability, basins
    std::array<size_t, 3> shares;
  };
  const Case cases[] = {
      {1, {10, 20, 30}, {1, 1, 1}}, {3, {10, 20, 30}, {1, 1, 1}}, {4, {10, 20, 30}, {1, 1, 2}},
      {4, {50, 20, 30}, {2, 1, 1}}, {4, {30, 20, 30}, {1, 1, 2}}, {4, {-1, -1, -1}, {1, 1, 2}},
      {4, {-1, 5, -1}, {1, 2, 1}},  {5, {10, 40, 30}, {1, 2, 2}}, {5, {-1, -1, -1}, {2, 1, 2}},
      {6, {10, 20, 30}, {2, 2, 2}}, {7, {10, 20, 5}, {2, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parsers << " parsers, sizes " << c.textBytes[0] << " "
                                    << c.textBytes[1] << " " << c.textBytes[2]);
    EXPECT_EQ(shareParsers(c.parsers, c.textBytes), c.shares);
  }
}

}  // namespace
}  // namespace vornel::test
