"""The pass over the run's grid that checks the codes (grid_export.Survey's findings), the one
survey that the stages call: for layers whose cells are few distinct integers
(grid_texts.value_range) each block's values are counted, never converted, and what each value
means (a basin cell, a code that the table lacks) is worked out once per value that the band
can hold; for any other layers, grid_export.survey_by_codes looks up each cell's code."""

import numpy

from . import grid_export, grid_texts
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
    rows = grid_export.block_rows(basins.dataset.RasterXSize)
    for top in range(0, nrows, rows):
        if cancelled():
            raise Cancelled()
        count = min(rows, nrows - top)
        cells = [_cells(layer, top, count, busy) for layer in layers]
        basin_cells = grid_texts.value_indices(basins, cells[2][0])
        inside = in_basin[basin_cells]
        if cells[2][1] is not None:
            inside &= cells[2][1]
        counts[2] += numpy.bincount(basin_cells[inside], minlength=len(counts[2]))
        with_cn_cells = inside.copy()
        for layer, (block, covered), into, in_table in zip(layers[:2], cells[:2], counts[:2],
                                                           classed):
            mask = inside if covered is None else inside & covered
            indices = grid_texts.value_indices(layer, block)
            into += numpy.bincount(indices[mask], minlength=len(into))
            with_cn_cells &= in_table[indices] if covered is None else \
                in_table[indices] & covered
        with_cn += int(numpy.count_nonzero(with_cn_cells))
        progress((top + count) / nrows)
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


def _cells(layer, top, count, busy):
    """A block of band 1, and where the layer has an alpha band, whether each cell is covered."""
    block = grid_texts.read_band(layer.dataset, 1, top, count, busy)
    if not layer.alpha:
        return block, None
    return block, grid_texts.read_band(layer.dataset, 2, top, count, busy) > 0
