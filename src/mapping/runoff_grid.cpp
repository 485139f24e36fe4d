/*
 * Formats each entry's runoff once, so that writing a cell takes a lookup and a copy in place of a
 * number conversion. The null cells' text comes from the no-data value handed to RunoffFields,
 * which runoffGridNoData picks beforehand by comparing printed fields. writeRunoffFields then
 * copies the slots out in cell order.
 */
#include "mapping/runoff_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "mapping/basin_runoff.h"
#include "mapping/entry_slots.h"
#include "model/grid_header.h"
#include "textio/number_text.h"

namespace vornel {
namespace {

constexpr size_t kFieldWidth = 8;

// A space and the text right-aligned in kFieldWidth characters.
std::string inField(std::string_view text) {
  // "3.14" gets five spaces, nine characters in all; a text of eight or more still gets one, which
  // keeps neighbouring fields apart.
  std::string field(1 + (text.size() < kFieldWidth ? kFieldWidth - text.size() : 0), ' ');
  return field.append(text);
}

}  // namespace

std::string runoffField(double value) {
  char text[kNumberTextCapacity];
  return inField({text, formatRounded(value, 2, text)});
}

std::string runoffNullField(double noData) {
  char text[kShortestFixedCapacity];
  // -9999 passes through two decimals unchanged and takes the common form; -9999.125 would not, so
  // it keeps its own digits.
  if (std::isfinite(noData) && std::round(noData * 100) / 100 != noData)
    return inField({text, formatShortestFixed(noData, text)});
  return runoffField(noData);
}

double runoffGridNoData(const EntryRunoffs& entries, double noData) {
  const std::string nullField = runoffNullField(noData);
  // Texts are compared, not numbers: a runoff of 0.004 prints as 0.00 and so collides with a
  // no-data value of 0.
  for (double runoff : entries.runoffMm)
    if (runoffField(runoff) == nullField) return GridHeader::kDefaultNoData;
  return noData;
}

namespace {

// The field of each entry: the null cells' three, then each table entry's runoff.
std::vector<std::string> runoffFields(const EntryRunoffs& entries, double noData) {
  std::vector<std::string> fields(kFirstTableEntry, runoffNullField(noData));
  for (double runoff : entries.runoffMm) fields.push_back(runoffField(runoff));
  return fields;
}

}  // namespace

RunoffFields::RunoffFields(const EntryRunoffs& entries, double noData)
    : RunoffFields(runoffFields(entries, noData)) {}

RunoffFields::RunoffFields(const std::vector<std::string>& fields)
    : slots_(fields, sizeof(uint32_t)) {
  for (size_t entry = 0; entry < fields.size(); ++entry) {
    const auto size = static_cast<uint32_t>(fields[entry].size());
    std::memcpy(slots_.slot(entry), &size, sizeof size);
  }
}

char* writeRunoffFields(const RunoffFields& fields, const uint32_t* entries, size_t count,
                        char* at) {
  const char* const slots = fields.slots();
  const unsigned shift = fields.strideShift();
  for (size_t cell = 0; cell < count; ++cell) {
    const char* const slot = slots + (size_t{entries[cell]} << shift);
    uint32_t size;
    std::memcpy(&size, slot, sizeof size);
    size_t copied = 0;
    // Whole pieces may run past the field's end: the next field overwrites the excess, as `at`
    // advances by `size` alone.
    do {
      std::memcpy(at + copied, slot + sizeof size + copied, kFieldPiece);
      copied += kFieldPiece;
    } while (copied < size);
    at += size;
  }
  return at;
}

}  // namespace vornel
