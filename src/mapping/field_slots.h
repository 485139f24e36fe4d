#ifndef VORNEL_MAPPING_FIELD_SLOTS_H
#define VORNEL_MAPPING_FIELD_SLOTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace vornel {

/// Every field of an output grid is copied in pieces of this size: one piece holds the field of
/// any CN value below 10^14, so a usual table's copy is one fixed-size store.
inline constexpr size_t kFieldPiece = 16;

/// Fields formatted once, for a copy free of calls: a slot for each entry, all of one size, a
/// power of two, so that an entry's slot is one shift away; each holds a head of `headBytes`
/// bytes, which its owner writes, then the field, with room behind it for a copy in whole
/// pieces.
class FieldSlots {
 public:
  FieldSlots(const std::vector<std::string>& fields, size_t headBytes);

  const char* slots() const { return slots_.data(); }
  /// Slots lie 2^strideShift bytes apart.
  unsigned strideShift() const { return strideShift_; }
  /// The most bytes that the copy of one field stores: the longest field in whole pieces.
  size_t fieldRoom() const { return fieldRoom_; }
  /// The entry's slot, whose head its owner writes.
  char* slot(size_t entry) { return slots_.data() + (entry << strideShift_); }

 private:
  std::string slots_;
  size_t fieldRoom_ = 0;
  unsigned strideShift_ = 0;
};

}  // namespace vornel

#endif
