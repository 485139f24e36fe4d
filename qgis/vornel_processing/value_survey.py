"""The pass over the run's grid (grid_export.survey's findings) for layers of 8- or 16-bit
integers: each block's values are counted, never converted, and what each value means (a basin
cell, a code that the table lacks) is worked out once per value the band can hold."""

import numpy
from osgeo import gdal_array

from . import fixed_text, grid_export, grid_stream
from .program_run import Cancelled


def _value_range(layer):
    """Every value of band 1's type, indexed by its bits as unsigned; None for other types, a
    burnt layer or one with an alpha band."""
    if layer.values is not None or layer.alpha:
        return None
    dtype = numpy.dtype(gdal_array.GDALTypeCodeToNumericTypeCode(
        layer.dataset.GetRasterBand(1).DataType))
    if dtype.kind not in "iu" or dtype.itemsize > 2:
        return None
    return numpy.arange(2 ** (8 * dtype.itemsize), dtype=fixed_text.index_type(dtype)).view(dtype)


def survey(land_use, permeability, basins, land_use_classes, permeability_classes, nrows,
           progress, cancelled, busy):
    """grid_export.survey's result, or None when a layer is not of 8- or 16-bit integers."""
    ranges = [_value_range(layer) for layer in (land_use, permeability, basins)]
    if any(values is None for values in ranges):
        return None
    in_basin = grid_export.basin_cells(basins, *grid_export.block_codes(basins, ranges[2]))
    lacking = []
    for layer, lookup, values in ((land_use, land_use_classes, ranges[0]),
                                  (permeability, permeability_classes, ranges[1])):
        codes, valid = grid_export.block_codes(layer, values)
        lacking.append((valid & (lookup(codes, valid) == 0), codes))
    basin_counts = numpy.zeros(len(ranges[2]), dtype=numpy.int64)
    counts = [numpy.zeros(len(values), dtype=numpy.int64) for values in ranges[:2]]
    ncols = basins.dataset.RasterXSize
    rows = grid_export.block_rows(ncols)
    for top in range(0, nrows, rows):
        if cancelled():
            raise Cancelled()
        count = min(rows, nrows - top)
        basin_bits = _bits(basins, top, count, busy)
        basin_counts += numpy.bincount(basin_bits.ravel(), minlength=len(basin_counts))
        inside = in_basin[basin_bits]
        for layer, into in ((land_use, counts[0]), (permeability, counts[1])):
            into += numpy.bincount(_bits(layer, top, count, busy)[inside], minlength=len(into))
        progress((top + count) / nrows)
    present = (basin_counts > 0) & in_basin
    result = grid_export.Survey(set(ranges[2][present].tolist()), {}, {})
    for (missing, codes), found, into in zip(lacking, counts, (result.missing_land_use,
                                                              result.missing_permeability)):
        for value in numpy.flatnonzero(missing & (found > 0)).tolist():
            into[int(codes[value])] = int(found[value])
    return result


def _bits(layer, top, count, busy):
    block = grid_stream.read_band(layer.dataset, 1, top, count, busy)
    return block.view(fixed_text.index_type(block.dtype))
