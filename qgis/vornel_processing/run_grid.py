"""The run's grid: one north-up grid of square cells that every layer is brought onto before it is
exported, by a warp for a raster on another grid and by GDAL's rasterizer for polygons. GDAL's
Python bindings and numpy, no QGIS."""

import math
import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy
from osgeo import gdal

from .errors import GdalError, VornelError
from .grid_export import GridLayer, block_codes, read_rows, tile_blocks
from .grid_texts import processors
from .i18n import tr
from .program_run import Cancelled
from .run_folder import GridGeometry

# GDAL's AAIGrid writer takes cells as square when the two sizes differ by less than this.
SQUARE_TOLERANCE = 0.0000001
# A layer whose corners lie within this fraction of a cell of the grid's is on the grid, as the
# program itself compares its grids.
ON_GRID_TOLERANCE = 0.001
# An extent edge this close to a cell edge (in cells) is taken as on it, not as a cell beyond.
_SNAP_TOLERANCE = 1e-9
# gdal.Warp's names of the RESAMPLING parameter's choices.
RESAMPLING_METHODS = ("near", "mode")
# The run folder's rasters of warped and burnt layers: each band in tiles of its own, not
# compressed (a few bytes a cell, as one of the plain files' grids), so that they are written and
# read back at the disk's speed.
TEMPORARY_TIFF = ["TILED=YES", "BIGTIFF=IF_SAFER", "SPARSE_OK=TRUE", "INTERLEAVE=BAND"]


class GridError(VornelError, ValueError):
    """A layer that cannot be brought onto the run's grid, with the reason in its message."""


@dataclass(frozen=True)
class RunGrid:
    left: float
    top: float
    cellsize: float
    ncols: int
    nrows: int
    wkt: str  # "" for a grid without a CRS

    def geotransform(self):
        return (self.left, self.cellsize, 0.0, self.top, 0.0, -self.cellsize)

    def bounds(self):
        """(xmin, ymin, xmax, ymax), as gdal.Warp's outputBounds takes them."""
        return (self.left, self.top - self.nrows * self.cellsize,
                self.left + self.ncols * self.cellsize, self.top)

    def geometry(self):
        """The grid as an ESRI ASCII grid's header holds it."""
        return GridGeometry(self.ncols, self.nrows, self.left,
                            self.top - self.nrows * self.cellsize, self.cellsize)


def north_up_cellsize(geotransform):
    """The cell size of a north-up geotransform with square cells, or None."""
    _, dx, rotation_x, _, rotation_y, dy = geotransform
    if rotation_x != 0 or rotation_y != 0 or not (dx > 0 and dy < 0):
        return None
    return dx if abs(dx + dy) < SQUARE_TOLERANCE else None


def raster_grid(dataset, wkt):
    """The grid of a north-up raster with square cells, or None for any other raster."""
    geotransform = dataset.GetGeoTransform()
    cellsize = north_up_cellsize(geotransform)
    if cellsize is None:
        return None
    return RunGrid(geotransform[0], geotransform[3], cellsize, dataset.RasterXSize,
                   dataset.RasterYSize, wkt)


def snapped_grid(bounds, cellsize, origin, wkt):
    """The grid of whole cells of cellsize that covers bounds (xmin, ymin, xmax, ymax), its cell
    edges on the lines through origin (x, y)."""
    xmin, ymin, xmax, ymax = bounds

    def cells_from(value, start, outward):
        steps = (value - start) / cellsize
        return math.floor(steps + _SNAP_TOLERANCE) if outward < 0 else \
            math.ceil(steps - _SNAP_TOLERANCE)

    first_column = cells_from(xmin, origin[0], -1)
    last_column = cells_from(xmax, origin[0], 1)
    top_row = cells_from(ymax, origin[1], 1)
    bottom_row = cells_from(ymin, origin[1], -1)
    return RunGrid(origin[0] + first_column * cellsize, origin[1] + top_row * cellsize, cellsize,
                   max(1, last_column - first_column), max(1, top_row - bottom_row), wkt)


def on_grid(dataset, grid):
    """Whether a raster lies cell for cell on the grid (its CRS is compared by the caller)."""
    x0, dx, rotation_x, y0, rotation_y, dy = dataset.GetGeoTransform()
    if rotation_x != 0 or rotation_y != 0:
        return False
    if (dataset.RasterXSize, dataset.RasterYSize) != (grid.ncols, grid.nrows):
        return False
    tolerance = ON_GRID_TOLERANCE * grid.cellsize
    xmin, ymin, xmax, ymax = grid.bounds()
    return (abs(x0 - xmin) <= tolerance and abs(y0 - ymax) <= tolerance
            and abs(x0 + grid.ncols * dx - xmax) <= tolerance
            and abs(y0 + grid.nrows * dy - ymin) <= tolerance)


