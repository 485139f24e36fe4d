// The runoff equation and the CN conversions, against the worked values of their sources.

#include <gtest/gtest.h>

#include <cmath>

#include "mapping/basin_report.h"
#include "mapping/basin_runoff.h"
#include "mapping/basin_totals.h"
#include "mapping/cell_pass.h"
#include "mapping/runoff.h"
#include "mapping/runoff_grid.h"
#include "model/cn_table.h"
#include "test_support.h"
#include "working_folder.h"

namespace vornel::test {
namespace {

constexpr double kInch = 25.4;
constexpr AbstractionRatio kTwo = AbstractionRatio::kTwoTenths;
constexpr AbstractionRatio kFive = AbstractionRatio::kFiveHundredths;

// Each figure to the two decimals that its source gives.
void expectTwoDecimals(double expected, double actual) {
  EXPECT_EQ(std::round(expected * 100.0), std::round(actual * 100.0)) << actual;
}

struct RunoffCase {
  double depthMm, cn;
  AbstractionRatio ratio;
  double runoffMm;
};

TEST(RunoffTest, TheRunoffEquationGivesTheWorkedValues) {
  const RunoffCase cases[] = {
      {50, 80, kTwo, 13.80},
      {50, cnForFiveHundredths(80), kFive, 14.35},
      {50, cnForCondition(80, RunoffCondition::kIII), kTwo, 27.44},
      {25.4, 55, kTwo, 0.0},  // Ia = 41.56 mm, above P
      {100, 80, kTwo, 50.54},
      {50.8, 66.5, kTwo, 4.15},
      {50, 100, kTwo, 50},
      {50, 100, kFive, 50},
      {50, 0, kTwo, 0},
      {50, 0, kFive, 0},
  };
  for (const RunoffCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "P " << c.depthMm << " CN " << c.cn);
    expectTwoDecimals(c.runoffMm, runoffMm(c.depthMm, c.cn, c.ratio));
  }
  // TR-55, example 2-1: a 6 in storm on CN 70 gives 2.81 in.
  expectTwoDecimals(2.81, runoffMm(6 * kInch, 70, kTwo) / kInch);
  // The ratio 0.05 taken with a CN tabulated for 0.2: the known overestimate.
  expectTwoDecimals(19.87, runoffMm(50, 80, kFive));
}

TEST(RunoffTest, RetentionAndInitialAbstraction) {
  expectTwoDecimals(41.56, lambdaOf(kTwo) * retentionMm(55));
  expectTwoDecimals(63.50, retentionMm(80));
  EXPECT_EQ(0.0, retentionMm(100));
  EXPECT_TRUE(std::isinf(retentionMm(0)));
}

TEST(RunoffTest, ConversionsGiveTheWorkedValues) {
  const struct {
    double cn, dry, wet, fiveHundredths;
  } cases[] = {
      {80, 62.69, 90.20, -1}, {50, 29.58, 69.70, -1}, {90, -1, -1, 86.95},  {75, -1, -1, 65.31},
      {55, -1, -1, 40.14},    {78, -1, -1, 69.53},    {100, 100, 100, 100}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "CN " << c.cn);
    if (c.dry >= 0) expectTwoDecimals(c.dry, cnForCondition(c.cn, RunoffCondition::kI));
    if (c.wet >= 0) expectTwoDecimals(c.wet, cnForCondition(c.cn, RunoffCondition::kIII));
    if (c.fiveHundredths >= 0) expectTwoDecimals(c.fiveHundredths, cnForFiveHundredths(c.cn));
    EXPECT_EQ(c.cn, cnForCondition(c.cn, RunoffCondition::kII));
  }
  // The condition first, then the ratio.
  const Storm wetFive{50, RunoffCondition::kIII, kFive};
  EXPECT_DOUBLE_EQ(cnForFiveHundredths(cnForCondition(80, RunoffCondition::kIII)),
                   convertedCn(80, wetFive));
}

