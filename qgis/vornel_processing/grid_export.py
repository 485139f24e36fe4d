"""The rasters through GDAL: each input layer's band 1 written as an ESRI ASCII grid block by
block, its codes renumbered to the table's classes, and the program's CN grid converted to the
output raster. numpy and GDAL's Python bindings, no QGIS."""

import dataclasses
import os
import uuid
from dataclasses import dataclass

import numpy
from osgeo import gdal

from .errors import GdalError, VornelError
from .i18n import tr
from .leftovers import files_sharing_stem
from .program_run import Cancelled

# Cells read and written at a time: the memory of an export stays near this many values.
BLOCK_CELLS = 1 << 20


class RasterError(VornelError, ValueError):
    """A raster that cannot be exported or written, with the reason in its message."""


@dataclass(frozen=True)
class GridLayer:
    """A layer on the run's grid, as the exports read it: band 1 of dataset, its no-data value,
    and whether band 2 is an alpha band (0 where a warp found no source cell). When values is
    set, the layer was burnt from polygons: a cell holds k, the field value values[k - 1], or 0
    for none; otherwise a cell holds its own code. source opens another handle of the dataset,
    read-only, for another thread (a GDAL dataset reads on one thread at a time): the path of a
    layer's own raster, or the XML of a VRT over it; "" for a raster that the run writes or one
    in memory, which has none. window: the run's cells within a larger dataset, (first column,
    first row, columns, rows), read straight from it (a VRT window serializes the reads of all
    threads); None when the dataset is the run's grid."""

    dataset: object
    nodata: object
    alpha: bool
    values: object = None
    source: str = ""
    window: tuple = None


def creation_options(driver):
    """The CN raster's creation options: a GeoTIFF compressed on every core, as compression is
    the one stage that GDAL can spread, and a BigTIFF where its cells may pass 4 GB."""
    if driver != "GTiff":
        return []
    return ["COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS", "BIGTIFF=IF_SAFER"]


def open_raster(source):
    """The GDAL dataset of a layer's source, or a RasterError naming it."""
    gdal.ErrorReset()
    dataset = gdal.OpenEx(source, gdal.OF_RASTER | gdal.OF_READONLY)
    if dataset is None:
        raise GdalError(tr("GDAL cannot read the raster {}: {}").format(
            source, gdal.GetLastErrorMsg()))
    return dataset


