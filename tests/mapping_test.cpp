// The CN mapping: the cell tests, the cell pass with its basin totals, the means, the summary and
// the basin results.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mapping/basin_report.h"
#include "mapping/basin_results.h"
#include "mapping/basin_totals.h"
#include "mapping/cell_pass.h"
#include "mapping/cell_read.h"
#include "mapping/entry_slots.h"
#include "model/cn_table.h"
#include "pass_harness.h"
#include "test_support.h"
#include "textio/number_text.h"
#include "working_folder.h"

namespace vornel::test {
namespace {

using namespace std::string_literals;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// --- the cell tests

// The class numbers are the integer parts of the values (read by the text reader); a value with
// none gives 0.
struct CellCase {
  int32_t landUse, permeability, basin;
  ClassTests tests;
  bool valid;
};

/// The same no-data value in the three grids.
NoDataValues everywhere(double noData) { return {noData, noData, noData}; }

// --- the cells' classes as the pass reads them

// The classes of a text's tokens, each parsed on its own: up to the first that is no value.
std::vector<int32_t> classesTokenByToken(const std::string& text, const ClassTest& test) {
  std::vector<int32_t> classes;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\n\v\f\r", at)) != std::string::npos) {
    const size_t end = std::min(text.find_first_of(" \t\n\v\f\r", at), text.size());
    const std::string token = text.substr(at, end - at) + std::string(ByteSource::kSentinels, '\0');
    int32_t number = 0;
    const ParseResult read = parseCellClass(token.data(), token.data() + (end - at), number);
    if (read.code == ParseCode::kNone) break;
    classes.push_back(testedClass(number, test));
    at = end;
  }
  return classes;
}

// Cells that differ from their neighbours, long enough for the reader to stop matching them
// for some pieces, then patches of one class, some of the tokens seen before: matched or not,
// each cell gets its own token's class.
std::string neighboursDifferThenPatches() {
  std::string text;
  for (int cell = 0; cell < 3000; ++cell) text += std::to_string(1 + cell * 7 % 29) + " ";
  for (int patch = 0; patch < 40; ++patch)
    for (int cell = 0; cell < 60; ++cell) text += std::to_string(1 + patch % 29) + "\n";
  for (int cell = 0; cell < 3000; ++cell) text += std::to_string(1 + cell % 3) + " ";
  return text + "12 12 12";
}

// Most cells repeat the text of the one before, which is then matched, a word of short tokens
// at a time, in place of a parse, as is a token that only a full parse takes (a null cell's)
// when it comes again: each cell must still get the class of its own token, where a token
// begins as the one before, ends in other white space, stands across a window's edge or at the
// end of the data, is too long to keep, or is no value, or the matches stop after cells that
// differ; read in pieces of any count.
TEST(CellClassesTest, RepeatedTextGivesEachCellTheClassOfItsOwnToken) {
  const ClassTest test{30, 2, 3};  // classes 1 to 30, 2 the no-data value's, times 3
  const ClassLookup lookup(test);
  const std::string texts[] = {
      "1 1 1 1 1 1 1 1 1 11 1 1 111 1 1 1 1 1 1\n1 1",
      "1 1 1 1 11 1 1 1 12 1 1 1 1\t1 1 1 1 1\n",
      "11 11 11 111 11 11 112 11 11 11\n11 11 11 11",
      "22 22 22 22 221 22 22 22 22 22 22 2222 22 22 22 22",
      "11 11 11 11 1 11 11 1 1 1 1 11\t11\n11 11 11 11 111 11 11",
      "-9999 -9999 -9999 5 -9999 5 5 5 5 5 5 5 5 -99999 -9999",
      "2 2 2 3 3 3 3 3 3 3 3 3 3 3 3 31 31 31 0 0 0 -0 -0 +3 +3 3",
      "1234567 1234567 1234567 12345678 12345678 123456789 123456789 1",
      "7.5 7.5 7.5 7.50 7.5 7.5e0 7.5 nan nan NaN 1e10 1e10",
      "  4  4  4 4 4\n\n4\n4 4 4 4 4 4 x 4 4",
      "4 4 4 4 4 4 44",
      "7 7 7 123 123 123 7 7 12\t12\t12 5 5\n5 5 05 05 005 5 5 1234 1234 5 -0 -0 0 0 00 0",
      "3 3 -9999 3 3 -9999 -9999 3 12 -9999 12 -9999\n12 -9999 7.5 3 7.5 -9999 3 -99999 3 -9999",
      neighboursDifferThenPatches(),
  };
  for (const std::string& text : texts) {
    const std::vector<int32_t> expected = classesTokenByToken(text, test);
    for (const size_t windowSize : {size_t{1}, size_t{3}, size_t{7}, ByteSource::kWindowSize}) {
      for (const std::vector<size_t>& pieces : {std::vector<size_t>{64}, {1, 2, 3, 5, 9}}) {
        SCOPED_TRACE(testing::Message() << "\"" << text << "\", window " << windowSize
                                        << ", pieces of " << pieces.back());
        ByteSource source = ByteSource::ofText(text, windowSize);
        GridBody body = bodyOf(source);
        std::vector<int32_t> classes;
        for (size_t piece = 0;; ++piece) {
          const size_t asked = pieces[piece % pieces.size()];
          constexpr int32_t kUntouched = 12345;  // no class is; nothing past the asked is stored
          std::array<int32_t, 68> read;
          read.fill(kUntouched);
          const size_t count = readTestedClasses(body, read.data(), asked, lookup);
          classes.insert(classes.end(), read.begin(), read.begin() + count);
          EXPECT_EQ(std::count(read.begin() + asked, read.end(), kUntouched), 68 - asked);
          if (count < asked) break;
        }
        EXPECT_EQ(classes, expected);
      }
    }
  }
}

// A cell is valid when each grid's test passes its class.
TEST(ClassTestsTest, ACellIsValidWhenEveryGridPassesIt) {
  const ClassTests usual = classTests(3, 2, kMaxBasins, everywhere(-99));
  const ClassTests noDataOne = classTests(3, 2, kMaxBasins, everywhere(1));
  const ClassTests noDataTwo = classTests(3, 2, kMaxBasins, everywhere(2));
  const ClassTests noDataHalf = classTests(3, 2, kMaxBasins, everywhere(2.5));
  const ClassTests wideBasins = classTests(3, 2, 40, everywhere(-99));
  const ClassTests noDataInf = classTests(3, 2, kMaxBasins, everywhere(kInf));
  const ClassTests noDataNaN = classTests(3, 2, kMaxBasins, everywhere(kNaN));
  const ClassTests noClasses = classTests(-3, -2, kMaxBasins, everywhere(-99));
  // Land use 1, permeability 2, basins 3: each grid's class tested against its own value only.
  const ClassTests eachOwn = classTests(3, 2, kMaxBasins, {1, 2, 3});
  const CellCase cases[] = {
      {3, 2, 5, usual, true},
      {1, 1, 1, usual, true},
      {4, 2, 5, usual, false},  // n1 + 1
      {3, 3, 5, usual, false},  // n2 + 1
      {0, 2, 5, usual, false},
      {3, 0, 5, usual, false},
      {-1, 2, 5, usual, false},
      {3, 2, std::numeric_limits<int32_t>::min(), usual, false},
      {3, 2, 30, usual, true},
      {3, 2, 31, usual, false},
      {3, 2, 0, usual, false},
      {3, 2, 35, wideBasins, true},  // nbac above 30 widens the basin range
      {3, 2, 41, wideBasins, false},
      {1, 2, 5, noDataOne, false},  // a whole no-data value within the class limits
      {2, 1, 5, noDataOne, false},
      {2, 2, 1, noDataOne, false},
      {2, 2, 5, noDataOne, true},
      {2, 1, 5, noDataTwo, false},
      {2, 2, 5, noDataHalf, true},  // no class number equals 2.5
      {3, 2, 5, noDataInf, true},   // ranges alone
      {3, 2, 5, noDataNaN, true},
      {1, 1, 1, noClasses, false},  // negative counts admit no class
      {-1, -1, 1, noClasses, false},
      {1, 1, 1, eachOwn, false},
      {2, 1, 1, eachOwn, true},
      {2, 2, 1, eachOwn, false},
      {3, 1, 3, eachOwn, false},
      {2, 1, 2, eachOwn, true},
  };
  for (const CellCase& c : cases) {
    const ClassTest &landUse = c.tests[indexOf(Grid::kLandUse)],
                    &permeability = c.tests[indexOf(Grid::kPermeability)],
                    &basin = c.tests[indexOf(Grid::kBasin)];
    SCOPED_TRACE(testing::Message() << c.landUse << " " << c.permeability << " " << c.basin
                                    << " no-data classes " << landUse.noDataClass << " "
                                    << permeability.noDataClass << " " << basin.noDataClass);
    const bool valid = testedClass(c.landUse, landUse) >= 0 &&
                       testedClass(c.permeability, permeability) >= 0 &&
                       testedClass(c.basin, basin) >= 0;
    EXPECT_EQ(valid, c.valid);
  }
}

// The classes looked up, those of the numbers of one to three digits, are the test's own.
TEST(ClassTestsTest, TheLookUpGivesTheClassesOfTheTest) {
  const ClassTest tests[] = {{30, 2, 3}, {999, 999, 1}, {1000, 0, 7}, {0, 0, 1}, {5, 0, 1}};
  for (const ClassTest& test : tests) {
    const ClassLookup lookup(test);
    for (const int32_t number : {std::numeric_limits<int32_t>::min(), -9999, -1, 1000, 1001, 123456,
                                 std::numeric_limits<int32_t>::max()})
      EXPECT_EQ(lookup(number), testedClass(number, test)) << number;
    for (int32_t number = 0; number < ClassLookup::kShortNumbers; ++number) {
      ASSERT_EQ(lookup(number), testedClass(number, test)) << number;
      ASSERT_EQ(lookup.ofShort(number), testedClass(number, test)) << number;
    }
  }
}

TEST(NullCellFieldTest, AFractionIsWrittenAsTheHeaderStatesIt) {
  const std::pair<double, const char*> cases[] = {
      {-9999, " -9999"},
      {1, "    1"},
      {-0.0, "   -0"},
      {-2147483647, " -2147483647"},
      {4294967295, " 4294967295"},
      {-99.5, " -99.500000"},
      {-1.234567890123, " -1.234567890123"},
      {kInf, " +INF"},
      {-kNaN, " -NAN"},
  };
  for (const auto& [noData, field] : cases) EXPECT_EQ(nullCellField(noData), field) << noData;
}

// --- basin totals

TEST(BasinTotalsTest, HoldsAnyBasinNumberDenseOrSparse) {
  BasinTotals totals;
  totals.of(3).validCells = 2;
  totals.of(40000).validCells = 5;   // grows the dense part
  totals.of(100000).validCells = 7;  // beyond it
  totals.of(100000).sum = 1.5;
  EXPECT_EQ(totals.find(3).validCells, 2);
  EXPECT_EQ(totals.find(40000).validCells, 5);
  EXPECT_EQ(totals.find(100000).validCells, 7);
  EXPECT_EQ(totals.find(100000).sum, 1.5);
  for (int32_t never : {0, 4, 99999, 200000, -1}) EXPECT_EQ(totals.find(never).validCells, 0);
}

// --- the cell pass

// (1,1) = 70, (1,2) = 80, (2,1) = 60, (2,2) = 75, (3,1) = 72.5, (3,2) = 73.5
const CnTable kTable{3, 2, {70, 80, 60, 75, 72.5f, 73.5f}};

class CellPassTest : public InWorkingFolder {
 protected:
  /// The three grids' bodies, read through windows of the given size.
  void setGrids(const std::string& landUse, const std::string& permeability,
                const std::string& basin, size_t windowSize = ByteSource::kWindowSize) {
    gridsIn = {readerOf("uso.asc", landUse, windowSize),
               readerOf("perm.asc", permeability, windowSize),
               readerOf("bac.asc", basin, windowSize)};
  }
  CellsRead pass(int32_t rows, int32_t columns, const NoDataValues& noData, int32_t nbac = 3,
                 const CnTable& table = kTable, const PassPlan& plan = {}) {
    written =
        runPassInMemory(gridsIn, passHeaders(rows, columns, noData), table, nbac, totals, plan);
    return written.read;
  }
  CellsRead pass(int32_t rows, int32_t columns, double noData, int32_t nbac = 3,
                 const CnTable& table = kTable) {
    return pass(rows, columns, everywhere(noData), nbac, table);
  }

