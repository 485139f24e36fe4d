"""The program's input grids exported from the layers on the run's grid: each block of cells
written through the fixed-width fields of fixed_text, a band of few values through one field per
value. GDAL's Python bindings and numpy, no QGIS."""

import os
import queue
import threading
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy
from osgeo import gdal_array

from . import fixed_text, grid_export
from .program_run import Cancelled


@dataclass(frozen=True)
class GridSource:
    """One input grid of the program: a layer on the run's grid (a GridLayer), the grid's
    header, and classes_of(codes, valid), each cell's class 1..count, 0 for a cell without one."""

    layer: object
    header: str
    classes_of: object
    count: int


def read_band(layer, band_number, top, count, busy, columns=None):
    """Rows top..top + count - 1 of the run's grid in a band of the layer (of its columns
    (first, number) only, where given)."""
    with busy.stage("reading"):
        return grid_export.read_rows(layer, band_number, top, count, columns)


def value_range(layer):
    """Every value that band 1 of a layer can hold, in the order of the index that
    value_indices gives a block's cells, where those are few: an 8- or 16-bit integer band, or
    the indices k of burnt polygons (0 for none). None for a band of another type."""
    dtype = numpy.dtype(gdal_array.GDALTypeCodeToNumericTypeCode(
        layer.dataset.GetRasterBand(1).DataType))
    if layer.values is not None:
        return numpy.arange(len(layer.values) + 1, dtype=dtype)
    if dtype.kind not in "iu" or dtype.itemsize > 2:
        return None
    indices = numpy.arange(2 ** (8 * dtype.itemsize), dtype=fixed_text.unsigned_of(dtype))
    return indices.view(dtype)


def value_indices(layer, block):
    if layer.values is not None:
        return block
    return block.view(fixed_text.unsigned_of(block.dtype))


def write_grid(source, out, busy, progress, stopped, ahead=False, workers=1):
    """Writes source to the binary file out as an ESRI ASCII grid, block by block, up to
    workers blocks made at once. Raises Cancelled when stopped() at the start of a block. With
    ahead, the next blocks are made while one is written."""
    use_each(grid_texts(source, busy, progress, stopped, workers), out.write, ahead)


def grid_texts(source, busy, progress, stopped, workers=1):
    """The text of source as an ESRI ASCII grid, its header then block by block, up to workers
    blocks made at once; a band of few values (value_range) through one field per value."""
    layer = source.layer
    ncols, nrows = grid_export.layer_size(layer)
    fields = fixed_text.class_fields(source.count)
    values = value_range(layer)
    by_value = (None if values is None else
                fields[source.classes_of(*grid_export.block_codes(layer, values))])
    rows = grid_export.block_rows(ncols)

    def text_of(here, top):
        if stopped():
            raise Cancelled()
        count = min(rows, nrows - top)
        block = read_band(here[0], 1, top, count, busy)
        alpha = read_band(here[0], 2, top, count, busy) if layer.alpha else None
        with busy.stage("exports"):
            if by_value is not None:
                empty = None if alpha is None else alpha == 0
                return top + count, fixed_text.block_text(
                    by_value, value_indices(layer, block), empty, fields[0])
            codes, valid = grid_export.block_codes(layer, block)
            if alpha is not None:
                valid &= alpha > 0
            return top + count, fixed_text.block_text(fields, source.classes_of(codes, valid))

    yield source.header.encode("ascii")
    for end, text in block_results([layer], range(0, nrows, rows), text_of, workers):
        yield text
        progress(end / nrows)


# Blocks that a stage's other thread makes ahead of the one in use.
AHEAD_BLOCKS = 2
_END = object()


def use_each(items, use, ahead):
    """Calls use(item) for each item of the iterable items; with ahead, the next items are made
    meanwhile (overlapped)."""
    if ahead:
        overlapped(items, use)
    else:
        for item in items:
            use(item)


def overlapped(items, use):
    """Calls use(item) for each item of the iterable items, which a thread of its own makes up
    to AHEAD_BLOCKS ahead: a pipe holds less than a block, so one thread alone would leave the
    program waiting while it makes the next. What either thread raises is raised here."""
    handed = queue.Queue(maxsize=AHEAD_BLOCKS)
    quit_ = threading.Event()
    failure = []

    def hand(item):
        while True:
            try:
                handed.put(item, timeout=0.1)
                return True
            except queue.Full:
                if quit_.is_set():
                    return False

    def make():
        try:
            for item in items:
                if not hand(item):
                    return
        except BaseException as error:  # raised in the thread that uses the items
            failure.append(error)
        hand(_END)

    maker = threading.Thread(target=make, daemon=True)
    maker.start()
    try:
        while True:
            item = handed.get()
            if item is _END:
                break
            use(item)
    finally:
        quit_.set()
        maker.join()
    if failure:
        raise failure[0]


def processors():
    """The processors that this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def in_order(items, make, workers):
    """make(item) for each item of the iterable items, in their order, up to workers of them
    made at once on threads of their own (numpy's work on a block leaves the interpreter's
    lock to the others), as many again queued, so that no thread waits on the oldest. What the
    items raise comes after the results made before it, as it would one block at a time."""
    with ThreadPoolExecutor(workers) as pool:
        pending, failure, items = deque(), None, iter(items)
        while True:
            try:
                item = next(items)
            except StopIteration:
                break
            except Exception as error:  # raised once the blocks before it are out
                failure = error
                break
            pending.append(pool.submit(make, item))
            if len(pending) >= 2 * workers:
                yield pending.popleft().result()
        while pending:
            yield pending.popleft().result()
        if failure is not None:
            raise failure


def block_results(layers, tops, work, workers):
    """work(here, top) for each top, in order, on up to workers threads, here the layers with
    handles of the thread's own of their datasets (a GDAL dataset reads on one thread at a
    time); on this thread, with the layers as they are, where one has no source for them."""
    if workers == 1 or not all(layer.source for layer in layers):
        yield from (work(layers, top) for top in tops)
        return
    handles = threading.local()

    def made(top):
        here = getattr(handles, "layers", None)
        if here is None:
            here = handles.layers = [grid_export.reopened(layer) for layer in layers]
        return work(here, top)

    yield from in_order(tops, made, workers)
