#ifndef VORNEL_MAPPING_RUNOFF_GRID_H
#define VORNEL_MAPPING_RUNOFF_GRID_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mapping/field_slots.h"

namespace vornel {

class TextWriter;
struct EntryRunoffs;

/// The runoff grid's field of every entry of the pass (entry_slots.h), formatted once: a null
/// cell's, then each table entry's runoff, " %8.2f". Each field lies in a slot of its own, all
/// of one size, a power of two, after its length, so that a cell's field is one shift away and
/// its copy one or two fixed-size stores.
class RunoffFields {
 public:
  RunoffFields(const EntryRunoffs& entries, double noData);

  const char* slots() const { return slots_.slots(); }
  unsigned strideShift() const { return slots_.strideShift(); }
  size_t fieldRoom() const { return slots_.fieldRoom(); }

 private:
  explicit RunoffFields(const std::vector<std::string>& fields);

  FieldSlots slots_;
};

/// " %8.2f": a space, then the value with two decimals, ties to even, right-aligned in eight
/// characters and never cut. A no-data value that two decimals would change is written as the
/// grid's header states it, in the same field.
std::string runoffField(double value);
std::string runoffNullField(double noData);

/// The no-data value that the runoff grid declares: the land use's, unless a table entry's
/// runoff would be written as it (a no-data value of 0 and a cell of no runoff), which a GIS
/// would read as an empty cell; then -9999, which no runoff can be.
double runoffGridNoData(const EntryRunoffs& entries, double noData);

/// Where the pass writes the runoff grid's body, and the fields it writes.
struct RunoffGridOut {
  TextWriter& out;
  const RunoffFields& fields;
};

/// Appends the fields of `count` cells by their entries at `at`, which has room for
/// count x fieldRoom() bytes; returns the end of what it wrote.
char* writeRunoffFields(const RunoffFields& fields, const uint32_t* entries, size_t count,
                        char* at);

}  // namespace vornel

#endif
