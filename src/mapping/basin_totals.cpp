/*
 * Keeps each basin's totals in a vector indexed by basin number, with a map for numbers from
 * kDenseBasins up, and its counts by table entry in separate lanes. Partial totals are merged with
 * add, and entryCounts sums the lanes when the figures are read.
 */
#include "mapping/basin_totals.h"

#include <cassert>
#include <cstddef>

namespace vornel {

BasinTotals::BasinTotals(size_t tableEntries)
    : dense_(kMaxBasins + 1), tableEntries_(tableEntries) {}

BasinTotal& BasinTotals::of(int32_t basin) {
  assert(basin >= 0);
  return static_cast<size_t>(basin) < dense_.size() ? dense_[static_cast<size_t>(basin)]
                                                    : grow(basin);
}

// Unlike of(), creates nothing: a basin never counted, or a negative number, gives zero totals.
BasinTotal BasinTotals::find(int32_t basin) const {
  if (basin >= 0 && static_cast<size_t>(basin) < dense_.size())
    return dense_[static_cast<size_t>(basin)];
  const auto found = sparse_.find(basin);
  return found == sparse_.end() ? BasinTotal{} : found->second;
}

void BasinTotals::add(const BasinTotals& other) {
  const auto addTo = [this](int32_t basin, const BasinTotal& added) {
    BasinTotal& total = of(basin);
    total.validCells += added.validCells;
    total.sum += added.sum;
    total.landUseNulls += added.landUseNulls;
    total.permeabilityNulls += added.permeabilityNulls;
  };
  for (size_t basin = 0; basin < other.dense_.size(); ++basin)
    addTo(static_cast<int32_t>(basin), other.dense_[basin]);
  for (const auto& [basin, total] : other.sparse_) addTo(basin, total);
  for (const auto& [basin, lanes] : other.entryCounts_) {
    // Lanes are added position by position, so both objects must have been built with the same
    // tableEntries.
    uint64_t* into = entryLanesOf(basin);
    for (size_t count = 0; count < lanes.size(); ++count) into[count] += lanes[count];
  }
}

uint64_t* BasinTotals::entryLanesOf(int32_t basin) {
  std::vector<uint64_t>& lanes = entryCounts_[basin];
  // A basin's first use gives it zeroed lanes.
  if (lanes.empty()) lanes.resize(kEntryLanes * laneWidth());
  return lanes.data();
}

std::vector<uint64_t> BasinTotals::entryCounts(int32_t basin) const {
  const auto found = entryCounts_.find(basin);
  if (found == entryCounts_.end()) return {};
  std::vector<uint64_t> counts(tableEntries_);
  for (size_t lane = 0; lane < kEntryLanes; ++lane)
    for (size_t entry = 0; entry < tableEntries_; ++entry)
      counts[entry] += found->second[lane * laneWidth() + kNullEntries + entry];
  return counts;
}

BasinTotal& BasinTotals::grow(int32_t basin) {
  if (basin >= kDenseBasins) return sparse_[basin];
  // Resizing can move the totals, so a reference from an earlier of() must not be kept across a
  // call with a higher basin.
  dense_.resize(static_cast<size_t>(basin) + 1);
  return dense_[static_cast<size_t>(basin)];
}

}  // namespace vornel