  std::array<ByteSource, 3> gridsIn;
  BasinTotals totals;
  PassWritten written;  // by the last pass
};

// Windows that end inside or right after a value, so that each grid's read goes on in the next
// window at every place of a row; and the window of every run.
constexpr size_t kWindowSizes[] = {1, 2, 3, 7, ByteSource::kWindowSize};

struct PassCase {
  const char* label;
  int32_t rows, columns;
  const char *landUse, *permeability, *basin;
  NoDataValues noData;
  int32_t nbac;
  const char* body;
  int64_t nullCells;
};

TEST_F(CellPassTest, WritesOneFieldPerCellAndOneLinePerRow) {
  const PassCase cases[] = {
      {"typical", 2, 3, "3 1 2\n1 1 9\n", "2 1 1\n2 1 1\n", "5 5 5\n7 -99 5\n", everywhere(-99), 3,
       "   74   70   60\n   80  -99  -99\n", 2},
      {"no row", 0, 4, "8", "8", "8", everywhere(-99), 3, "", 0},
      // With small windows some hold white space only: the read goes on to the next one.
      {"runs of white space", 2, 3, "\n\n  3 \t\t 1      2\n\n\n1 1     9  \n", "2 1 1\n2 1 1",
       "5 5 5\n7 -99 5\n\n\n\n\n\n\n\n", everywhere(-99), 3, "   74   70   60\n   80  -99  -99\n",
       2},
      {"no column", 3, 0, "8", "8", "8", everywhere(-99), 3, "\n\n\n", 0},
      {"no-data value 1", 1, 2, "1 2", "2 2", "3 3", everywhere(1), 3, "    1   75\n", 1},
      // A fraction would be rounded away by the number field, and the null cells read as CN.
      {"no-data value -99.5", 1, 2, "0 1", "1 1", "1 1", everywhere(-99.5), 3, " -99.500000   70\n",
       1},
      // No GIS reads a NaN or an infinity as an empty cell: the grid declares the default.
      {"infinite no-data value", 1, 2, "0 1", "1 1", "1 1", everywhere(-kInf), 3, " -9999   70\n",
       1},
      {"NaN no-data value", 1, 1, "0", "1", "1", everywhere(kNaN), 3, " -9999\n", 1},
      {"no-data value of a 32-bit integer raster", 1, 2, "0 1", "1 1", "1 1",
       everywhere(-2147483647), 3, " -2147483647   70\n", 1},
      {"each grid its own no-data value, the land use's written",
       1,
       3,
       "1 2 2",
       "1 1 2",
       "1 1 1",
       {1, 2, 3},
       3,
       "    1   60    1\n",
       2},
      {"values truncated toward zero", 1, 3, "3.9 1.2 -0.5", "2.99 1 1", "5.5 1e0 1",
       everywhere(-99), 3, "   74   70  -99\n", 1},
      {"a class number meets the no-data value", 1, 2, "2.7 1", "1 1", "1 1", everywhere(2), 3,
       "    2   70\n", 1},
      {"NaN, infinity, 2^31", 1, 3, "+NAN +INF 3e9", "1 1 1", "1 1 1", everywhere(-99), 3,
       "  -99  -99  -99\n", 3},
      {"numbers taken in sequence, the rest unread", 2, 2, "1 1 1\n1 9 9", "1 1 1 1 9",
       "1\n1\n1\n1\n", everywhere(-99), 3, "   70   70\n   70   70\n", 0},
      {"basins nbac+1 to 30 valid", 1, 2, "1 1", "1 1", "25 31", everywhere(-99), 10,
       "   70  -99\n", 1},
      {"nbac above 30 widens the basins", 1, 2, "1 1", "1 1", "35 41", everywhere(-99), 40,
       "   70  -99\n", 1},
  };
  for (const PassCase& c : cases) {
    for (size_t windowSize : kWindowSizes) {
      SCOPED_TRACE(testing::Message() << c.label << ", window " << windowSize);
      setGrids(c.landUse, c.permeability, c.basin, windowSize);
      EXPECT_FALSE(pass(c.rows, c.columns, c.noData, c.nbac).stopped());
      EXPECT_EQ(written.console, std::string(static_cast<size_t>(c.rows), '.'));
      EXPECT_EQ(written.cnGrid, crlf(c.body));
      EXPECT_EQ(written.nullCells, c.nullCells);
      if (c.rows == 0 || c.columns == 0) {  // no number was read
        EXPECT_EQ(nextToken(gridsIn[indexOf(Grid::kLandUse)]), "8");
      }
    }
  }
}

TEST_F(CellPassTest, AddsEveryValidCellToItsBasinAndCountsItsNullCellsByCause) {
  // Basin 5: three valid cells, a land-use class 9, a permeability 3, a land use and a
  // permeability both without data (the land use's); basin 7: one valid cell, one permeability
  // 0.5; no basin: the basin grid's no-data value, 0 and 31.
  setGrids("3 1 2 9 1 -99 1 1 1 1 1", "2 1 1 1 3 -99 1 0.5 1 1 1", "5 5 5 5 5 5 7 7 -99 0 31");
  EXPECT_FALSE(pass(1, 11, -99).stopped());
  EXPECT_EQ(written.nullCells, 7);
  const BasinTotal five = totals.find(5);
  EXPECT_EQ(five.validCells, 3);
  EXPECT_EQ(five.sum, 73.5 + 70 + 60);  // the entries themselves, fractions kept
  EXPECT_EQ(five.landUseNulls, 2);
  EXPECT_EQ(five.permeabilityNulls, 1);
  EXPECT_EQ(five.cells(), 6);
  const BasinTotal seven = totals.find(7);
  EXPECT_EQ(seven.validCells, 1);
  EXPECT_EQ(seven.sum, 70);
  EXPECT_EQ(seven.landUseNulls, 0);
  EXPECT_EQ(seven.permeabilityNulls, 1);
  for (int32_t none : {0, 9, 31}) EXPECT_EQ(totals.find(none).cells(), 0) << none;
}

// With a storm, every valid cell is counted by its basin and its table entry, across blocks of
// cells and basins that change within them; null cells are in no count.
TEST_F(CellPassTest, WithEntryCountsEachValidCellIsCountedByBasinAndEntry) {
  std::string landUse, permeability, basin;
  std::vector<uint64_t> expected[3] = {std::vector<uint64_t>(6), std::vector<uint64_t>(6),
                                       std::vector<uint64_t>(6)};
  for (int cell = 0; cell < 200; ++cell) {
    const int i = cell % 4, j = cell % 3, b = (cell / 7) % 3 + 1;  // class 4 and 3 are null
    landUse += std::to_string(i) + " ";
    permeability += std::to_string(j) + " ";
    basin += std::to_string(b) + " ";
    if (i >= 1 && i <= 3 && j >= 1 && j <= 2)
      ++expected[b - 1][static_cast<size_t>((i - 1) * 2 + (j - 1))];
  }
  for (const PassPlan& plan : {PassPlan{}, PassPlan{.sideBySide = true, .mappers = 2}}) {
    totals = BasinTotals(kTable.values.size());
    setGrids(landUse, permeability, basin);
    ASSERT_FALSE(pass(10, 20, everywhere(-99), 3, kTable, plan).stopped());
    for (int32_t b = 1; b <= 3; ++b) {
      EXPECT_EQ(totals.entryCounts(b), expected[b - 1]) << b;
    }
    EXPECT_TRUE(totals.entryCounts(4).empty());
  }
}

// A null cell counts for its basin when the basin grid's test passes, against the land-use grid
// when that grid's test fails too, else against the permeability grid, whose class 3 fails.
TEST_F(CellPassTest, NullCellCountsAgainstTheFirstOfBasinLandUseAndPermeabilityToFail) {
  enum class CountedIn { kNoBasin, kLandUse, kPermeability };
  struct Case {
    const char *landUse, *basin;
    int32_t nbac;
    NoDataValues noData;
    CountedIn counted;
  };
  const NoDataValues usual = everywhere(-99);
  const NoDataValues eachOwn{1, 2, 3};  // land use 1, permeability 2, basins 3
  const Case cases[] = {
      {"3", "0", 3, usual, CountedIn::kNoBasin},
      {"3", "31", 3, usual, CountedIn::kNoBasin},
      // The land use fails too: no basin to count it in.
      {"0", "-1", 3, usual, CountedIn::kNoBasin},
      {"3", "35", 40, usual, CountedIn::kPermeability},
      {"3", "41", 40, usual, CountedIn::kNoBasin},
      {"2", "3", 3, eachOwn, CountedIn::kNoBasin},  // the basin grid's no-data class
      {"0", "5", 3, usual, CountedIn::kLandUse},
      {"+NAN", "5", 3, usual, CountedIn::kLandUse},
      {"4", "5", 3, usual, CountedIn::kLandUse},
      {"-1", "5", 3, usual, CountedIn::kLandUse},
      {"1", "5", 3, eachOwn, CountedIn::kLandUse},  // the land-use grid's no-data class
      {"3", "5", 3, usual, CountedIn::kPermeability},
      {"2", "30", 3, eachOwn, CountedIn::kPermeability},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "land use " << c.landUse << ", basin " << c.basin);
    totals = BasinTotals();
    setGrids(c.landUse, "3", c.basin);
    EXPECT_FALSE(pass(1, 1, c.noData, c.nbac).stopped());
    EXPECT_EQ(written.nullCells, 1);
    const BasinTotal total = totals.find(std::atoi(c.basin));
    EXPECT_EQ(total.validCells, 0);
    EXPECT_EQ(total.landUseNulls, c.counted == CountedIn::kLandUse ? 1 : 0);
    EXPECT_EQ(total.permeabilityNulls, c.counted == CountedIn::kPermeability ? 1 : 0);
  }
}

