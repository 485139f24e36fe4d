"""The run's grids as streams: each layer exported into the program's input grid through the
fixed-width fields of fixed_text, and the program's CN grid converted into the output raster as
it is read. On Linux the three exports, the program and the conversion run at once through named
pipes, so that no grid touches the disk; elsewhere, or with PLAIN_FILES set, they run one after
another through plain files in the run folder. GDAL's Python bindings and numpy, no QGIS."""

import errno
import os
import queue
import select
import sys
import threading
import time
from contextlib import contextmanager
from dataclasses import dataclass, field

try:
    import fcntl
except ImportError:  # Windows, which takes the plain files
    fcntl = None

import numpy
from osgeo import gdal, gdal_array

from . import fixed_text, grid_export
from .i18n import tr
from .program_run import Cancelled

# Forces the plain-file path where named pipes would be used (the tests run both): also set by
# VORNEL_PLAIN_FILES=1, for a program that takes no named pipes (vornel.exe under Wine).
PLAIN_FILES = (not sys.platform.startswith("linux")
               or os.environ.get("VORNEL_PLAIN_FILES", "").strip() == "1")
# How long a pipe's writer waits between tries for the program to open its end.
PIPE_OPEN_SECONDS = 0.002
# Linux lets a pipe hold this much, so that the program and the plugin switch less often.
PIPE_BYTES = 1 << 20
_F_SETPIPE_SZ = 1031


class StreamError(ValueError):
    """A grid that cannot be read or written, with the reason in its message."""


@dataclass(frozen=True)
class GridSource:
    """One input grid of the program: a layer on the run's grid (a GridLayer), the grid's
    header, and classes_of(codes, valid), each cell's class 1..count, 0 for a cell without one."""

    layer: object
    header: str
    classes_of: object
    count: int


@dataclass
class BusyTimes:
    """Seconds that each stage was busy, summed over the threads that ran it."""

    seconds: dict = field(default_factory=dict)
    _lock: object = field(default_factory=threading.Lock)

    @contextmanager
    def stage(self, name):
        start = time.perf_counter()
        try:
            yield
        finally:
            with self._lock:
                self.seconds[name] = self.seconds.get(name, 0.0) + time.perf_counter() - start

    def text(self):
        return "Busy seconds: " + ", ".join(
            "{} {:.3f}".format(name, value) for name, value in self.seconds.items())


def read_band(dataset, band_number, top, count, busy):
    """Rows top..top + count - 1 of a band."""
    with busy.stage("reading"):
        band = dataset.GetRasterBand(band_number)
        block = band.ReadAsArray(0, top, dataset.RasterXSize, count)
    if block is None:
        raise StreamError(tr("GDAL cannot read rows {} to {} of {}: {}").format(
            top + 1, top + count, dataset.GetDescription(), gdal.GetLastErrorMsg()))
    return block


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
    return numpy.arange(2 ** (8 * dtype.itemsize), dtype=fixed_text.index_type(dtype)).view(dtype)


def value_indices(layer, block):
    return block if layer.values is not None else block.view(fixed_text.index_type(block.dtype))


def write_grid(source, out, busy, progress, stopped, ahead=False):
    """Writes source to the binary file out as an ESRI ASCII grid, block by block. Raises
    Cancelled when stopped() at the start of a block. With ahead, the next blocks are made
    while one is written."""
    texts = grid_texts(source, busy, progress, stopped)
    if ahead:
        overlapped(texts, out.write, stopped)
    else:
        for text in texts:
            out.write(text)


def grid_texts(source, busy, progress, stopped):
    """The text of source as an ESRI ASCII grid, its header then block by block; a band of few
    values (value_range) through one field per value."""
    layer, dataset = source.layer, source.layer.dataset
    ncols, nrows = dataset.RasterXSize, dataset.RasterYSize
    fields = fixed_text.class_fields(source.count)
    values = value_range(layer)
    by_value = (None if values is None else
                fields[source.classes_of(*grid_export.block_codes(layer, values))])
    yield source.header.encode("ascii")
    rows = grid_export.block_rows(ncols)
    for top in range(0, nrows, rows):
        if stopped():
            raise Cancelled()
        count = min(rows, nrows - top)
        block = read_band(dataset, 1, top, count, busy)
        alpha = read_band(dataset, 2, top, count, busy) if layer.alpha else None
        with busy.stage("exports"):
            if by_value is not None:
                empty = None if alpha is None else alpha == 0
                text = fixed_text.block_text(by_value, value_indices(layer, block), empty,
                                             fields[0])
            else:
                codes, valid = grid_export.block_codes(layer, block)
                if alpha is not None:
                    valid &= alpha > 0
                text = fixed_text.block_text(fields, source.classes_of(codes, valid))
        yield text
        progress((top + count) / nrows)


