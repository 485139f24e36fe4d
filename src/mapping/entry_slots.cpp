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

EntrySlots::EntrySlots(const CnTable& table, double noData) {
  std::vector<std::string> fields(kFirstTableEntry, nullCellField(noData));
  char field[kNumberTextCapacity];
  for (float value : table.values) {
    fields.emplace_back(field, formatNumberField(value, field));
    anyNaN_ = anyNaN_ || std::isnan(value);
  }
  // The land-use class goes to the pass as the start of its row of the table, in 31 bits: a
  // table of more entries would hold 8 GiB of values.
  if (fields.size() > size_t{std::numeric_limits<int32_t>::max()})
    throw std::length_error("a CN table of more than 2^31 - 4 entries");
  size_t longest = 0;
  for (const std::string& text : fields) longest = std::max(longest, text.size());
  fieldRoom_ = (longest + kFieldPiece - 1) / kFieldPiece * kFieldPiece;
  strideShift_ = static_cast<unsigned>(std::bit_width(sizeof(SlotHead) + fieldRoom_ - 1));
  const size_t stride = size_t{1} << strideShift_;
  slots_.assign(fields.size() * stride, ' ');
  const uint64_t nullCounts[] = {0, kLandUseNull, kPermeabilityNull};
  for (size_t entry = 0; entry < fields.size(); ++entry) {
    const bool null = entry < kFirstTableEntry;
    const SlotHead head{null ? nullCounts[entry] : kValidCell,
                        null ? 0.0f : table.values[entry - kFirstTableEntry],
                        static_cast<uint32_t>(fields[entry].size())};
    char* const slot = slots_.data() + entry * stride;
    std::memcpy(slot, &head, sizeof head);
    fields[entry].copy(slot + sizeof head, fields[entry].size());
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
