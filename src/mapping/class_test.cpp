#include "mapping/class_test.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornel {
namespace {

// The class number that a no-data value equals, when the ranges could let it through; else 0.
int32_t noDataClass(double noData) {
  const bool canEqualAClass =
      noData >= 1 && noData <= std::numeric_limits<int32_t>::max() && noData == std::trunc(noData);
  return canEqualAClass ? static_cast<int32_t>(noData) : 0;
}

}  // namespace

ClassLookup::ClassLookup(const ClassTest& test) : test_(test) {
  for (int32_t number = 0; number < kShortNumbers; ++number)
    short_[static_cast<size_t>(number)] = testedClass(number, test);
}

ClassTests classTests(int32_t n1, int32_t n2, int32_t maxBasin, const NoDataValues& noData) {
  return {ClassTest{std::max(n1, 0), noDataClass(noData.landUse), std::max(n2, 0)},
          ClassTest{std::max(n2, 0), noDataClass(noData.permeability)},
          ClassTest{std::max(maxBasin, 0), noDataClass(noData.basin)}};
}

}  // namespace vornel
