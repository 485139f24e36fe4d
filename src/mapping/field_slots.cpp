/*
 * Finds the longest field first, since it sets the one stride at which every field is then laid
 * out.
 */
#include "mapping/field_slots.h"

#include <algorithm>
#include <bit>

namespace vornel {

FieldSlots::FieldSlots(const std::vector<std::string>& fields, size_t headBytes) {
  size_t longest = 0;
  for (const std::string& field : fields) longest = std::max(longest, field.size());
  fieldRoom_ = (longest + kFieldPiece - 1) / kFieldPiece * kFieldPiece;
  // One less, so that an exact power of two is not doubled: 32 bytes give shift 5, 24 + 16 = 40
  // give 6.
  strideShift_ = static_cast<unsigned>(std::bit_width(headBytes + fieldRoom_ - 1));
  slots_.assign(fields.size() << strideShift_, ' ');
  for (size_t entry = 0; entry < fields.size(); ++entry)
    fields[entry].copy(slot(entry) + headBytes, fields[entry].size());
}

}  // namespace vornel