// A basin whose cells add NaN entries of both signs: its sum is the last one's, whichever way
// the processor's addition of two NaNs would go.
TEST_F(CellPassTest, ANaNEntryTakesTheSumsPlace) {
  const CnTable table{1, 3, {kNaN, -kNaN, 70}};
  for (const PassPlan& plan : {PassPlan{}, PassPlan{true, 2, 2, 2, 2}}) {
    SCOPED_TRACE(plan.sideBySide ? "side by side" : "in turn");
    totals = BasinTotals();
    setGrids("1 1 1 1 1", "1 2 2 1 3", "1 1 2 2 2");
    EXPECT_FALSE(pass(1, 5, everywhere(-99), 3, table, plan).stopped());
    ASSERT_TRUE(std::isnan(totals.find(1).sum));
    EXPECT_TRUE(std::signbit(totals.find(1).sum));  // +NaN, then -NaN
    ASSERT_TRUE(std::isnan(totals.find(2).sum));
    EXPECT_FALSE(std::signbit(totals.find(2).sum));  // -NaN, +NaN, then 70
  }
}

// The pass against a model of it, cell by cell, on grids whose rows run over many blocks of
// cells, with basins that change anywhere in them, every kind of null cell, fractional CN values
// and fields of every length: the same CN grid, totals and null count, read in turn and side by
// side.
TEST_F(CellPassTest, MatchesACellByCellModelOnLongRows) {
  // Entry (2,1) is too long for one copy of a field; (1,2) is a fraction.
  const CnTable table{3, 2, {70, 80.5f, 1e20f, 75, -3.25f, 98}};
  struct Model {
    std::string cnGrid;
    std::map<int32_t, BasinTotal> totals;
    int64_t nullCells = 0;
  };
  std::mt19937 random(7);
  for (const double noData : {-9999.0, -3.4028234663852886e+38, 2.0, -99.5}) {
    for (const int32_t columns : {1, 63, 64, 65, 200, 1000}) {
      SCOPED_TRACE(testing::Message() << "no-data " << noData << ", " << columns << " columns");
      const int32_t rows = 5, nbac = 12;
      const std::string noDataText = std::to_string(noData);
      const std::string nullField = nullCellField(noData);
      std::string grids[3];
      Model model;
      int32_t basin = 1;
      for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
          if (random() % 40 == 0) basin = 1 + static_cast<int32_t>(random() % 33);  // some past 30
          int32_t values[3] = {1 + static_cast<int32_t>(random() % 4),
                               1 + static_cast<int32_t>(random() % 3), basin};
          if (random() % 4 == 0) values[random() % 3] = static_cast<int32_t>(random() % 2) - 1;
          const bool noDataCell = random() % 8 == 0;
          const size_t noDataGrid = random() % 3;
          for (size_t grid = 0; grid < 3; ++grid)
            grids[grid] +=
                (noDataCell && grid == noDataGrid ? noDataText : std::to_string(values[grid])) +
                " ";
          const auto passes = [&](size_t grid, int32_t highest) {
            const bool isNoData = noDataCell && grid == noDataGrid;
            return !isNoData && values[grid] >= 1 && values[grid] <= highest &&
                   !(noData == 2.0 && values[grid] == 2);
          };
          const bool inBasin = passes(2, 30), landUse = passes(0, 3), permeability = passes(1, 2);
          if (inBasin && landUse && permeability) {
            const float cn = table.values[table.indexOf(values[0], values[1])];
            char field[kNumberTextCapacity];
            model.cnGrid.append(field, formatNumberField(cn, field));
            ++model.totals[basin].validCells;
            model.totals[basin].sum += cn;
            continue;
          }
          model.cnGrid += nullField;
          ++model.nullCells;
          if (inBasin)
            ++(landUse ? model.totals[basin].permeabilityNulls : model.totals[basin].landUseNulls);
        }
        model.cnGrid += "\r\n";
        for (std::string& grid : grids) grid += "\n";
      }
      for (const PassPlan& plan : {PassPlan{}, PassPlan{true, 16, 4, 2, 2}}) {
        SCOPED_TRACE(plan.sideBySide ? "side by side" : "in turn");
        totals = BasinTotals();
        setGrids(grids[0], grids[1], grids[2]);
        EXPECT_FALSE(pass(rows, columns, everywhere(noData), nbac, table, plan).stopped());
        EXPECT_EQ(written.cnGrid, model.cnGrid);
        EXPECT_EQ(written.nullCells, model.nullCells);
        for (int32_t number = 0; number <= 33; ++number) {
          const BasinTotal found = totals.find(number), expected = model.totals[number];
          EXPECT_EQ(found.validCells, expected.validCells) << number;
          EXPECT_EQ(found.sum, expected.sum) << number;
          EXPECT_EQ(found.landUseNulls, expected.landUseNulls) << number;
          EXPECT_EQ(found.permeabilityNulls, expected.permeabilityNulls) << number;
        }
      }
    }
  }
}

