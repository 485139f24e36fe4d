#ifndef VORNEL_MODEL_GRID_HEADER_H
#define VORNEL_MODEL_GRID_HEADER_H

#include <cstdint>
#include <string>

namespace vornel {

class TextReader;

/// The three input grids of a run, in the order the control file names them.
enum class Grid { kLandUse, kPermeability, kBasin };

/// The readers of the three input grids.
struct InputGrids {
  TextReader& landUse;
  TextReader& permeability;
  TextReader& basin;

  TextReader& of(Grid grid) const {
    switch (grid) {
      case Grid::kLandUse: return landUse;
      case Grid::kPermeability: return permeability;
      case Grid::kBasin: break;
    }
    return basin;
  }
};

/// The six entries of an ESRI ASCII grid header, with the keyword last read. The corners and the
/// cell size are map coordinates, kept in double precision; the no-data value is compared with
/// cell values, and stays single precision as they are.
struct GridHeader {
  /// The no-data value of a grid written without one.
  static constexpr float kDefaultNoData = -9999.0f;

  int32_t ncols = 0;
  int32_t nrows = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  double cellsize = 0.0;
  float NODATA_value = kDefaultNoData;
  std::string keyword;
};

/// The headers of the three input grids, which lie over the same cells.
struct GridHeaders {
  GridHeader landUse;
  GridHeader permeability;
  GridHeader basin;
};

}  // namespace vornel

#endif
