#include "mapping/runoff_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "mapping/basin_runoff.h"
#include "mapping/entry_slots.h"
#include "textio/number_text.h"

namespace vornel {
namespace {

constexpr size_t kFieldWidth = 8;

// A space and the text right-aligned in kFieldWidth characters.
std::string inField(std::string_view text) {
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
  if (std::isfinite(noData) && std::round(noData * 100) / 100 != noData)
    return inField({text, formatShortestFixed(noData, text)});
  return runoffField(noData);
}

RunoffFields::RunoffFields(const EntryRunoffs& entries, double noData) {
  std::vector<std::string> fields(kFirstTableEntry, runoffNullField(noData));
  for (double runoff : entries.runoffMm) fields.push_back(runoffField(runoff));
  size_t longest = 0;
  for (const std::string& field : fields) longest = std::max(longest, field.size());
  fieldRoom_ = (longest + kPiece - 1) / kPiece * kPiece;
  strideShift_ = static_cast<unsigned>(std::bit_width(sizeof(uint32_t) + fieldRoom_ - 1));
  const size_t stride = size_t{1} << strideShift_;
  slots_.assign(fields.size() * stride, ' ');
  for (size_t entry = 0; entry < fields.size(); ++entry) {
    char* const slot = slots_.data() + entry * stride;
    const auto size = static_cast<uint32_t>(fields[entry].size());
    std::memcpy(slot, &size, sizeof size);
    fields[entry].copy(slot + sizeof size, size);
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
    do {
      std::memcpy(at + copied, slot + sizeof size + copied, RunoffFields::kPiece);
      copied += RunoffFields::kPiece;
    } while (copied < size);
    at += size;
  }
  return at;
}

}  // namespace vornel