// Averaging the CNs of a mixed basin and then taking the runoff underestimates it; the CN whose
// runoff is the cells' mean runoff is the one that gives it back.
TEST(RunoffTest, TheRunoffWeightedCnOfAMixedBasin) {
  const double depth = 50.8;
  const double distributed = (runoffMm(depth, 55, kTwo) + runoffMm(depth, 78, kTwo)) / 2;
  expectTwoDecimals(6.35, distributed);
  expectTwoDecimals(70.38, cnOfRunoff(depth, distributed, kTwo));

  const double dry = cnForFiveHundredths(55), wet = cnForFiveHundredths(78);
  const double distributedFive = (runoffMm(depth, dry, kFive) + runoffMm(depth, wet, kFive)) / 2;
  expectTwoDecimals(7.77, distributedFive);
  expectTwoDecimals(58.25, cnOfRunoff(depth, distributedFive, kFive));
}

TEST(RunoffTest, TheCnOfARunoffGivesThatRunoffBack) {
  for (AbstractionRatio ratio : {kTwo, kFive})
    for (double cn : {30.0, 55.0, 70.0, 85.5, 98.0, 99.99}) {
      const double runoff = runoffMm(120, cn, ratio);
      EXPECT_NEAR(cn, cnOfRunoff(120, runoff, ratio), 1e-9) << cn;
    }
  EXPECT_EQ(100.0, cnOfRunoff(50, 50, kTwo));
}

// A storm just above a CN's initial abstraction gives a runoff of a few ulps, whose CN is that CN
// (the threshold's), never a NaN.
TEST(RunoffTest, ARunoffJustAboveZeroGivesTheThresholdCn) {
  for (AbstractionRatio ratio : {kTwo, kFive}) {
    const double threshold = lambdaOf(ratio) * retentionMm(80);
    double depth = threshold;
    for (int step = 0; step < 40; ++step) {
      depth = std::nextafter(depth, 100.0);
      const double runoff = runoffMm(depth, 80, ratio);
      if (runoff == 0) continue;
      EXPECT_NEAR(80, cnOfRunoff(depth, runoff, ratio), 1e-6) << depth << " " << runoff;
    }
  }
}

// --- a basin's figures, from its valid cells by table entry

// Two equal halves of CN 55 and 78: the mean CN's runoff, and the halves' mean runoff with the
// CN that gives it.
TEST(BasinRunoffTest, AMixedBasinLumpedAndDistributed) {
  const CnTable table{1, 2, {55, 78}};
  const uint64_t halves[] = {3, 3};
  const Storm storm{50.8};
  const std::optional<BasinRunoff> basin =
      basinRunoff(halves, entryRunoffs(table, storm), storm, 10);
  ASSERT_TRUE(basin.has_value());
  expectTwoDecimals(66.50, basin->convertedCn);
  expectTwoDecimals(127.95, basin->retentionMm);
  expectTwoDecimals(25.59, basin->abstractionMm);
  expectTwoDecimals(4.15, basin->lumpedRunoffMm);
  expectTwoDecimals(6.35, basin->runoffMm);
  ASSERT_TRUE(basin->runoffCn.has_value());
  expectTwoDecimals(70.38, *basin->runoffCn);
  EXPECT_DOUBLE_EQ(basin->volumeM3, basin->runoffMm / 1000 * 6 * 100);

  const Storm fiveHundredths{50.8, RunoffCondition::kII, kFive};
  const std::optional<BasinRunoff> converted =
      basinRunoff(halves, entryRunoffs(table, fiveHundredths), fiveHundredths, 10);
  expectTwoDecimals(54.83, converted->convertedCn);  // of 40.14 and 69.53
  expectTwoDecimals(7.77, converted->runoffMm);
  expectTwoDecimals(58.25, *converted->runoffCn);
}

