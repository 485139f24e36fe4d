#ifndef VORNEL_MAPPING_ENTRY_SLOTS_H
#define VORNEL_MAPPING_ENTRY_SLOTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mapping/field_slots.h"

namespace vornel {

struct CnTable;

/// What a cell adds to the counts of its basin's run: its valid cells, its null cells by the
/// land-use grid and by the permeability grid, packed in one register, kCountBits apiece. A block
/// of cells never carries one count into the next.
inline constexpr int kCountBits = 21;
inline constexpr uint64_t kValidCell = 1;
inline constexpr uint64_t kLandUseNull = uint64_t{1} << kCountBits;
inline constexpr uint64_t kPermeabilityNull = uint64_t{1} << (2 * kCountBits);
inline constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;

/// The entries of the pass: the null cells of no basin, of a basin by the land-use grid and by
/// the permeability grid, then each CN table entry in order.
enum : size_t { kNullOfNoBasin, kNullByLandUse, kNullByPermeability, kFirstTableEntry };

/// What the pass finds at an entry's slot: what it adds to the run, then its number field.
struct SlotHead {
  uint64_t counts;  ///< kValidCell, kLandUseNull, kPermeabilityNull, or 0
  /// The CN value, widened once here so that the pass adds it from memory with no conversion; 0
  /// for a null cell, which leaves a sum begun at +0 as it was.
  double addend;
  uint64_t fieldSize;  ///< a full register, which the pass adds to its position as it stands
};

/// Each entry's slot, all of one size, a power of two: a cell's entry gives its slot's place with
/// one shift, and a slot holds all that the cell needs. The fields are formatted once, so that the
/// pass only copies bytes. Null cells carry the field of `noData`.
class EntrySlots {
 public:
  EntrySlots(const CnTable& table, double noData);

  const char* slots() const { return slots_.slots(); }
  bool anyNaN() const { return anyNaN_; }
  unsigned strideShift() const { return slots_.strideShift(); }
  size_t fieldRoom() const { return slots_.fieldRoom(); }

 private:
  EntrySlots(const CnTable& table, const std::vector<std::string>& fields);

  FieldSlots slots_;
  bool anyNaN_ = false;  // a CN value of the table is a NaN
};

/// The text of a null cell in the output grid: the number field of its no-data value, or, for a
/// value with a fraction, which that field would round, a space and the text that the grid's
/// header states.
std::string nullCellField(double noData);

}  // namespace vornel

#endif
