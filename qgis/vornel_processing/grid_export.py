"""The rasters through GDAL: each input layer's band 1 written as an ESRI ASCII grid block by
block, its codes renumbered to the table's classes, and the program's CN grid converted to the
output raster. numpy and GDAL's Python bindings, no QGIS."""

import math
import os

import numpy
from osgeo import gdal

from .i18n import tr
from .program_run import Cancelled
from .run_folder import CLASS_NODATA, GridGeometry, grid_header

# Cells read and written at a time: the memory of an export stays near this many values.
BLOCK_CELLS = 1 << 20
# GDAL's AAIGrid writer takes cells as square when the two sizes differ by less than this.
SQUARE_TOLERANCE = 0.0000001
# The largest basin number vornel.dat can hold; a cell beyond it is in no basin of the run.
_LARGEST_BASIN = 2**31 - 1
# Land-use and permeability codes are compared in 64 bits; a cell beyond them is null.
_LARGEST_CODE = 2**62


class RasterError(ValueError):
    """A raster that cannot be exported or written, with the reason in its message."""


def open_raster(source):
    """The GDAL dataset of a layer's source, or a RasterError naming it."""
    gdal.ErrorReset()
    dataset = gdal.OpenEx(source, gdal.OF_RASTER | gdal.OF_READONLY)
    if dataset is None:
        raise RasterError(tr("GDAL cannot read the raster {}: {}").format(
            source, gdal.GetLastErrorMsg()))
    return dataset


def grid_geometry(dataset, name):
    """The ESRI ASCII grid geometry of a north-up raster with square cells, or a RasterError."""
    x0, dx, rotation_x, y0, rotation_y, dy = dataset.GetGeoTransform()
    if rotation_x != 0 or rotation_y != 0:
        raise RasterError(tr("The {} layer is rotated: an ESRI ASCII grid cannot hold it; "
                             "warp it to a north-up grid first.").format(name))
    if not (dx > 0 and dy < 0):
        raise RasterError(tr("The {} layer is not north up (its geotransform has a cell width "
                             "of {} and height of {}).").format(name, dx, dy))
    if not abs(dx + dy) < SQUARE_TOLERANCE:
        raise RasterError(tr("The {} layer's cells are not square ({} by {}): resample it to "
                             "square cells first.").format(name, dx, -dy))
    return GridGeometry(dataset.RasterXSize, dataset.RasterYSize, x0,
                        y0 + dataset.RasterYSize * dy, dx)


def largest_basin(dataset):
    """The integer part of band 1's exact largest value, no-data and NaN ignored; 0 when the band
    has no valid cell."""
    gdal.ErrorReset()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        minmax = dataset.GetRasterBand(1).ComputeRasterMinMax(False)
    finally:
        gdal.PopErrorHandler()
    if minmax is None or not math.isfinite(minmax[1]):
        return 0
    return min(math.trunc(minmax[1]), _LARGEST_BASIN)


def _valid_codes(block, nodata, largest):
    """The integer part of each cell and whether the cell holds a usable code: not the band's
    no-data value, not NaN or an infinity, and of a magnitude of at most largest."""
    valid = numpy.ones(block.shape, dtype=bool)
    if nodata is not None:
        valid &= block != nodata
    if block.dtype.kind == "f":
        with numpy.errstate(invalid="ignore"):
            valid &= numpy.abs(block) <= largest  # false for NaN
        codes = numpy.trunc(numpy.where(valid, block, 0)).astype(numpy.int64)
    elif block.dtype.kind in "iu":
        codes = block.astype(numpy.int64)
        valid &= numpy.abs(codes) <= largest
    else:
        raise RasterError(tr("The raster's data type {} holds no codes.").format(block.dtype))
    return codes, valid


