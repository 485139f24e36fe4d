// The runoff equation and the CN conversions, against the worked values of their sources.

#include <gtest/gtest.h>

#include <cmath>

#include "mapping/runoff.h"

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

}  // namespace
}  // namespace vornel::test
