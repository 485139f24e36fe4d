#ifndef VORNEL_MODEL_GRID_HEADER_H
#define VORNEL_MODEL_GRID_HEADER_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vornel {

/// The three input grids of a run, in the order the control file names them.
enum class Grid { kLandUse, kPermeability, kBasin };
inline constexpr Grid kInputGrids[] = {Grid::kLandUse, Grid::kPermeability, Grid::kBasin};

/// The place of a grid in whatever is kept in Grid's order.
constexpr size_t indexOf(Grid grid) { return static_cast<size_t>(grid); }

/// Which point of the lower-left cell a header's coordinate gives: the cell's own lower-left
/// corner (xllcorner, yllcorner) or its centre (xllcenter, yllcenter).
enum class CellPoint { kCorner, kCentre };

/// One coordinate of the grid's lower-left cell, as its header gives it.
struct LowerLeft {
  double value = 0.0;
  CellPoint point = CellPoint::kCorner;
};

/// Each entry's keyword as the grid spells it (the format's, in any letter case), which the run
/// log and the CN grid echo.
struct HeaderKeywords {
  std::string ncols;
  std::string nrows;
  std::string xll;  ///< xllcorner or xllcenter
  std::string yll;  ///< yllcorner or yllcenter
  std::string cellsize;
  std::string NODATA_value;
};

/// The six entries of an ESRI ASCII grid header. The coordinates, the cell size and the no-data
/// value are kept in double precision, so that each is written back as it was read.
struct GridHeader {
  /// The no-data value of a grid written without one.
  static constexpr double kDefaultNoData = -9999.0;

  int32_t ncols = 0;
  int32_t nrows = 0;
  LowerLeft xll;
  LowerLeft yll;
  double cellsize = 0.0;
  double NODATA_value = kDefaultNoData;
  HeaderKeywords keywords;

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
