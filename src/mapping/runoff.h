#ifndef VORNEL_MAPPING_RUNOFF_H
#define VORNEL_MAPPING_RUNOFF_H

// The SCS runoff equation and the conversions of a CN to other antecedent runoff conditions and
// to another initial abstraction ratio. Depths are in millimetres; a CN is 0 to 100.

namespace vornel {

/// Antecedent runoff condition: dry, average (the CN table's), wet.
enum class RunoffCondition { kI, kII, kIII };

/// The initial abstraction ratio lambda, Ia = lambda S: the tables' 0.2, or Hawkins' 0.05.
enum class AbstractionRatio { kTwoTenths, kFiveHundredths };

/// A design storm and how each cell's table CN is taken to it.
struct Storm {
  double depthMm = 0.0;  ///< P, finite and above 0
  RunoffCondition condition = RunoffCondition::kII;
  AbstractionRatio ratio = AbstractionRatio::kTwoTenths;
};

/// lambda itself: 0.2 or 0.05.
double lambdaOf(AbstractionRatio ratio);

/// S = 25400 / CN - 254: the potential maximum retention; infinite for CN 0.
double retentionMm(double cn);

/// Q = (P - Ia)^2 / (P - Ia + S) when P > Ia, else 0, with Ia = lambda S: CN 0 gives 0, CN 100
/// gives P.
double runoffMm(double depthMm, double cn, AbstractionRatio ratio);

/// The table's CN (condition II) under another condition, as Chow et al. (1988) give it:
/// CN_I = 4.2 CN / (10 - 0.058 CN), CN_III = 23 CN / (10 + 0.13 CN).
double cnForCondition(double cn, RunoffCondition condition);

/// A CN tabulated for the ratio 0.2 taken to the ratio 0.05, as Hawkins et al. (2002) give it:
/// S_0.05 = 0.8187 S_0.2^1.15, S in mm. CN 0 and CN 100 stay as they are.
double cnForFiveHundredths(double cn);

/// A table CN taken to the storm's condition, then to its ratio.
double convertedCn(double cn, const Storm& storm);

/// The CN whose runoff at depthMm, with the ratio, is runoffMm (above 0 and at most depthMm):
/// the smaller root of the runoff equation solved for S.
double cnOfRunoff(double depthMm, double runoffMm, AbstractionRatio ratio);

}  // namespace vornel

#endif
