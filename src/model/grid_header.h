#ifndef VORNEL_MODEL_GRID_HEADER_H
#define VORNEL_MODEL_GRID_HEADER_H

#include <cmath>
#include <cstdint>
#include <string>

namespace vornel {

class ByteSource;

/// The three input grids of a run, in the order the control file names them.
enum class Grid { kLandUse, kPermeability, kBasin };

/// The readers of the three input grids.
struct InputGrids {
  ByteSource& landUse;
  ByteSource& permeability;
  ByteSource& basin;

  ByteSource& of(Grid grid) const {
    switch (grid) {
      case Grid::kLandUse: return landUse;
      case Grid::kPermeability: return permeability;
      case Grid::kBasin: break;
    }
    return basin;
  }
};

/// The six entries of an ESRI ASCII grid header, with the keyword last read. The corners, the
/// cell size and the no-data value are kept in double precision, so that each is written back as
/// it was read.
struct GridHeader {
  /// The no-data value of a grid written without one.
  static constexpr double kDefaultNoData = -9999.0;

  int32_t ncols = 0;
  int32_t nrows = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  /// The corner entries as xllcenter and yllcenter: each value is the lower-left cell's centre.
  bool xllcenter = false;
  bool yllcenter = false;
  double cellsize = 0.0;
  double NODATA_value = kDefaultNoData;
  std::string keyword;

  /// The no-data value that a grid written with this header declares: its own, or the default
  /// for a NaN or an infinity, which no GIS reads as an empty cell.
  double declaredNoData() const {
    return std::isfinite(NODATA_value) ? NODATA_value : kDefaultNoData;
  }
};

/// The headers of the three input grids, which lie over the same cells.
struct GridHeaders {
  GridHeader landUse;
  GridHeader permeability;
  GridHeader basin;
};

}  // namespace vornel

#endif