def window_on_grid(dataset, grid, path):
    """The north-up raster at path, opened as dataset, whose cells are the grid's own cells, as
    a GridLayer of the grid's rows and columns: read straight from the raster where the grid
    lies within it, else through a VRT window, whose cells beyond the raster are its no-data
    value (a raster without one takes a warp, its alpha band, there); None for a raster on
    other cells."""
    x0, dx, rotation_x, y0, rotation_y, dy = dataset.GetGeoTransform()
    if rotation_x != 0 or rotation_y != 0 or abs(dx - grid.cellsize) > SQUARE_TOLERANCE * \
            grid.cellsize or abs(dy + grid.cellsize) > SQUARE_TOLERANCE * grid.cellsize:
        return None
    column = (grid.left - x0) / grid.cellsize
    row = (y0 - grid.top) / grid.cellsize
    if max(abs(column - round(column)), abs(row - round(row))) > ON_GRID_TOLERANCE:
        return None
    column, row = int(round(column)), int(round(row))
    nodata = dataset.GetRasterBand(1).GetNoDataValue()
    if (column >= 0 and row >= 0 and column + grid.ncols <= dataset.RasterXSize
            and row + grid.nrows <= dataset.RasterYSize):
        return GridLayer(dataset, nodata, False, source=path,
                         window=(column, row, grid.ncols, grid.nrows))
    if nodata is None:
        return None
    gdal.PushErrorHandler("CPLQuietErrorHandler")  # a window partly outside is no error here
    try:
        window = gdal.Translate("", dataset, format="VRT", bandList=[1],
                                srcWin=[column, row, grid.ncols, grid.nrows])
    finally:
        gdal.PopErrorHandler()
    return GridLayer(window, nodata, False, source=window.GetMetadata("xml:VRT")[0])


def _strip_extent(path, block, cancelled):
    """The rows and columns of a block (grid_export.tile_blocks) of band 1 at path that hold a
    basin ID (a positive value that is not no-data), each as (first, last) or None. The raster
    is opened for the block alone: its tiles leave GDAL's cache with it."""
    if cancelled():
        raise Cancelled()
    top, count, left, width = block
    dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
    layer = GridLayer(dataset, dataset.GetRasterBand(1).GetNoDataValue(), False)
    cells = read_rows(layer, 1, top, count, (left, width))
    if cells.dtype.kind in "iu":
        # IDs beyond 64 signed bits are IDs too, refused by name once on the grid.
        valid = cells > 0
        if layer.nodata is not None:
            valid &= cells != _compared(layer.nodata)
    else:
        codes, valid = block_codes(layer, cells)
        valid &= codes > 0
    rows, columns = numpy.flatnonzero(valid.any(axis=1)), numpy.flatnonzero(valid.any(axis=0))
    if not len(rows):
        return None
    return (top + int(rows[0]), top + int(rows[-1])), (left + int(columns[0]),
                                                       left + int(columns[-1]))


def _compared(nodata):
    """An integer band's no-data value as an integer where it is one, so that numpy compares
    the band's cells as they are, not as doubles."""
    return int(nodata) if math.isfinite(nodata) and float(nodata).is_integer() else nodata


def id_cells_bounds(path, cancelled):
    """(xmin, ymin, xmax, ymax) in its own coordinates of the cells of the basin raster at path
    that hold a basin ID, read in strips on every processor; None when no cell holds one."""
    dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
    blocks = tile_blocks(GridLayer(dataset, None, False), dataset.RasterYSize)
    with ThreadPoolExecutor(processors()) as pool:
        strips = [found for found in pool.map(
            lambda block: _strip_extent(path, block, cancelled), blocks) if found is not None]
    if not strips:
        return None
    first_row = min(strip[0][0] for strip in strips)
    last_row = max(strip[0][1] for strip in strips)
    first_column = min(strip[1][0] for strip in strips)
    last_column = max(strip[1][1] for strip in strips)
    x0, dx, rx, y0, ry, dy = dataset.GetGeoTransform()
    corners = [(x0 + column * dx + row * rx, y0 + column * ry + row * dy)
               for column in (first_column, last_column + 1) for row in (first_row, last_row + 1)]
    return (min(x for x, _ in corners), min(y for _, y in corners),
            max(x for x, _ in corners), max(y for _, y in corners))