def block_rows(ncols):
    """The rows of a block of about BLOCK_CELLS cells."""
    return max(1, BLOCK_CELLS // ncols)


def reopened(layer):
    """The layer with a handle of its own of its dataset, from its source."""
    gdal.PushErrorHandler("CPLQuietErrorHandler")  # the error says why
    try:
        handle = gdal.OpenEx(layer.source, gdal.OF_RASTER | gdal.OF_READONLY)
    except RuntimeError:
        handle = None
    finally:
        gdal.PopErrorHandler()
    if handle is None:
        raise GdalError(tr("GDAL cannot read the raster {}: {}").format(
            layer.source, gdal.GetLastErrorMsg()))
    return dataclasses.replace(layer, dataset=handle)


def layer_size(layer):
    """The columns and rows of the run's grid, as the layer holds them."""
    if layer.window is None:
        return layer.dataset.RasterXSize, layer.dataset.RasterYSize
    return layer.window[2:]


def read_rows(layer, band_number, top, count, columns=None):
    """Rows top..top + count - 1 of the run's grid in a band of the layer; of its columns
    (first, number) only, where given."""
    column, row = layer.window[:2] if layer.window else (0, 0)
    left, width = columns or (0, layer_size(layer)[0])
    block = layer.dataset.GetRasterBand(band_number).ReadAsArray(
        column + left, row + top, width, count)
    if block is None:
        raise GdalError(tr("GDAL cannot read rows {} to {} of {}: {}").format(
            top + 1, top + count, layer.dataset.GetDescription(), gdal.GetLastErrorMsg()))
    return block


def tile_blocks(layer, nrows):
    """The run's cells of nrows rows in blocks of about BLOCK_CELLS, each as (first row, rows,
    first column, columns), whose edges lie on the edges of the layer's tiles: the thread that
    reads a block then decompresses each of its tiles, and no other thread does. Strips taller
    than a block are read a block of rows at a time."""
    ncols = layer_size(layer)[0]
    tile_width, tile_height = layer.dataset.GetRasterBand(1).GetBlockSize()
    column, row = layer.window[:2] if layer.window else (0, 0)
    rows = block_rows(ncols)
    if tile_height > rows and tile_width >= ncols:
        return [(top, min(rows, nrows - top), 0, ncols) for top in range(0, nrows, rows)]
    rows = max(tile_height, rows - rows % tile_height)
    width = (ncols if rows * ncols <= BLOCK_CELLS else
             max(tile_width, BLOCK_CELLS // rows // tile_width * tile_width))
    return [(top, bottom - top, left, right - left)
            for top, bottom in _spans(nrows, rows, row % tile_height)
            for left, right in _spans(ncols, width, column % tile_width if width < ncols else 0)]


def _spans(size, step, offset):
    """0..size in spans of step whose edges lie offset before a multiple of step."""
    edges = [0] + list(range(step - offset, size, step)) + [size]
    return [(start, end) for start, end in zip(edges, edges[1:]) if end > start]


def read_codes(layer, top, count, beyond=None):
    """Rows top.. top + count - 1 of a layer as int64 codes (burnt layers: the indices k) and
    whether each cell holds one; the UInt64 values of 2^63 and above, which hold none, are added
    to the set beyond when one is given."""
    codes, valid = block_codes(layer, read_rows(layer, 1, top, count), beyond)
    if layer.alpha:
        valid &= read_rows(layer, 2, top, count) > 0
    return codes, valid


def block_codes(layer, block, beyond=None):
    """The codes of band 1's values in block and whether each holds one, the alpha band aside;
    UInt64 values beyond 64 signed bits go to the set beyond, as in read_codes."""
    codes, valid = _valid_codes(block, layer.nodata, beyond)
    if layer.values is not None:
        valid &= codes > 0
    return codes, valid


def _valid_codes(block, nodata, beyond):
    """The integer part of each cell as an int64 and whether the cell holds a usable code: not
    the band's no-data value, not NaN or an infinity, and within 64 signed bits (a UInt64 value
    beyond them is added to the set beyond, when there is one)."""
    valid = numpy.ones(block.shape, dtype=bool)
    if nodata is not None:
        valid &= block != nodata
    if block.dtype.kind == "f":
        with numpy.errstate(invalid="ignore"):
            valid &= numpy.abs(block) < 2.0**63  # false for NaN
        return numpy.trunc(numpy.where(valid, block, 0)).astype(numpy.int64), valid
    if block.dtype.kind == "u" and block.dtype.itemsize == 8:
        large = valid & (block >= 2**63)
        if beyond is not None and large.any():
            beyond.update(numpy.unique(block[large]).tolist())
        valid &= ~large
        return numpy.where(valid, block, 0).astype(numpy.int64), valid
    if block.dtype.kind in "iu":
        return block.astype(numpy.int64), valid
    raise RasterError(tr("The raster's data type {} holds no codes.").format(block.dtype))


def class_lookup(layer, classes):
    """The block mapping of a layer to the classes 1..n of classes, a dict {code: class}: a
    function of (codes, valid) giving each cell's class, 0 for a cell without one."""
    if layer.values is not None:
        # A burnt layer holds few distinct values: one array indexed by k.
        lookup = numpy.array([0] + [classes.get(value, 0) for value in layer.values],
                             dtype=numpy.int64)
        return lambda codes, valid: numpy.where(valid, lookup[codes * valid], 0)
    integer = sorted(code for code in classes if isinstance(code, int))
    if not integer:
        return lambda codes, valid: numpy.zeros(codes.shape, dtype=numpy.int64)
    table_codes = numpy.array(integer, dtype=numpy.int64)
    table_classes = numpy.array([classes[code] for code in integer], dtype=numpy.int64)

    def lookup_codes(codes, valid):
        place = numpy.minimum(numpy.searchsorted(table_codes, codes), len(table_codes) - 1)
        found = valid & (table_codes[place] == codes)
        return numpy.where(found, table_classes[place], 0)

    return lookup_codes


@dataclass
class CellCounts:
    """The cells of the basins on the run's grid; of those, the ones where the land use and the
    permeability hold a code (not no-data), and a code of the table; and those where both hold
    a code of the table, which get a CN."""

    basin: int = 0
    land_use_coded: int = 0
    land_use_in_table: int = 0
    permeability_coded: int = 0
    permeability_in_table: int = 0
    with_cn: int = 0


@dataclass
class Survey:
    """What the pass over the run's grid found in the cells of a basin: the basin layer's IDs
    (of a raster; a burnt layer's are its values), those of 2^63 and above, which no signed
    64-bit integer holds, the codes of each layer that the table lacks, {code: cells}, and the
    cells' counts."""

    basin_ids: set
    ids_beyond_int64: set
    missing_land_use: dict
    missing_permeability: dict
    cells: CellCounts = None


def _count_missing(layer, codes, valid, classes, into):
    missing = valid & (classes == 0)
    if not missing.any():
        return
    found, counts = numpy.unique(codes[missing], return_counts=True)
    for code, count in zip(found.tolist(), counts.tolist()):
        code = layer.values[code - 1] if layer.values is not None else code
        into[code] = into.get(code, 0) + count


def basin_cells(layer, codes, valid):
    """The cells of a block that lie in a basin: a positive ID, or a burnt value that is one."""
    if layer.values is None:
        return valid & (codes > 0)
    return valid


def add_counts(counts, in_basin, classed):
    """Adds a block's cells to counts: in_basin, and for the land use and the permeability the
    masks of their cells in a basin with a code and with a class."""
    (land_coded, land_classed), (soil_coded, soil_classed) = classed
    counts.basin += int(numpy.count_nonzero(in_basin))
    counts.land_use_coded += int(numpy.count_nonzero(land_coded))
    counts.land_use_in_table += int(numpy.count_nonzero(land_classed))
    counts.permeability_coded += int(numpy.count_nonzero(soil_coded))
    counts.permeability_in_table += int(numpy.count_nonzero(soil_classed))
    counts.with_cn += int(numpy.count_nonzero(land_classed & soil_classed))


def survey_by_codes(land_use, permeability, basins, land_use_classes, permeability_classes,
                    nrows, progress, cancelled):
    """One pass over the run's grid, block by block, each cell's code looked up: the basin IDs
    present in a raster basin layer and the codes of cells in a basin that the table lacks."""
    result = Survey(set(), set(), {}, {}, CellCounts())
    known = numpy.zeros(0, dtype=numpy.int64)
    ncols = layer_size(land_use)[0]
    rows = block_rows(ncols)
    for top in range(0, nrows, rows):
        if cancelled():
            raise Cancelled()
        count = min(rows, nrows - top)
        basin_codes, basin_valid = read_codes(basins, top, count, result.ids_beyond_int64)
        in_basin = basin_cells(basins, basin_codes, basin_valid)
        if basins.values is None:
            # Most blocks hold only IDs already seen: look them up before sorting what is new.
            ids = basin_codes[in_basin]
            place = numpy.minimum(numpy.searchsorted(known, ids), max(len(known) - 1, 0))
            new = ids if not len(known) else ids[known[place] != ids]
            if len(new):
                result.basin_ids.update(numpy.unique(new).tolist())
                known = numpy.array(sorted(result.basin_ids), dtype=numpy.int64)
        classed = []
        for layer, lookup, into in ((land_use, land_use_classes, result.missing_land_use),
                                    (permeability, permeability_classes,
                                     result.missing_permeability)):
            codes, valid = read_codes(layer, top, count)
            valid &= in_basin
            classes = lookup(codes, valid)
            _count_missing(layer, codes, valid, classes, into)
            classed.append((valid, classes > 0))
        add_counts(result.cells, in_basin, classed)
        progress((top + count) / nrows)
    return result


def temporary_beside(path, hidden=True):
    """A new name in path's folder for a raster or a table that takes path's place once it is
    whole: the same extension, so the same driver and side files, and a stem of its own that
    every one of its files starts with; hidden, or, for a table, beginning with path's own name
    up to its first dot, which QGIS names a GeoPackage's layer after."""
    folder, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    return os.path.join(folder, "{}{}.vornel-{}{}".format(
        "." if hidden else "", stem, uuid.uuid4().hex[:16], extension))


def dataset_files(path):
    """The files of the raster or vector dataset at path as GDAL lists them; [] when there is
    none."""
    if not os.path.exists(path):
        return []
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        try:
            dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_VECTOR)
        except RuntimeError:  # a file that no driver reads, where GDAL's exceptions are on
            dataset = None
        files = (dataset.GetFileList() if dataset is not None else None) or [path]
    finally:
        dataset = None
        gdal.PopErrorHandler()
    return [os.path.abspath(name) for name in files]


def put_in_place(temporary, path):
    """Moves the raster or table written at temporary (a name from temporary_beside(path)) and
    its side files to path, each file by a rename within the folder, which replaces a file of
    that name at once; the main file goes first. The files of a dataset that was at path and
    that no new file replaces are removed afterwards, where path was that dataset's main file."""
    folder = os.path.dirname(path)
    old_stem = os.path.splitext(os.path.basename(temporary))[0]
    new_stem = os.path.splitext(os.path.basename(path))[0]
    previous = dataset_files(path)
    if [os.path.normcase(name) for name in previous[:1]] != [
            os.path.normcase(os.path.abspath(path))]:
        previous = []  # path is a side file of another dataset (a shapefile's .dbf): kept whole
    names = sorted(files_sharing_stem(temporary),
                   key=lambda name: name != os.path.basename(temporary))
    moved = set()
    for name in names:
        target = os.path.join(folder, new_stem + name[len(old_stem):])
        os.replace(os.path.join(folder, name), target)
        moved.add(os.path.abspath(target))
    for stale in previous:
        if stale not in moved and os.path.isfile(stale):
            os.remove(stale)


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


def convert_cn_grid(cn_path, path, name, driver, data_type, nodata, geotransform, wkt, progress,
                    cancelled):
    """Writes the program's CN grid to path in the driver's format and data_type, with the
    land-use layer's geotransform and coordinate system, through GDAL's progress callback;
    messages name the output as name."""
    # Float64: GDAL would read the CN values as Float32, which rounds integers above 2^24.
    source = gdal.OpenEx(cn_path, gdal.OF_RASTER, allowed_drivers=["AAIGrid"],
                         open_options=["DATATYPE=Float64"])
    if source is None:
        raise GdalError(tr("GDAL cannot read the program's CN grid: {}").format(
            gdal.GetLastErrorMsg()))
    typed = gdal.Translate("", source, format="VRT", outputType=gdal.GetDataTypeByName(data_type),
                           noData=nodata)
    typed.SetGeoTransform(geotransform)
    if wkt:
        typed.SetProjection(wkt)

    def callback(fraction, message, data):
        progress(fraction)
        return 0 if cancelled() else 1

    options = creation_options(driver)
    # Quiet: a failure's message goes into the algorithm's error.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        written = gdal.Translate(path, typed, format=driver, creationOptions=options,
                                 callback=callback)
    finally:
        gdal.PopErrorHandler()
    if written is None:
        message = gdal.GetLastErrorMsg()
        remove_raster(path, driver)  # what a stopped conversion left
        if cancelled():
            raise Cancelled()
        raise GdalError(tr("GDAL cannot write the CN raster {}: {}").format(name, message))
    written.FlushCache()
    written = None
