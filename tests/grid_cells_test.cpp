// One grid's cells parsed ahead by threads of their own, alone: every cell in order to each of
// several mappers, with a lagging one; patches after cells that differ; a cancel while a parser
// waits for memory; a pipe that stalls; and the source given back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mapping/grid_cells.h"
#include "test_support.h"
#include "textio/byte_source.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vornel::test {
namespace {

constexpr ClassTest kClasses{9, 0};  // 1..9 pass, as 0..8

// The text of `cells` cells whose numbers are 1..9 over and over, and what the pass gets of each.
std::string gridText(int64_t cells) {
  std::string text;
  for (int64_t cell = 0; cell < cells; ++cell)
    text += std::to_string(cell % 9 + 1) + (cell % 13 == 12 ? "\n" : " ");
  return text;
}
int32_t classOf(int64_t cell) { return static_cast<int32_t>(cell % 9); }

// The classes that one mapper takes: its stretches `mapper`, mapper + mappers, ..., each cell
// once, leaving the cells before each stretch as it starts it. The lagging mapper sleeps now and
// then, so that the others run ahead of it by as many chunks as the threads let them.
std::vector<int32_t> mapStretches(GridCells& cells, int64_t total, size_t mapper, size_t mappers,
                                  int64_t stretchCells, bool lags) {
  std::vector<int32_t> classes;
  for (int64_t first = static_cast<int64_t>(mapper) * stretchCells; first < total;
       first += static_cast<int64_t>(mappers) * stretchCells) {
    cells.leaveBefore(first, mapper);
    if (lags && first % (5 * stretchCells) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int64_t cell = first; cell < std::min(first + stretchCells, total);) {
      const GridCells::Run run = cells.cellsFrom(cell, mapper);
      if (run.count == 0) return classes;
      for (size_t i = 0; i < run.count && cell < std::min(first + stretchCells, total); ++i, ++cell)
        classes.push_back(run.classes[i]);
    }
  }
  cells.leaveBefore(INT64_MAX, mapper);
  return classes;
}

TEST(GridCellsTest, EveryMapperTakesItsCellsInOrder) {
  constexpr int64_t kCells = 700, kStretch = 7;
  const std::string text = gridText(kCells) + "99 after";
  struct Case {
    size_t mappers, parsers, chunkBytes;
    bool lagging, spin;
  };
  const Case cases[] = {
      {1, 1, 1, false, true},     {1, 3, 5, false, false}, {2, 1, 3, true, true},
      {2, 5, 1, true, false},     {3, 2, 64, true, true},  {3, 4, 2, false, true},
      {2, 2, 100000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.mappers << " mappers, " << c.parsers << " parsers, chunks of " << c.chunkBytes
                 << " bytes" << (c.lagging ? ", lagging" : ""));
    ByteSource source = ByteSource::ofText(text, 4);
    GridCells cells;
    ASSERT_TRUE(cells.start(source, {.cells = kCells,
                                     .test = kClasses,
                                     .chunkBytes = c.chunkBytes,
                                     .parsers = c.parsers,
                                     .mappers = c.mappers,
                                     .spin = c.spin}));
    cells.go();
    std::vector<std::vector<int32_t>> taken(c.mappers);
    std::vector<std::thread> others;
    for (size_t mapper = 1; mapper < c.mappers; ++mapper)
      others.emplace_back([&, mapper] {
        taken[mapper] = mapStretches(cells, kCells, mapper, c.mappers, kStretch, false);
      });
    taken[0] = mapStretches(cells, kCells, 0, c.mappers, kStretch, c.lagging);
    for (std::thread& thread : others) thread.join();
    for (size_t mapper = 0; mapper < c.mappers; ++mapper) {
      std::vector<int32_t> expected;
      for (int64_t first = static_cast<int64_t>(mapper) * kStretch; first < kCells;
           first += static_cast<int64_t>(c.mappers) * kStretch)
        for (int64_t cell = first; cell < std::min(first + kStretch, kCells); ++cell)
          expected.push_back(classOf(cell));
      EXPECT_EQ(taken[mapper], expected) << "mapper " << mapper;
    }
    EXPECT_EQ(cells.cellsFrom(kCells).count, 0u);  // no cell after the grid's
    std::optional<ByteSource> back = cells.finish();
    ASSERT_TRUE(back.has_value());
    // Given back after the last chunk taken: never before the last cell's text.
    EXPECT_TRUE(endsWith(text, restOf(*back)));
    EXPECT_LE(restOf(*back).size(), std::string("99 after").size());
  }
}

// A parser stops matching repeats among cells that differ, and takes them up again in the
// patches after them, in the same chunk: every cell keeps its own class.
TEST(GridCellsTest, PatchesAfterCellsThatDifferKeepTheirClasses) {
  constexpr int64_t kDiffer = 9000, kCells = 12000;
  const auto classNumber = [](int64_t cell) { return (cell < kDiffer ? cell : cell / 40) % 9 + 1; };
  std::string text;
  for (int64_t cell = 0; cell < kCells; ++cell) text += std::to_string(classNumber(cell)) + " ";
  ByteSource source = ByteSource::ofText(text, 1 << 16);
  GridCells cells;
  ASSERT_TRUE(cells.start(source, {.cells = kCells,
                                   .test = kClasses,
                                   .chunkBytes = 1 << 20,
                                   .parsers = 1,
                                   .mappers = 1,
                                   .spin = false}));
  cells.go();
  const std::vector<int32_t> taken = mapStretches(cells, kCells, 0, 1, 1000, false);
  std::vector<int32_t> expected;
  for (int64_t cell = 0; cell < kCells; ++cell)
    expected.push_back(static_cast<int32_t>(classNumber(cell) - 1));
  EXPECT_EQ(taken, expected);
  EXPECT_TRUE(cells.finish().has_value());
}

TEST(GridCellsTest, ACellThatCannotBeReadEndsTheCells) {
  ByteSource source = ByteSource::ofText("1 2 3 4 12x 5 6", 3);
  GridCells cells;
  ASSERT_TRUE(cells.start(source, {.cells = 7, .test = kClasses, .chunkBytes = 2, .parsers = 3}));
  cells.go();
  std::vector<int32_t> classes;
  for (int64_t cell = 0;; ++cell) {
    const GridCells::Run run = cells.cellsFrom(cell);
    if (run.count == 0) break;
    classes.push_back(run.classes[0]);
  }
  EXPECT_EQ(classes, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(cells.finish().has_value());
}

// A mapper that takes no cell after the first holds every chunk: the parsers wait for memory,
// and a cancel ends them, the source given back.
TEST(GridCellsTest, ACancelEndsAParserThatWaitsForMemory) {
  const std::string text = gridText(5000);
  ByteSource source = ByteSource::ofText(text, 16);
  GridCells cells;
  ASSERT_TRUE(
      cells.start(source, {.cells = 5000, .test = kClasses, .chunkBytes = 4, .parsers = 2}));
  cells.go();
  ASSERT_GT(cells.cellsFrom(0).count, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the parsers fill their chunks
  cells.cancel();
  EXPECT_EQ(cells.cellsFrom(100000).count, 0u);  // a cancelled wait finds no cell
  std::optional<ByteSource> back = cells.finish();
  ASSERT_TRUE(back.has_value());
  EXPECT_LT(restOf(*back).size(), text.size());
}

// When one grid's thread cannot start, the pass reads in turn: threads finished before go()
// leave their source where it was, and while they run the caller's source keeps the name.
TEST(GridCellsTest, ThreadsFinishedBeforeTheyGoLeaveTheSourceUnread) {
  ByteSource source = ByteSource::ofText("1 2 3 4", 1);
  GridCells cells;
  ASSERT_TRUE(cells.start(source, {.cells = 4, .test = {3, 0}, .chunkBytes = 1, .parsers = 2}));
  std::optional<ByteSource> back = cells.finish();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(restOf(*back), "1 2 3 4");
  EXPECT_FALSE(cells.finish().has_value());  // given back once
}

#ifndef _WIN32
// A pipe whose writer stops half-way: the mapper gets every cell parsed before the parser's
// read waits on the pipe, and finish() leaves that parser to the pipe, with the source.
TEST(GridCellsTest, APipeThatStallsLeavesTheCellsReadSoFarAndTheSourceToItsThread) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string first = "1 2 3 ";
  ASSERT_EQ(::write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ByteSource source = ByteSource::borrow(ends[0], 64);
  GridCells cells;
  ASSERT_TRUE(cells.start(source, {.cells = 10, .test = kClasses, .chunkBytes = 64, .parsers = 2}));
  cells.go();
  const GridCells::Run run = cells.cellsFrom(0);
  ASSERT_EQ(run.count, 3u);
  EXPECT_EQ(run.classes[2], 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a parser's read waits
  cells.cancel();
  EXPECT_FALSE(cells.finish().has_value());
  // The parser reads on to the pipe's end and ends; the read end is left open for it.
  const std::string rest = "4 5 6 7 8 9 10 ";
  EXPECT_EQ(::write(ends[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(ends[1]);
}
#endif

}  // namespace
}  // namespace vornel::test
