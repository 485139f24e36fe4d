#include "mapping/entry_slots.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "model/cn_table.h"
#include "textio/number_text.h"

namespace vornel {

namespace {

// The field of each entry: the null cells' three, then the table's.
std::vector<std::string> entryFields(const CnTable& table, double noData) {
  std::vector<std::string> fields(kFirstTableEntry, nullCellField(noData));
  char field[kNumberTextCapacity];
  for (float value : table.values) fields.emplace_back(field, formatNumberField(value, field));
  // The land-use class goes to the pass as the start of its row of the table, in 31 bits: a
  // table of more entries would hold 8 GiB of values.
  if (fields.size() > size_t{std::numeric_limits<int32_t>::max()})
    throw std::length_error("a CN table of more than 2^31 - 4 entries");
  return fields;
}

}  // namespace

EntrySlots::EntrySlots(const CnTable& table, double noData)
    : EntrySlots(table, entryFields(table, noData)) {}

EntrySlots::EntrySlots(const CnTable& table, const std::vector<std::string>& fields)
    : slots_(fields, sizeof(SlotHead)) {
  const uint64_t nullCounts[] = {0, kLandUseNull, kPermeabilityNull};
  for (size_t entry = 0; entry < fields.size(); ++entry) {
    const bool null = entry < kFirstTableEntry;
    const float value = null ? 0.0f : table.values[entry - kFirstTableEntry];
    anyNaN_ = anyNaN_ || std::isnan(value);
    const SlotHead head{null ? nullCounts[entry] : kValidCell, double{value},
                        uint64_t{fields[entry].size()}};
    std::memcpy(slots_.slot(entry), &head, sizeof head);
  }
}

std::string nullCellField(double noData) {
  char text[1 + kShortestFixedCapacity];
  if (!std::isfinite(noData) || noData == std::trunc(noData))
    return {text, formatNumberField(noData, text)};
  text[0] = ' ';
  return {text, 1 + formatShortestFixed(noData, text + 1)};
}

}  // namespace vornel
