"""The run's grids as streams: the three exports (grid_texts), the program and the conversion of
its CN grid (cn_conversion). On Linux they run at once through named pipes, so that no grid
touches the disk; elsewhere, or with PLAIN_FILES set, they run one after another through plain
files in the run folder."""

import errno
import os
import select
import sys
import threading
import time
from dataclasses import dataclass

try:
    import fcntl
except ImportError:  # Windows, which takes the plain files
    fcntl = None

from . import fixed_text, grid_export
from .cn_conversion import convert_grid
from .errors import VornelError
from .grid_texts import processors, write_grid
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
# The stages that progress(stage, fraction) follows: the exports are 0 to LAST_EXPORT, one each;
# through pipes, the program and the conversion run at once, as STREAMED_STAGE.
LAST_EXPORT, PROGRAM_STAGE, CONVERSION_STAGE, STREAMED_STAGE = 2, 3, 4, 5
# The share of a stage that the program's progress reaches while it runs: the stage's end is
# only told once the program has ended.
RUNNING_SHARE = 0.99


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


@dataclass(frozen=True)
class StreamedRun:
    """The program's run (status and console), whether its CN grid became the output, and why
    the conversion failed (None when it did not)."""

    run: object
    converted: bool
    failure: object = None


def run_streams(folder, grids, cn_grid, target, run, busy, progress, cancelled):
    """Exports grids ({file name: GridSource}) into folder, runs the program there through
    run(stop, follow) (stop(): whether to end it; follow(): tells the progress of its run), and
    converts the CN grid, the file cn_grid, into target; with no target, the grid is left in
    folder. progress(stage, fraction) follows the exports (stages 0 to LAST_EXPORT), the
    program (PROGRAM_STAGE) and the conversion (CONVERSION_STAGE), or through pipes the two at
    once (STREAMED_STAGE), each by the share of the CN grid written. Raises Cancelled when
    cancelled() turns true, and a VornelError or OSError when an export fails; no output is then
    left. A failed conversion is returned, so that what the program wrote can be kept first."""
    if PLAIN_FILES or target is None:
        return _run_through_files(folder, grids, cn_grid, target, run, busy, progress,
                                  cancelled)
    return _run_through_pipes(folder, grids, cn_grid, target, run, busy, progress, cancelled)


def _run_through_files(folder, grids, cn_grid, target, run, busy, progress, cancelled):
    for index, (name, source) in enumerate(grids.items()):
        # One grid at a time: its blocks are made on every processor.
        with open(os.path.join(folder, name), "wb") as out:
            write_grid(source, out, busy, lambda f, i=index: progress(i, f), cancelled,
                       workers=processors())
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
        program_run = run(cancelled,
                          lambda: progress(PROGRAM_STAGE, min(RUNNING_SHARE, written())))
    progress(PROGRAM_STAGE, 1.0)
    if target is None or program_run.status != 0 or not os.path.isfile(path):
        return StreamedRun(program_run, False)
    try:
        with open(path, "rb") as source:
            convert_grid(source, target, busy, lambda f: progress(CONVERSION_STAGE, f),
                         cancelled)
    except (VornelError, OSError) as error:
        return StreamedRun(program_run, False, error)
    return StreamedRun(program_run, True)


def grids_size(target, grids):
    """The CN grid's size in bytes, near enough for a progress bar when its fields vary."""
    ncols, nrows = grid_export.layer_size(next(iter(grids.values())).layer)
    row_bytes = (target.decoder.row_bytes if target is not None
                 else ncols * fixed_text.CN_FIELD_WIDTH + 2)
    return max(1, nrows * row_bytes)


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
        finally:
            # What the work held (a layer's GDAL dataset) goes now, not with the run's objects.
            self._work = None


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


class _Pipes:
    """The exports and the conversion of a run through the folder's named pipes, each in a
    thread of its own, which end once the program has."""

    def __init__(self, paths, grids, cn_grid, target, busy):
        self.paths, self.target, self.busy = paths, target, busy
        self.ended, self.connected = threading.Event(), threading.Event()
        self.counted = None
        # Opened before the program starts, so that the program's own open does not wait.
        cn_fd = os.open(paths[cn_grid], os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        _enlarge(cn_fd)
        self.exports = [_Worker(lambda n=name, s=source: self._export(n, s))
                        for name, source in grids.items()]
        self.converter = _Worker(lambda: self._convert(cn_fd))
        self.workers = self.exports + [self.converter]

    def _export(self, name, source):
        fd = _open_for_writing(self.paths[name], self.ended.is_set)
        if fd is not None:
            with open(fd, "wb", buffering=0) as out:
                write_grid(source, out, self.busy, lambda f: None, self.ended.is_set, ahead=True)

    def _convert(self, cn_fd):
        with open(cn_fd, "rb", buffering=0) as raw:
            if not _wait_for_writer(cn_fd, self.ended.is_set):
                return
            self.connected.set()
            os.set_blocking(cn_fd, True)
            self.counted = _Counted(raw)
            try:
                convert_grid(self.counted, self.target, self.busy, lambda f: None,
                             lambda: False, ahead=True)
            except BaseException:
                _drain(self.counted, self.ended)
                raise

    def export_failed(self):
        return any(worker.error for worker in self.exports)

    def written(self, expected):
        """The share of the CN grid that the program has written, as far as it is known."""
        return self.counted.count / expected if self.counted else 0.0

    def end(self, grids):
        self.ended.set()
        for worker in self.workers:
            worker.join()
        _headers_in_place_of_pipes(self.paths, grids)


def _run_through_pipes(folder, grids, cn_grid, target, run, busy, progress, cancelled):
    paths = {name: os.path.join(folder, name) for name in list(grids) + [cn_grid]}
    if not _made_pipes(paths.values()):
        return _run_through_files(folder, grids, cn_grid, target, run, busy, progress,
                                  cancelled)
    pipes = _Pipes(paths, grids, cn_grid, target, busy)
    for worker in pipes.workers:
        worker.start()
    expected = grids_size(target, grids)
    # The exports are the program's input from here on: its stage shows them all.
    progress(LAST_EXPORT, 1.0)
    program_run = None
    try:
        with busy.stage("program"):
            program_run = run(
                lambda: cancelled() or pipes.export_failed(),
                lambda: progress(STREAMED_STAGE, min(RUNNING_SHARE, pipes.written(expected))))
    except Cancelled:
        pass
    finally:
        pipes.end(grids)
    if program_run is not None:
        progress(STREAMED_STAGE, 1.0)  # the conversion has read all that the program wrote
    return _piped_outcome(pipes, program_run, cancelled)


def _piped_outcome(pipes, program_run, cancelled):
    """The run's outcome once every thread has ended: the CN raster kept only when the program
    succeeded and the conversion read all of it; a thread's failure raised."""
    converter, target = pipes.converter, pipes.target
    broken = (cancelled() or program_run is None
              or any(worker.error for worker in pipes.workers))
    converted = (not broken and program_run.status == 0 and pipes.connected.is_set()
                 and converter.error is None)
    if not converted:
        grid_export.remove_raster(target.path, target.driver)
    if cancelled():
        raise Cancelled()
    for worker in pipes.exports if program_run is not None else pipes.workers:
        if worker.error is not None:
            raise worker.error
    # The program's own failure explains a CN grid cut short.
    failure = converter.error if program_run.status == 0 else None
    return StreamedRun(program_run, converted, failure)