// Basins are counted by number, within the dense totals and beyond them.
TEST_F(CellPassTest, CountsBasinsInTheDenseTotalsAndBeyondThem) {
  for (int32_t nbac : {40, 200000}) {
    SCOPED_TRACE(nbac);
    totals = BasinTotals();
    setGrids("1 2 1 1 1 9 1", "1 1 2 1 1 1 9", "7 40 39 70000 199999 40 199999");
    EXPECT_FALSE(pass(1, 7, -99, nbac).stopped());
    EXPECT_EQ(totals.find(7).validCells, 1);
    EXPECT_EQ(totals.find(40).sum, 60);
    EXPECT_EQ(totals.find(40).landUseNulls, 1);
    EXPECT_EQ(totals.find(39).sum, 80);
    const int64_t beyond = nbac > 70000 ? 1 : 0;
    EXPECT_EQ(totals.find(70000).validCells, beyond);
    EXPECT_EQ(totals.find(199999).validCells, beyond);
    EXPECT_EQ(totals.find(199999).permeabilityNulls, beyond);
    EXPECT_EQ(written.nullCells, 4 - 2 * beyond);
  }
}

TEST_F(CellPassTest, SumsAndCountsLoseNoCell) {
  const CnTable ones{1, 1, {1}};
  totals.of(1) = {std::numeric_limits<int32_t>::max(), 16777216.0};
  setGrids("1 1", "1 1", "1 70000");
  EXPECT_FALSE(pass(1, 2, -99, 70000, ones).stopped());
  EXPECT_EQ(totals.find(1).validCells, int64_t{1} << 31);
  EXPECT_EQ(totals.find(1).sum, 16777217.0);    // a float sum would stay at 2^24
  EXPECT_EQ(totals.find(70000).validCells, 1);  // a basin number far past the dense part
}