# Blocks that a stage's other thread makes ahead of the one in use.
AHEAD_BLOCKS = 2
_END = object()


def overlapped(items, use, stopped):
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


@dataclass(frozen=True)
class CnTarget:
    """The output raster that the program's CN grid becomes: the path that it is written to,
    the output's own path that messages name, GDAL driver and data type, the land-use layer's
    geotransform and CRS, and the decoder of the grid's fields."""

    path: str
    name: str
    driver: str
    data_type: str
    nodata: float
    geotransform: tuple
    wkt: str
    decoder: object
    nrows: int


def creation_options(driver):
    # The output's compression on every core: it is the one stage that GDAL can spread.
    return ["COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS"] if driver == "GTiff" else []


def can_stream_to(driver):
    """Whether the CN grid can become an output of the driver's format block by block: GeoTIFF.
    Other drivers' Create can lose what a copy keeps (MRF's the CRS), so they take GDAL's copy."""
    return driver == "GTiff"


def _read_exactly(source, size):
    data = bytearray(size)
    view, done = memoryview(data), 0
    while done < size:
        got = source.readinto(view[done:])
        if not got:
            break
        done += got
    return bytes(data) if done == size else bytes(data[:done])


def _read_header(source):
    """The grid's six header lines, read a byte at a time: nothing beyond them is taken."""
    header, lines = bytearray(), 0
    while lines < 6:
        byte = source.read(1)
        if not byte:
            raise StreamError(tr("The program's CN grid ends within its header."))
        header += byte
        lines += byte == b"\n"
    return bytes(header)


class _Counted:
    """A pipe's reading end, counting the bytes that came through it (a pipe has no size)."""

    def __init__(self, raw):
        self._raw = raw
        self.count = 0

    def read(self, size):
        data = self._raw.read(size)
        self.count += len(data)
        return data

    def readinto(self, view):
        got = self._raw.readinto(view)
        self.count += got
        return got


def convert_grid(source, target, busy, progress, stopped, ahead=False):
    """Reads the program's CN grid from the binary file source into target's raster, block by
    block (with ahead, the next blocks are read while one is written). Raises StreamError when
    the grid is not the one expected; the raster is then removed, as it is when stopped() ends
    the conversion."""
    header = _read_header(source)
    ncols = target.decoder.ncols
    if not header.startswith(b"ncols %d \r\n" % ncols):
        raise StreamError(tr("The program's CN grid does not have {} columns.").format(ncols))
    with busy.stage("conversion"):
        driver = gdal.GetDriverByName(target.driver)
        gdal.PushErrorHandler("CPLQuietErrorHandler")
        try:
            output = driver.Create(target.path, ncols, target.nrows, 1,
                                   gdal.GetDataTypeByName(target.data_type),
                                   creation_options(target.driver))
        finally:
            gdal.PopErrorHandler()
        if output is None:
            raise StreamError(tr("GDAL cannot write the CN raster {}: {}").format(
                target.name, gdal.GetLastErrorMsg()))
    try:
        _fill(output, source, target, busy, progress, stopped, ahead)
        if source.read(1):
            raise StreamError(tr("The program's CN grid has more rows than {}.").format(
                target.nrows))
        with busy.stage("conversion"):
            output.FlushCache()
            failed = gdal.GetLastErrorType() >= gdal.CE_Failure
            message = gdal.GetLastErrorMsg()
            output = None
        if failed:
            raise StreamError(tr("GDAL cannot write the CN raster {}: {}").format(
                target.name, message))
    except BaseException:
        output = None
        grid_export.remove_raster(target.path, target.driver)
        raise


