"""The pass over the run's grid that checks the codes (grid_export.Survey's findings), the one
survey that the stages call: for layers whose cells are few distinct integers
(grid_texts.value_range) each block's values are counted, never converted, and what each value
means (a basin cell, a code that the table lacks) is worked out once per value that the band
can hold; for any other layers, grid_export.survey_by_codes looks up each cell's code."""

import dataclasses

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
    flags = [_value_flags(layer, lookup, values) for layer, lookup, values in
             zip(layers, (land_use_classes, permeability_classes), ranges)]
    seen = numpy.zeros(len(ranges[2]), dtype=bool)
    lacking = [numpy.zeros(len(values), dtype=numpy.int64) for values in ranges[:2]]
    cells = numpy.zeros(len(dataclasses.fields(grid_export.CellCounts)), dtype=numpy.int64)

    def block_counts(here, block):
        return _block_counts(here, in_basin, flags, block, busy)

    done, total = 0, nrows * grid_export.layer_size(basins)[0]
    for count, block_seen, block_lacking, block_cells in _blocks(layers, nrows, block_counts,
                                                                 cancelled):
        seen |= block_seen
        for into, found in zip(lacking, block_lacking):
            if found is not None:
                into += found
        cells += block_cells
        done += count
        progress(done / total)
    # A burnt layer's IDs are its values.
    basin_ids = ranges[2][seen] if basins.values is None else []
    result = grid_export.Survey(set(numpy.asarray(basin_ids).tolist()), set(), {}, {},
                                grid_export.CellCounts(*cells.tolist()))
    for layer, values, found, into in zip(layers, ranges, lacking,
                                          (result.missing_land_use, result.missing_permeability)):
        codes = grid_export.block_codes(layer, values)[0]
        for value in numpy.flatnonzero(found).tolist():
            code = int(codes[value])
            into[layer.values[code - 1] if layer.values is not None else code] = int(found[value])
    return result


# What each value of a land-use or permeability band is, as _value_flags gives it: a code of the
# table, and a code that the table lacks; no-data is 0.
IN_TABLE, LACKING = 2, 1


def _value_flags(layer, lookup, values):
    codes, valid = grid_export.block_codes(layer, values)
    in_table = lookup(codes, valid) > 0
    return numpy.where(in_table, IN_TABLE, numpy.where(valid, LACKING, 0)).astype(numpy.uint8)


def _block_counts(layers, in_basin, flags, block, busy):
    """The findings of a block of cells (grid_export.tile_blocks): their number, which basin
    values lie in its basins' cells, the cells of each value that the table lacks (None where
    there is none), and the block's CellCounts as an array. Each cell is looked up in a table
    of what its value is, which numpy does without the interpreter's lock, and counted by
    count_nonzero; only the cells of codes that the table lacks are counted value by value."""
    cells = [_cells(layer, block, busy) for layer in layers]
    basin_cells = grid_texts.value_indices(layers[2], cells[2][0])
    inside = in_basin[basin_cells]
    if cells[2][1] is not None:
        inside &= cells[2][1]
    seen = numpy.zeros(len(in_basin), dtype=bool)
    seen[basin_cells[inside]] = True
    counts, lacking, found = [numpy.count_nonzero(inside)], [], []
    for layer, (values, covered), value_flags in zip(layers[:2], cells[:2], flags):
        indices = grid_texts.value_indices(layer, values)
        flagged = value_flags[indices]
        numpy.multiply(flagged, inside if covered is None else inside & covered, out=flagged)
        missing = flagged == LACKING
        coded, missed = numpy.count_nonzero(flagged), numpy.count_nonzero(missing)
        counts += [coded, coded - missed]
        lacking.append(numpy.bincount(indices[missing], minlength=len(value_flags))
                       if missed else None)
        found.append(flagged)
    counts.append(numpy.count_nonzero(numpy.bitwise_and(*found) == IN_TABLE))
    return block[1] * block[3], seen, lacking, numpy.array(counts, dtype=numpy.int64)


def _blocks(layers, nrows, block_counts, cancelled):
    """block_counts(layers, block) of every block of cells, in order, on every processor."""
    blocks = grid_export.tile_blocks(layers[0], nrows)

    def counted(here, block):
        if cancelled():
            raise Cancelled()
        return block_counts(here, block)

    return grid_texts.block_results(layers, blocks, counted,
                                    min(len(blocks), grid_texts.processors()))


def _cells(layer, block, busy):
    """A block of band 1, and where the layer has an alpha band, whether each cell is covered."""
    top, count, left, width = block
    cells = grid_texts.read_band(layer, 1, top, count, busy, (left, width))
    if not layer.alpha:
        return cells, None
    return cells, grid_texts.read_band(layer, 2, top, count, busy, (left, width)) > 0