def class_rows(codes):
    """Renumbers a block: code codes[k] becomes class k + 1, any other cell no-data."""
    table_codes = numpy.asarray(codes, dtype=numpy.int64)
    texts = numpy.array([str(CLASS_NODATA)] + [str(k + 1) for k in range(len(codes))])

    def rows(block, nodata):
        cell_codes, valid = _valid_codes(block, nodata, _LARGEST_CODE)
        place = numpy.minimum(numpy.searchsorted(table_codes, cell_codes), len(table_codes) - 1)
        found = valid & (table_codes[place] == cell_codes)
        classes = numpy.where(found, place + 1, 0)
        return (" ".join(texts[row]) for row in classes)

    return rows


def basin_rows(block, nodata):
    """A basin block as whole numbers, with no-data for cells that hold no basin number."""
    cell_codes, valid = _valid_codes(block, nodata, _LARGEST_BASIN)
    basins = numpy.where(valid, cell_codes, CLASS_NODATA)
    return (" ".join(map(str, row)) for row in basins.tolist())


def export_grid(dataset, path, geometry, nodata_text, rows, progress, cancelled):
    """Writes band 1 of dataset to path as an ESRI ASCII grid, BLOCK_CELLS at a time, each block
    turned into text lines by rows(block, band_nodata). progress(fraction) follows the rows."""
    band = dataset.GetRasterBand(1)
    nodata = band.GetNoDataValue()
    block_rows = max(1, BLOCK_CELLS // geometry.ncols)
    with open(path, "w", encoding="ascii", newline="\n") as grid:
        grid.write(grid_header(geometry, nodata_text))
        for top in range(0, geometry.nrows, block_rows):
            if cancelled():
                raise Cancelled()
            count = min(block_rows, geometry.nrows - top)
            block = band.ReadAsArray(0, top, geometry.ncols, count)
            if block is None:
                raise RasterError(tr("GDAL cannot read rows {} to {} of {}: {}").format(
                    top + 1, top + count, dataset.GetDescription(), gdal.GetLastErrorMsg()))
            for line in rows(block, nodata):
                grid.write(line)
                grid.write("\n")
            progress((top + count) / geometry.nrows)


def remove_raster(path, driver):
    """Removes a raster's files (GDAL knows its side files), if it has any."""
    if os.path.exists(path):
        gdal.PushErrorHandler("CPLQuietErrorHandler")
        try:
            gdal.GetDriverByName(driver).Delete(path)
        finally:
            gdal.PopErrorHandler()
        if os.path.exists(path):
            os.remove(path)


def convert_cn_grid(cn_path, output, driver, data_type, nodata, geotransform, wkt, progress,
                    cancelled):
    """Writes the program's CN grid to output in the driver's format and data_type, with the
    land-use layer's geotransform and coordinate system, through GDAL's progress callback."""
    # Float64: GDAL would read the CN values as Float32, which rounds integers above 2^24.
    source = gdal.OpenEx(cn_path, gdal.OF_RASTER, allowed_drivers=["AAIGrid"],
                         open_options=["DATATYPE=Float64"])
    if source is None:
        raise RasterError(tr("GDAL cannot read the program's CN grid: {}").format(
            gdal.GetLastErrorMsg()))
    typed = gdal.Translate("", source, format="VRT", outputType=gdal.GetDataTypeByName(data_type),
                           noData=nodata)
    typed.SetGeoTransform(geotransform)
    if wkt:
        typed.SetProjection(wkt)

    def callback(fraction, message, data):
        progress(fraction)
        return 0 if cancelled() else 1

    options = ["COMPRESS=DEFLATE"] if driver == "GTiff" else []
    # Quiet: a failure's message goes into the algorithm's error.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        written = gdal.Translate(output, typed, format=driver, creationOptions=options,
                                 callback=callback)
    finally:
        gdal.PopErrorHandler()
    if written is None:
        message = gdal.GetLastErrorMsg()
        remove_raster(output, driver)  # what a stopped conversion left
        if cancelled():
            raise Cancelled()
        raise RasterError(tr("GDAL cannot write the CN raster {}: {}").format(output, message))
    written.FlushCache()
    written = None