// A basin of CN 100 keeps no water at any condition and ratio: S and Ia exactly 0, never a
// negative hair that the report would write -0.00.
TEST(BasinRunoffTest, ACn100BasinHasNoRetentionAtEveryCondition) {
  const CnTable table{1, 1, {100}};
  const uint64_t cells[] = {4};
  for (RunoffCondition condition :
       {RunoffCondition::kI, RunoffCondition::kII, RunoffCondition::kIII})
    for (AbstractionRatio ratio : {kTwo, kFive}) {
      const Storm storm{50.8, condition, ratio};
      SCOPED_TRACE(testing::Message()
                   << "condition " << static_cast<int>(condition) << " ratio " << lambdaOf(ratio));
      const std::optional<BasinRunoff> basin =
          basinRunoff(cells, entryRunoffs(table, storm), storm, 10);
      ASSERT_TRUE(basin.has_value());
      EXPECT_EQ(100.0, basin->convertedCn);
      EXPECT_EQ(0.0, basin->retentionMm);
      EXPECT_FALSE(std::signbit(basin->retentionMm));
      EXPECT_EQ(0.0, basin->abstractionMm);
      EXPECT_EQ(50.8, basin->runoffMm);
    }
}

TEST(BasinRunoffTest, NoRunoffHasNoRunoffCnAndNoCellHasNoFigures) {
  const CnTable table{1, 2, {55, 60}};
  const Storm storm{25.4};  // below the Ia of both
  const EntryRunoffs entries = entryRunoffs(table, storm);
  const uint64_t some[] = {2, 1};
  const std::optional<BasinRunoff> dry = basinRunoff(some, entries, storm, 25);
  ASSERT_TRUE(dry.has_value());
  EXPECT_EQ(dry->runoffMm, 0.0);
  EXPECT_FALSE(dry->runoffCn.has_value());
  EXPECT_EQ(dry->volumeM3, 0.0);
  const uint64_t none[] = {0, 0};
  EXPECT_FALSE(basinRunoff(none, entries, storm, 25).has_value());
  EXPECT_FALSE(basinRunoff({}, entries, storm, 25).has_value());  // a basin never met
}

class BasinReportRunoffTest : public InWorkingFolder {};

// The runoff columns after the present ones: two decimals, the volume one, each the double
// rounded half to even; empty for a basin without a valid cell, and the runoff CN of no runoff.
TEST_F(BasinReportRunoffTest, TheRunoffColumnsFollowThePresentOnes) {
  const CnTable table{1, 3, {55, 78, 30}};
  const Storm storm{50.8};
  BasinTotals totals(table.values.size());
  totals.of(1) = {2, 55.0 + 78.0, 1, 0};
  totals.entryLanesOf(1)[BasinTotals::kNullEntries + 0] = 1;
  totals.entryLanesOf(1)[BasinTotals::kNullEntries + 1] = 1;
  totals.of(3) = {1, 30.0, 0, 0};
  totals.entryLanesOf(3)[BasinTotals::kNullEntries + 2] = 1;
  TextWriter out;
  create(out, "vornel.csv");
  const StormRunoff runoff{storm, entryRunoffs(table, storm)};
  EXPECT_TRUE(writeBasinReport(totals, 3, 10, out, &runoff));
  EXPECT_EQ(written(out),
            crlf("bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio,"
                 "cn_convertito,s_mm,ia_mm,deflusso_cn_medio_mm,deflusso_mm,cn_deflusso,volume_m3\n"
                 "1,3,2,1,0,300.000000,66.50,66.50,127.95,25.59,4.15,6.35,70.38,1.3\n"
                 "2,0,0,0,0,0.000000,,,,,,,,\n"
                 "3,1,1,0,0,100.000000,30.00,30.00,592.67,118.53,0.00,0.00,,0.0\n"));
}

// --- the runoff grid