def _cell_blocks(source, decoder, nrows, busy, stopped):
    """The CN grid's rows as (first row, cells) blocks, each field read back by decoder."""
    rows = grid_export.block_rows(decoder.ncols)
    for top in range(0, nrows, rows):
        count = min(rows, nrows - top)
        text = _read_exactly(source, count * decoder.row_bytes)
        if stopped():
            raise Cancelled()
        if len(text) < count * decoder.row_bytes:
            raise StreamError(tr("The program's CN grid ends at row {} of {}.").format(
                top + len(text) // decoder.row_bytes, nrows))
        with busy.stage("conversion"):
            try:
                cells = decoder.rows(text)
            except fixed_text.FieldError as error:
                raise StreamError(tr("The program's CN grid cannot be read from row {}: "
                                     "{}").format(top + 1, error)) from None
        yield top, cells


def _fill(output, source, target, busy, progress, stopped, ahead):
    output.SetGeoTransform(target.geotransform)
    if target.wkt:
        output.SetProjection(target.wkt)
    band = output.GetRasterBand(1)
    band.SetNoDataValue(target.nodata)

    def write(block):
        top, cells = block
        with busy.stage("conversion"):
            gdal.ErrorReset()
            band.WriteArray(cells, 0, top)
            band.FlushCache()
        progress((top + len(cells)) / target.nrows)

    blocks = _cell_blocks(source, target.decoder, target.nrows, busy, stopped)
    if ahead:
        overlapped(blocks, write, stopped)
    else:
        for block in blocks:
            write(block)


# --- the run ---------------------------------------------------------------------------------

@dataclass(frozen=True)
class StreamedRun:
    """The program's run (status and console), whether its CN grid became the output, and why
    the conversion failed (None when it did not)."""

    run: object
    converted: bool
    failure: object = None


def run_streams(folder, grids, cn_grid, target, run, busy, progress, cancelled):
    """Exports grids ({file name: GridSource}) into folder, runs the program there through
    run(stop, written) (stop(): whether to end it; written(): the share of its CN grid written),
    and converts the CN grid, the file cn_grid, into target; with no target, the grid is left
    in folder. progress(stage, fraction) follows the exports (stages 0 to 2), the program (3)
    and the conversion (4). Raises Cancelled when cancelled() turns true, and StreamError or
    OSError when an export fails; no output is then left. A failed conversion is returned, so
    that what the program wrote can be kept first."""
    if PLAIN_FILES or target is None:
        return _run_through_files(folder, grids, cn_grid, target, run, busy, progress,
                                  cancelled)
    return _run_through_pipes(folder, grids, cn_grid, target, run, busy, progress, cancelled)


def _run_through_files(folder, grids, cn_grid, target, run, busy, progress, cancelled):
    for index, (name, source) in enumerate(grids.items()):
        with open(os.path.join(folder, name), "wb") as out:
            write_grid(source, out, busy, lambda f, i=index: progress(i, f), cancelled)
    path = os.path.join(folder, cn_grid)
    expected = grids_size(target, grids)

    def written():
        # The program writes its CN grid under a temporary name beside it (output 1), and puts
        # it in place only once its run has succeeded.
        sizes = [0]
        for name in os.listdir(folder):
            if name == cn_grid or (name.startswith(".vornel-") and name.endswith("-1.tmp")):
                try:
                    sizes.append(os.path.getsize(os.path.join(folder, name)))
                except OSError:
                    pass
        return max(sizes) / expected

    with busy.stage("program"):
        program_run = run(cancelled, written)
    progress(3, 1.0)
    if target is None or program_run.status != 0 or not os.path.isfile(path):
        return StreamedRun(program_run, False)
    try:
        with open(path, "rb") as source:
            convert_grid(source, target, busy, lambda f: progress(4, f), cancelled)
    except (StreamError, OSError) as error:
        return StreamedRun(program_run, False, error)
    return StreamedRun(program_run, True)


def grids_size(target, grids):
    """The CN grid's size in bytes, near enough for a progress bar when its fields vary."""
    first = next(iter(grids.values())).layer.dataset
    row_bytes = (target.decoder.row_bytes if target is not None
                 else first.RasterXSize * fixed_text.CN_FIELD_WIDTH + 2)
    return max(1, first.RasterYSize * row_bytes)


class _Worker(threading.Thread):
    """A stage's thread; what it raised is kept for the run to report."""

    def __init__(self, work):
        super().__init__(daemon=True)
        self._work = work
        self.error = None

    def run(self):
        try:
            self._work()
        except (BrokenPipeError, Cancelled):
            pass  # the program stopped reading, or ended: its status says why
        except BaseException as error:  # reported by the run, in the algorithm's thread
            self.error = error


def _open_for_writing(path, stopped):
    """The writing end of the pipe at path once the program has opened its reading end; None
    when stopped() turns true first, so that no writer ever waits on a program that is gone."""
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
            if stopped():
                return None
            time.sleep(PIPE_OPEN_SECONDS)
            continue
        os.set_blocking(fd, True)
        _enlarge(fd)
        return fd


def _enlarge(fd):
    try:
        fcntl.fcntl(fd, _F_SETPIPE_SZ, PIPE_BYTES)
    except OSError:
        pass  # a smaller pipe only switches more often


def _wait_for_writer(fd, stopped):
    """Whether the program opened the pipe fd (opened here for reading, not blocking) for
    writing: Linux reports its first bytes or its end, and nothing before. False when
    stopped() turns true first."""
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    while not poller.poll(100):
        if stopped():
            return False
    return True


def _drain(source, ended):
    """Reads on until the program has ended, so that it never waits on a CN grid that is no
    longer converted; its status, or the conversion's error, then says what went wrong."""
    while not ended.is_set():
        if not source.read(1 << 16):
            time.sleep(PIPE_OPEN_SECONDS)  # no writer: the program is ending, or reopening


def _headers_in_place_of_pipes(paths, grids):
    """What reads the run folder afterwards (the description of a stop) finds each grid's
    header in a plain file, and never opens a pipe without a writer."""
    for name, path in paths.items():
        os.remove(path)
        if name in grids:
            with open(path, "w", encoding="ascii", newline="\n") as grid:
                grid.write(grids[name].header)


def _made_pipes(paths):
    """Whether the folder takes named pipes (a temporary folder on a file system without them
    does not); a pipe made before one failed is removed."""
    made = []
    try:
        for path in paths:
            os.mkfifo(path, 0o600)
            made.append(path)
    except OSError:
        for path in made:
            os.remove(path)
        return False
    return True


def _run_through_pipes(folder, grids, cn_grid, target, run, busy, progress, cancelled):
    paths = {name: os.path.join(folder, name) for name in list(grids) + [cn_grid]}
    if not _made_pipes(paths.values()):
        return _run_through_files(folder, grids, cn_grid, target, run, busy, progress,
                                  cancelled)
    ended = threading.Event()
    expected = grids_size(target, grids)
    connected = threading.Event()
    counted = [None]

    def export(name, source):
        fd = _open_for_writing(paths[name], ended.is_set)
        if fd is not None:
            with open(fd, "wb", buffering=0) as out:
                write_grid(source, out, busy, lambda f: None, ended.is_set, ahead=True)

    # Opened before the program starts, so that the program's own open does not wait.
    cn_fd = os.open(paths[cn_grid], os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    _enlarge(cn_fd)

    def convert():
        with open(cn_fd, "rb", buffering=0) as raw:
            if not _wait_for_writer(cn_fd, ended.is_set):
                return
            connected.set()
            os.set_blocking(cn_fd, True)
            counted[0] = _Counted(raw)
            try:
                convert_grid(counted[0], target, busy, lambda f: None, lambda: False,
                             ahead=True)
            except BaseException:
                _drain(counted[0], ended)
                raise

    exports = [_Worker(lambda n=name, s=source: export(n, s)) for name, source in grids.items()]
    converter = _Worker(convert)
    workers = exports + [converter]
    for worker in workers:
        worker.start()

    def stop():
        return cancelled() or any(worker.error for worker in exports)

    # The exports are the program's input from here on: its stage shows them all.
    progress(2, 1.0)
    program_run = None
    try:
        with busy.stage("program"):
            program_run = run(stop, lambda: counted[0].count / expected if counted[0] else 0.0)
    except Cancelled:
        pass
    finally:
        ended.set()
        for worker in workers:
            worker.join()
        _headers_in_place_of_pipes(paths, grids)
    if program_run is not None:
        progress(3, 1.0)
    broken = cancelled() or program_run is None or any(worker.error for worker in workers)
    converted = (not broken and program_run.status == 0 and connected.is_set()
                 and converter.error is None)
    if not converted:
        grid_export.remove_raster(target.path, target.driver)
    if cancelled():
        raise Cancelled()
    for worker in exports if program_run is not None else workers:
        if worker.error is not None:
            raise worker.error
    # The program's own failure explains a CN grid cut short.
    failure = converter.error if program_run.status == 0 else None
    return StreamedRun(program_run, converted, failure)
