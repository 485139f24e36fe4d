#include "mapping/runoff.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornel {
namespace {

constexpr double kMmPerTenInches = 254.0;  // S = 1000 / CN - 10 in inches, in mm

double cnOfRetention(double retention) {
  return 100.0 * kMmPerTenInches / (retention + kMmPerTenInches);
}

}  // namespace

double lambdaOf(AbstractionRatio ratio) {
  return ratio == AbstractionRatio::kTwoTenths ? 0.2 : 0.05;
}

double retentionMm(double cn) {
  if (cn <= 0.0) return std::numeric_limits<double>::infinity();
  return 100.0 * kMmPerTenInches / cn - kMmPerTenInches;
}

double runoffMm(double depthMm, double cn, AbstractionRatio ratio) {
  if (cn <= 0.0) return 0.0;
  if (cn >= 100.0) return depthMm;
  const double retention = retentionMm(cn);
  const double excess = depthMm - lambdaOf(ratio) * retention;
  return excess > 0.0 ? excess * excess / (excess + retention) : 0.0;
}

double cnForCondition(double cn, RunoffCondition condition) {
  // Both formulas give 100 at CN 100, but in doubles CN_I of 100 comes out a hair above it, whose
  // S and Ia would be written -0.00.
  switch (condition) {
    case RunoffCondition::kI: return std::min(100.0, 4.2 * cn / (10.0 - 0.058 * cn));
    case RunoffCondition::kII: return cn;
    case RunoffCondition::kIII: return std::min(100.0, 23.0 * cn / (10.0 + 0.13 * cn));
  }
  return cn;
}

double cnForFiveHundredths(double cn) {
  if (cn <= 0.0 || cn >= 100.0) return cn;
  return cnOfRetention(0.8187 * std::pow(retentionMm(cn), 1.15));
}

double convertedCn(double cn, const Storm& storm) {
  const double conditioned = cnForCondition(cn, storm.condition);
  return storm.ratio == AbstractionRatio::kFiveHundredths ? cnForFiveHundredths(conditioned)
                                                          : conditioned;
}

double cnOfRunoff(double depthMm, double runoffMm, AbstractionRatio ratio) {
  // (P - l S)^2 = Q (P + (1 - l) S): l^2 S^2 - b S + c = 0 with b = 2 l P + (1 - l) Q and
  // c = P (P - Q); the root below P / l, in the form that keeps its digits when c is small. The
  // discriminant b^2 - 4 l^2 c is Q (4 l P + (1 - l)^2 Q): so written, a runoff just above 0
  // cannot take it below 0 by rounding, which made the CN a NaN.
  const double lambda = lambdaOf(ratio);
  const double b = 2.0 * lambda * depthMm + (1.0 - lambda) * runoffMm;
  const double c = depthMm * (depthMm - runoffMm);
  const double discriminant =
      runoffMm * (4.0 * lambda * depthMm + (1.0 - lambda) * (1.0 - lambda) * runoffMm);
  const double retention = 2.0 * c / (b + std::sqrt(discriminant));
  return cnOfRetention(retention);
}

}  // namespace vornel