def warped(dataset, source_wkt, grid, resampling, name, path, cancelled):
    """Band 1 of dataset, the layer called name in messages, whose CRS is source_wkt ("" for
    none), warped once onto the grid into a tiled GeoTIFF at path, which the pass over the grid
    and the export then read as cheaply as any raster. GDAL's warper works through the grid in
    chunks of its memory limit, so memory does not grow with the grids; it stops, and Cancelled
    is raised, as soon as cancelled() returns true. A cell outside the source is no-data: the
    source's no-data value, or where it has none an alpha band (band 2) that is 0 there."""
    if dataset.RasterCount > 1:
        dataset = gdal.Translate("", dataset, format="VRT", bandList=[1])
    nodata = dataset.GetRasterBand(1).GetNoDataValue()
    options = dict(
        format="GTiff", outputBounds=grid.bounds(), width=grid.ncols, height=grid.nrows,
        resampleAlg=RESAMPLING_METHODS[resampling], creationOptions=TEMPORARY_TIFF,
        warpOptions=["NUM_THREADS=ALL_CPUS"],
        callback=lambda fraction, message, data: 0 if cancelled() else 1)
    if grid.wkt and source_wkt:
        options.update(srcSRS=source_wkt, dstSRS=grid.wkt)
    if nodata is None:
        options["dstAlpha"] = True
    else:
        options.update(srcNodata=nodata, dstNodata=nodata)
    gdal.ErrorReset()
    # Quiet: a failure's message is raised, and a cancel is no error.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        result = gdal.Warp(path, dataset, **options)
    finally:
        gdal.PopErrorHandler()
    if result is None:
        if cancelled():
            raise Cancelled()
        raise GdalError(tr("GDAL cannot warp {} onto the run's grid: {}").format(
            name, gdal.GetLastErrorMsg()))
    return result


def _temporary_raster(path, grid, data_type):
    """A new one-band GeoTIFF of data_type on the grid at path, 0 its no-data value."""
    target = gdal.GetDriverByName("GTiff").Create(path, grid.ncols, grid.nrows, 1, data_type,
                                                  TEMPORARY_TIFF)
    if target is None:
        raise GdalError(tr("GDAL cannot create the raster {}: {}").format(
            path, gdal.GetLastErrorMsg()))
    target.SetGeoTransform(grid.geotransform())
    if grid.wkt:
        target.SetProjection(grid.wkt)
    target.GetRasterBand(1).SetNoDataValue(0)
    return target


def index_type(largest):
    """The smallest GDAL integer type that holds the indices 0..largest."""
    for data_type, limit in ((gdal.GDT_Byte, 255), (gdal.GDT_UInt16, 65535)):
        if largest <= limit:
            return data_type
    return gdal.GDT_Int32


def copied_burn(vector_path, layer_name, cancelled):
    """A burn for burnt: the layer of the run folder's GeoPackage at vector_path, each feature
    with its index k, burnt by gdal.Rasterize into both rasters at once, each in a thread of its
    own (an OGR dataset is opened for each)."""

    def burn_one(raster, options):
        source = gdal.OpenEx(vector_path, gdal.OF_VECTOR)
        # Quiet: a failure's message is raised, and a cancel is no error.
        gdal.PushErrorHandler("CPLQuietErrorHandler")
        try:
            burnt_ok = gdal.Rasterize(
                raster, source, layers=[layer_name],
                callback=lambda fraction, message, data: 0 if cancelled() else 1,
                **options) == 1
            return None if burnt_ok else gdal.GetLastErrorMsg()
        finally:
            gdal.PopErrorHandler()
            source = None

    def burn(target, coverage):
        burn_at_once(burn_one, ((target, dict(attribute="k")),
                                (coverage, dict(burnValues=[1], add=True))), cancelled)

    return burn


def burn_at_once(burn_one, burns, cancelled):
    """burn_one(*item) for each of the two burns, the indices' and the coverage's, each in a
    thread of its own; each returns None, or GDAL's message when it failed. Raises Cancelled
    once cancelled() turns true, or ValueError with the first failure's message."""
    with ThreadPoolExecutor(2) as pool:
        failures = list(pool.map(lambda item: burn_one(*item), burns))
    failure = next((message for message in failures if message is not None), None)
    if failure is not None:
        if cancelled():
            raise Cancelled()
        raise ValueError(failure)


def burnt(burn, name, grid, path, largest):
    """A GeoTIFF on the grid at path in which burn(target, coverage) burns polygons by cell
    centre, each cell the index k (1..largest) of the last polygon over it (0 for none), and
    the number of cells that more than one polygon covers (counted in coverage, a raster of
    bytes: GDAL's rasterizer adds up to 255 and stays there). GDAL's rasterizer works through
    the raster in chunks of its block cache, so memory does not grow with the grid. burn raises
    Cancelled, or ValueError with GDAL's message, which names the layer called name."""
    root, extension = os.path.splitext(path)
    target = _temporary_raster(path, grid, index_type(largest))
    coverage = _temporary_raster(root + "-coverage" + extension, grid, gdal.GDT_Byte)
    try:
        burn(target, coverage)
    except ValueError as error:
        target = coverage = None  # closed before the run folder is removed
        raise GdalError(tr("GDAL cannot burn {} onto the run's grid: {}").format(
            name, error)) from None
    except Cancelled:
        target = coverage = None
        raise
    target.FlushCache()
    coverage.FlushCache()
    overlapping = 0
    band = coverage.GetRasterBand(1)
    rows = max(1, (1 << 20) // grid.ncols)
    for top in range(0, grid.nrows, rows):
        block = band.ReadAsArray(0, top, grid.ncols, min(rows, grid.nrows - top))
        overlapping += int(numpy.count_nonzero(block > 1))
    return target, overlapping