TEST(RunoffGridTest, FieldsOfASpaceAndEightCharacters) {
  const struct {
    double value;
    const char* field;
  } cases[] = {
      {0, "     0.00"},     {6.348387, "     6.35"}, {0.125, "     0.12"},          // half to even
      {0.375, "     0.38"}, {50.8, "    50.80"},     {12345678.9, " 12345678.90"},  // never cut
  };
  for (const auto& c : cases) EXPECT_EQ(runoffField(c.value), c.field) << c.value;
  // A null cell: the no-data value in the same field, as the header states it.
  EXPECT_EQ(runoffNullField(-9999), " -9999.00");
  EXPECT_EQ(runoffNullField(-2147483647), " -2147483647.00");
  EXPECT_EQ(runoffNullField(-99.5), "   -99.50");
  EXPECT_EQ(runoffNullField(-99.125), " -99.125000");
}

// A no-data value that a cell's runoff would be written as makes that cell empty in a GIS: the
// grid declares -9999 in its place, and only then.
TEST(RunoffGridTest, ANoDataValueThatARunoffWouldShowIsReplaced) {
  const CnTable table{1, 3, {55, 100, 0}};
  const struct {
    double depthMm, noData, declared;
  } cases[] = {
      {20, 0, -9999},         // CN 55 and 0 give no runoff: "0.00"
      {20, 255, 255},         // no runoff reaches it
      {255, 255, -9999},      // CN 100 gives P
      {255.004, 255, -9999},  // written 255.00 too
      {255.01, 255, 255},     //
      {20, 20.001, 20.001},   // written in full, apart from 20.00
      {20, -9999, -9999},     //
      {20, -99.5, -99.5},     //
  };
  for (const auto& c : cases) {
    const EntryRunoffs entries = entryRunoffs(table, Storm{c.depthMm});
    EXPECT_EQ(c.declared, runoffGridNoData(entries, c.noData)) << c.depthMm << " " << c.noData;
  }
}

class RunoffPassTest : public InWorkingFolder {};

// The pass writes the runoff grid's body beside the CN grid's, row by row, in turn and side by
// side alike; null cells take the no-data value.
TEST_F(RunoffPassTest, TheRunoffGridFollowsTheCnGridCellByCell) {
  const CnTable table{2, 2, {55, 78, 100, 0}};
  const Storm storm{50.8};
  const StormRunoff runoff{storm, entryRunoffs(table, storm)};
  const RunoffFields fields(runoff.entries, -9999);
  // 70 cells a row: rows of more than one block.
  std::string landUse, permeability, basins;
  std::string expected;
  const char* runoffOf[] = {"     0.39", "    12.30", "    50.80",
                            "     0.00"};  // CN 55, 78, 100, 0
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 70; ++column) {
      const int cell = row * 70 + column;
      const int i = cell % 3, j = cell % 2 + 1;  // land use 0: a null cell
      landUse += std::to_string(i) + " ";
      permeability += std::to_string(j) + " ";
      basins += "1 ";
      expected += i == 0 ? " -9999.00" : runoffOf[(i - 1) * 2 + (j - 1)];
    }
    expected += "\n";
  }
  for (const PassPlan& plan : {PassPlan{}, PassPlan{.sideBySide = true, .mappers = 2}}) {
    TextWriter cnOut, console, runoffOut;
    create(cnOut, "cn.asc");
    create(console, "console");
    create(runoffOut, "deflusso.asc");
    std::array<ByteSource, 3> grids = {readerOf("uso.asc", landUse, ByteSource::kWindowSize),
                                       readerOf("perm.asc", permeability, ByteSource::kWindowSize),
                                       readerOf("bac.asc", basins, ByteSource::kWindowSize)};
    GridHeaders headers;
    headers.basin.nrows = 2;
    headers.basin.ncols = 70;
    headers.landUse.NODATA_value = headers.permeability.NODATA_value = headers.basin.NODATA_value =
        -9999;
    BasinTotals totals(table.values.size());
    int64_t nullCells = -1;
    const RunoffGridOut grid{runoffOut, fields};
    ASSERT_FALSE(
        runCellPass({grids, headers, table, 1}, {cnOut, console, totals, nullCells, &grid}, plan)
            .stopped());
    EXPECT_EQ(written(runoffOut), crlf(expected));
    EXPECT_EQ(nullCells, 47);
  }
}

}  // namespace
}  // namespace vornel::test