struct MissingValueCase {
  std::string landUse, permeability, basin;
  const char* message;
  const char* dots;
  const char* bodyWritten;
};

TEST_F(CellPassTest, MissingCellValueStopsTheRunAtThatCell) {
  const MissingValueCase cases[] = {
      {"1 1 1", "1 1 1 1", "1 1 1 1", "uso.asc dalla riga 2, colonna 2", "..", "   70   70\n   70"},
      {"", "1 1 1 1", "1 1 1 1", "uso.asc dalla riga 1, colonna 1", ".", ""},
      {"1 1 1 1", "x 1 1 1", "1 1 1 1", "perm.asc dalla riga 1, colonna 1", ".", ""},
      {"1 1 1 1", "1 1 1 1", "1 1\x1A 1 1", "bac.asc dalla riga 2, colonna 1", "..",
       "   70   70\n"},
      {"1 1 1 1", "1 1 1 1", "1 1 1 1x", "bac.asc dalla riga 2, colonna 2", "..",
       "   70   70\n   70"},
      {"1 1 1 1x", "1 1 1 1", "1 1 1 1", "uso.asc dalla riga 2, colonna 2", "..",
       "   70   70\n   70"},
      // NUL bytes, bytes above 0x7F and megabyte tokens stop at their own cell.
      {"1 1 1 1", "1 1 1 1", "1 1 \0 1"s, "bac.asc dalla riga 2, colonna 1", "..", "   70   70\n"},
      {"1 \xE0 1 1", "1 1 1 1", "1 1 1 1", "uso.asc dalla riga 1, colonna 2", ".", "   70"},
      {"1 1 1 1", "1 " + std::string(1 << 20, 'x') + " 1 1", "1 1 1 1",
       "perm.asc dalla riga 1, colonna 2", ".", "   70"},
  };
  for (const MissingValueCase& c : cases) {
    for (size_t windowSize : kWindowSizes) {
      SCOPED_TRACE(testing::Message() << c.message << ", window " << windowSize);
      setGrids(c.landUse, c.permeability, c.basin, windowSize);
      const CellsRead read = pass(2, 2, -99);
      ASSERT_TRUE(read.stopped());
      EXPECT_EQ(gridsIn[indexOf(read.grid)].name() + " dalla riga " + std::to_string(read.row) +
                    ", colonna " + std::to_string(read.column),
                c.message);
      EXPECT_EQ(written.console, c.dots);
      EXPECT_EQ(written.cnGrid, crlf(c.bodyWritten));
    }
  }
}

