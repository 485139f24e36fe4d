#ifndef VORNEL_MAPPING_CLASS_TEST_H
#define VORNEL_MAPPING_CLASS_TEST_H

#include <array>
#include <cstdint>
#include <iterator>

#include "model/grid_header.h"

namespace vornel {

/// One grid's own test of its cells: a class in 1..highest that is not the grid's no-data class
/// (0 for none) passes, and goes to the pass counted from 0 and times `scale`.
struct ClassTest {
  int32_t highest = 0;
  int32_t noDataClass = 0;
  /// For the land-use grid the table's permeability classes, so that its class is where its
  /// row of the table starts and the pass finds a cell's entry with no multiplication.
  int32_t scale = 1;
};

/// What a class that fails its test goes to the pass as: negative, so that one test of the sign
/// of the three grids' values ORed together finds a cell that any grid makes null.
inline constexpr int32_t kFailedClass = -1;

/// The class number as it goes to the pass: counted from 0 when it passes the test, else
/// kFailedClass. Unsigned, 0 and the negative numbers lie above every count: one comparison for
/// the range.
inline int32_t testedClass(int32_t number, const ClassTest& test) {
  const bool inRange = static_cast<uint32_t>(number) - 1 < static_cast<uint32_t>(test.highest);
  return inRange && number != test.noDataClass ? (number - 1) * test.scale : kFailedClass;
}

/// testedClass of a grid's test, with the classes of every number of one to three digits, those
/// of most cells, looked up once: a cell's class is then one load, its test none.
class ClassLookup {
 public:
  static constexpr int32_t kShortNumbers = 1000;

  ClassLookup() : ClassLookup(ClassTest{}) {}
  explicit ClassLookup(const ClassTest& test);

  /// testedClass(number, test).
  int32_t operator()(int32_t number) const {
    if (static_cast<uint32_t>(number) < uint32_t{kShortNumbers}) return ofShort(number);
    return testedClass(number, test_);
  }
  /// The same for a number from 0 to 999.
  int32_t ofShort(int32_t number) const { return short_[static_cast<size_t>(number)]; }

 private:
  ClassTest test_;
  std::array<int32_t, kShortNumbers> short_;
};

/// The no-data values of the three grids, each tested against its own grid's class numbers.
struct NoDataValues {
  double landUse = 0.0;
  double permeability = 0.0;
  double basin = 0.0;
};

/// Each grid's test of its cells in a pass, by Grid: a cell is valid when all three pass; a null
/// cell counts for its basin when the basin grid's test passes, against the land-use grid when
/// that grid's test fails, else against the permeability grid.
using ClassTests = std::array<ClassTest, std::size(kInputGrids)>;

/// The tests of classes up to n1, n2 and maxBasin, the land-use class going to the pass times
/// n2, where its row of the CN table starts. Only a whole no-data value of 1 or more can
/// equal a class that the ranges let through, so any other no-data value is held as 0, which no
/// valid class is. A negative class count admits no class, as 0 does.
ClassTests classTests(int32_t n1, int32_t n2, int32_t maxBasin, const NoDataValues& noData);

}  // namespace vornel

#endif
