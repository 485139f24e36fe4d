"""The pass over the run's grid that checks the codes (grid_export.Survey's findings), the one
survey that the stages call: for layers whose cells are few distinct integers
(grid_texts.value_range) each block's values are counted, never converted, and what each value
means (a basin cell, a code that the table lacks) is worked out once per value that the band
can hold; for any other layers, grid_export.survey_by_codes looks up each cell's code."""

import dataclasses
import os
import threading
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, as_completed, wait

import numpy
from osgeo import gdal

from . import grid_export, grid_texts
from .errors import GdalError
from .i18n import tr
from .program_run import Cancelled


def survey(land_use, permeability, basins, land_use_classes, permeability_classes, nrows,
           progress, cancelled, busy):
    """What the pass over the run's grid finds, as a grid_export.Survey."""
    arguments = (land_use, permeability, basins, land_use_classes, permeability_classes, nrows,
                 progress, cancelled)
    return survey_by_values(*arguments, busy) or grid_export.survey_by_codes(*arguments)


def survey_by_values(land_use, permeability, basins, land_use_classes, permeability_classes,
                     nrows, progress, cancelled, busy):
    """survey's result by the values that the bands can hold, or None when a layer's cells are
    not few distinct integers."""
    layers = (land_use, permeability, basins)
    ranges = [grid_texts.value_range(layer) for layer in layers]
    if any(values is None for values in ranges):
        return None
    in_basin = grid_export.basin_cells(basins, *grid_export.block_codes(basins, ranges[2]))
    lacking, coded, classed = [], [], []
    for layer, lookup, values in zip(layers, (land_use_classes, permeability_classes),
                                     ranges):
        codes, valid = grid_export.block_codes(layer, values)
        in_table = lookup(codes, valid) > 0
        lacking.append((valid & ~in_table, codes))
        coded.append(valid)
        classed.append(in_table)
    counts = [numpy.zeros(len(values), dtype=numpy.int64) for values in ranges]
    with_cn = 0

    def block_counts(here, top, count):
        return _block_counts(here, in_basin, classed, [len(c) for c in counts], top, count,
                             busy)

    done = 0
    for count, found, found_with_cn in _blocks(layers, nrows, block_counts, cancelled):
        for into, block_found in zip(counts, found):
            into += block_found
        with_cn += found_with_cn
        done += count
        progress(done / nrows)
    basin_ids = ranges[2][counts[2] > 0]
    if basins.values is not None:
        basin_ids = []  # a burnt layer's IDs are its values
    result = grid_export.Survey(set(numpy.asarray(basin_ids).tolist()), set(), {}, {},
                                grid_export.CellCounts(
                                    int(counts[2].sum()), int(counts[0][coded[0]].sum()),
                                    int(counts[0][classed[0]].sum()),
                                    int(counts[1][coded[1]].sum()),
                                    int(counts[1][classed[1]].sum()), with_cn))
    for layer, (missing, codes), found, into in zip(
            layers, lacking, counts, (result.missing_land_use, result.missing_permeability)):
        for value in numpy.flatnonzero(missing & (found > 0)).tolist():
            code = int(codes[value])
            code = layer.values[code - 1] if layer.values is not None else code
            into[code] = int(found[value])
    return result


def _block_counts(layers, in_basin, classed, sizes, top, count, busy):
    """The counts of a block of rows: of each layer's values in its basins' cells, and of those
    cells with a CN."""
    basins = layers[2]
    cells = [_cells(layer, top, count, busy) for layer in layers]
    basin_cells = grid_texts.value_indices(basins, cells[2][0])
    inside = in_basin[basin_cells]
    if cells[2][1] is not None:
        inside &= cells[2][1]
    found = [None, None, numpy.bincount(basin_cells[inside], minlength=sizes[2])]
    with_cn_cells = inside.copy()
    for k, (layer, (block, covered), in_table) in enumerate(zip(layers[:2], cells[:2], classed)):
        mask = inside if covered is None else inside & covered
        indices = grid_texts.value_indices(layer, block)
        found[k] = numpy.bincount(indices[mask], minlength=sizes[k])
        with_cn_cells &= in_table[indices] if covered is None else in_table[indices] & covered
    return count, found, int(numpy.count_nonzero(with_cn_cells))


def _blocks(layers, nrows, block_counts, cancelled):
    """block_counts(layers, top, count) of every block of rows, in any order: on every processor,
    each thread with handles of its own of the layers' datasets, or on this thread where a layer
    has no source for them."""
    rows = grid_export.block_rows(layers[2].dataset.RasterXSize)
    tops = range(0, nrows, rows)
    workers = min(len(tops), _processors()) if all(layer.source for layer in layers) else 1
    handles = threading.local()

    def counted(top):
        if cancelled():
            raise Cancelled()
        here = layers if workers == 1 else getattr(handles, "layers", None)
        if here is None:
            here = handles.layers = [_reopened(layer) for layer in layers]
        return block_counts(here, top, min(rows, nrows - top))

    if workers == 1:
        yield from map(counted, tops)
        return
    with ThreadPoolExecutor(workers) as pool:
        pending = set()
        for top in tops:  # a few blocks ahead of those counted, so memory stays bounded
            pending.add(pool.submit(counted, top))
            if len(pending) >= 2 * workers:
                finished, pending = wait(pending, return_when=FIRST_COMPLETED)
                yield from (future.result() for future in finished)
        for future in as_completed(pending):
            yield future.result()


def _processors():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def _reopened(layer):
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


def _cells(layer, top, count, busy):
    """A block of band 1, and where the layer has an alpha band, whether each cell is covered."""
    block = grid_texts.read_band(layer.dataset, 1, top, count, busy)
    if not layer.alpha:
        return block, None
    return block, grid_texts.read_band(layer.dataset, 2, top, count, busy) > 0