// --- means, summary and basin results

struct MeanCase {
  double sum;
  int64_t count;
  float mean;
};

TEST(SinglePrecisionMeanTest, RoundsTheExactQuotientOnce) {
  const double twoPow40 = std::ldexp(1.0, 40);
  const MeanCase cases[] = {
      {217, 3, 72.333336f},
      {145, 2, 72.5f},
      {147, 2, 73.5f},
      {72 * std::ldexp(1.0, 33), int64_t{1} << 33, 72},
      // The double quotient lands exactly halfway between two floats, while the exact one lies
      // just above it (first) or just below it (second): one rounding of the double is wrong.
      {twoPow40 + 65535, (int64_t{1} << 40) - 1, 1 + std::ldexp(1.0f, -23)},
      {twoPow40 + 195925 - std::ldexp(1.0, -12), (int64_t{1} << 40) - 683,
       1 + std::ldexp(1.0f, -23)},
  };
  for (const MeanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sum << " / " << c.count);
    EXPECT_EQ(singlePrecisionMean(c.sum, c.count), c.mean);
  }
}

class SummaryTest : public InWorkingFolder {
 protected:
  TextWriter console = writerTo(kConsoleFile);
  TextWriter logOut = writerTo("vornel.log");
};

TEST_F(SummaryTest, PrintsTheCountsOnTheConsoleAndInTheLog) {
  printRunSummary(3, 4, 5, console, logOut);
  const std::string counts =
      "elaborate: \n"
      "righe          : 3 \n"
      "colonne        : 4 \n"
      "totale celle   : 12 \n"
      "celle nulle    : 5 \n";
  EXPECT_EQ(written(console),
            crlf("\n\n\n                          elaborazione terminata \n\n" + counts + "\n"));
  EXPECT_EQ(written(logOut), crlf(" \n elaborazione terminata \n" + counts));
}

TEST_F(SummaryTest, TotalCellsDoNotOverflow) {
  printRunSummary(65536, 65536, int64_t{1} << 32, console, logOut);
  for (const std::string& text : {written(console), written(logOut)}) {
    EXPECT_NE(text.find("totale celle   : 4294967296 \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("celle nulle    : 4294967296 \r\n"), std::string::npos) << text;
  }
}

struct BasinCells {
  int32_t basin;
  int64_t count;
  double sum;
};

struct ResultsCase {
  const char* label;
  std::vector<BasinCells> cells;
  int32_t nbac;
  std::string lines;
};

std::string noDataLines(int from, int to) {
  std::string lines;
  for (int basin = from; basin <= to; ++basin) {
    lines += ' ';
    lines += std::to_string(basin);
    lines += "  -9999\n";
  }
  return lines;
}

using BasinResultsTest = InWorkingFolder;

TEST_F(BasinResultsTest, OneLinePerBasinOnTheConsoleAndInTheResultsFile) {
  const ResultsCase cases[] = {
      {"no basin", {{1, 1, 70}}, 0, ""},
      {"negative nbac", {{1, 1, 70}}, -3, ""},
      {"three basins",
       {{1, 3, 217}, {2, 3, 241.8}, {3, 1, 100}},
       3,
       " 1    72\n 2    81\n 3   100\n"},
      {"halves", {{1, 2, 145}, {2, 2, 147}}, 2, " 1    72\n 2    74\n"},
      {"wide and negative means", {{1, 1, 12345.6}, {2, 1, -7.2}}, 2, " 1  12346\n 2    -7\n"},
      {"basins without a valid cell", {{2, 1, 80}}, 7, " 1  -9999\n 2    80\n" + noDataLines(3, 7)},
      {"two-digit basin", {{10, 1, 65}}, 10, noDataLines(1, 9) + " 10    65\n"},
      {"nbac above 30", {{35, 2, 150}}, 35, noDataLines(1, 34) + " 35    75\n"},
  };
  for (const ResultsCase& c : cases) {
    SCOPED_TRACE(c.label);
    BasinTotals totals;
    for (const BasinCells& cells : c.cells) totals.of(cells.basin) = {cells.count, cells.sum};
    TextWriter console = writerTo(kConsoleFile);
    TextWriter resultsOut = writerTo("vornel.ris");
    EXPECT_TRUE(writeBasinResults(totals, c.nbac, -9999, console, resultsOut));
    EXPECT_EQ(written(console), crlf("BACINO   CN \n" + c.lines));
    EXPECT_EQ(written(resultsOut), crlf("\nBACINI E CN \n" + c.lines));
  }
}

// A full disk ends the basin lines at the first write that fails: the largest nbac would go on
// for minutes writing nothing.
TEST_F(BasinResultsTest, AResultsFileThatCannotBeWrittenEndsTheBasinLines) {
  if (kBuiltForWindows) GTEST_SKIP() << "/dev/full is Linux's";
  constexpr size_t kSmallBuffer = 64;
  const int32_t nbac = std::numeric_limits<int32_t>::max();
  BasinTotals totals;
  TextWriter console = writerTo(kConsoleFile);
  TextWriter full;
  ASSERT_TRUE(full.create("/dev/full", kSmallBuffer));
  EXPECT_FALSE(writeBasinResults(totals, nbac, -9999, console, full));
  EXPECT_LT(written(console).size(), 4 * kSmallBuffer);
  TextWriter fullReport;
  ASSERT_TRUE(fullReport.create("/dev/full", kSmallBuffer));
  EXPECT_FALSE(writeBasinReport(totals, nbac, 10, fullReport));
}

// --- the basin report

struct ReportCase {
  const char* label;
  /// Each basin's count, sum, land-use nulls and permeability nulls.
  std::vector<std::pair<int32_t, BasinTotal>> totals;
  int32_t nbac;
  double cellsize;
  std::string rows;
};

std::string reportRowsWithoutCells(int from, int to) {
  std::string rows;
  for (int basin = from; basin <= to; ++basin)
    rows += std::to_string(basin) + ",0,0,0,0,0.000000,\n";
  return rows;
}

using BasinReportTest = InWorkingFolder;

TEST_F(BasinReportTest, OneRowPerBasinWithItsCellsAreaAndMean) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr double kNaNSum = std::numeric_limits<double>::quiet_NaN();
  const ReportCase cases[] = {
      {"the sample",
       {{1, {7, 505, 1, 0}}, {2, {6, 480, 0, 0}}, {3, {4, 312.5, 1, 1}}},
       3,
       25,
       "1,8,7,1,0,5000.000000,72.14\n2,6,6,0,0,3750.000000,80.00\n"
       "3,6,4,1,1,3750.000000,78.12\n"},
      {"no basin", {{1, {1, 70, 0, 0}}}, 0, 25, ""},
      {"negative nbac", {{1, {1, 70, 0, 0}}}, -3, 25, ""},
      {"a basin without a valid cell, one without a cell",
       {{1, {0, 0, 2, 3}}},
       2,
       2.5,
       "1,5,0,2,3,31.250000,\n2,0,0,0,0,0.000000,\n"},
      {"means that are not finite",
       {{1, {2, kInfinity, 0, 0}},
        {2, {1, -kInfinity, 0, 0}},
        {3, {1, kNaNSum, 0, 0}},
        {4, {1, -kNaNSum, 0, 0}}},
       4,
       1,
       "1,2,2,0,0,2.000000,+INF\n2,1,1,0,0,1.000000,-INF\n3,1,1,0,0,1.000000,+NAN\n"
       "4,1,1,0,0,1.000000,-NAN\n"},
      // (cells x cellsize) x cellsize in double, past single precision's range
      {"areas of fine and huge cells",
       {{1, {3, 210, 0, 0}}, {2, {1, 70, 0, 0}}},
       2,
       1.0 / 12000,
       "1,3,3,0,0,0.000000020833333333333335,70.00\n2,1,1,0,0,0.000000006944444444444444,70.00\n"},
      {"an area beyond single precision",
       {{1, {2, 140, 0, 0}}},
       1,
       3e38,
       "1,2,2,0,0,"
       "180000000000000014898576386298945628215921194706249763845828746759339832770560.000000,"
       "70.00\n"},
      {"nbac above 30",
       {{35, {2, 150, 1, 0}}},
       35,
       10,
       reportRowsWithoutCells(1, 34) + "35,3,2,1,0,300.000000,75.00\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.label);
    BasinTotals totals;
    for (const auto& [basin, total] : c.totals) totals.of(basin) = total;
    TextWriter reportOut = writerTo("vornel.csv");
    EXPECT_TRUE(writeBasinReport(totals, c.nbac, c.cellsize, reportOut));
    EXPECT_EQ(
        written(reportOut),
        crlf("bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio\n" + c.rows));
  }
}

}  // namespace
}  // namespace vornel::test
