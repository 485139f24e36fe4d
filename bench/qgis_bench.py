#!/usr/bin/python3
"""vornel:cnraster in a headless QGIS against the numpy + GDAL script that a user writes
instead, on generated layers, in interleaved rounds, each run in a process of its own.

    bench/qgis_bench.py PATH-OF-VORNEL [--rounds N] [--cases a,b,...] [--data DIR] [--plain-files]
                        [--script-memory GIB]

Cases: grid4000, grid10000, warp4000 (a 20 m soil layer), polygons4000 (a polygon land use),
corine33k (33,124 CORINE-like polygons of text codes over 4000 x 4000 cells), polygons300k (300,304
polygons around a basin raster of 500 x 500 cells), and,
only when named, billion and billion2 (the same on two processors, taskset -c 0,1): 31,623 x
31,623 cells, whose layers are made once and kept (in DIR, or ~/.cache/vornel-bench), whose
script runs under prlimit --as=GIB (default 8) and whose CN raster is checked against numpy on
random windows. The aligned cases also time GDAL's own floor of the work: the three rasters read
block by block and a raster of the CN raster's type and options written. The script of the
polygon cases burns the land use with gdal.Rasterize from the file onto the basins' grid by cell
centre, burns it a second time to count the cells under more than one polygon (add), and takes
the table with numpy, as the others do. The algorithm's grid is the basins' extent (the cells
that hold a basin ID), the script's the basin raster's: the CN rasters are compared where they
overlap, on the algorithm's cells.
The layers are DEFLATE-compressed tiled Int16 GeoTIFFs: CORINE codes 111 to 523, soil groups
1 to 4, 20 basins numbered 1 to 20 with -9999 outside. --data keeps them in DIR for the next
run (they take a while to make at 10000 x 10000); by default they go to a temporary folder.
Prints, per case, the median wall time of the algorithm's processing.run call and of the
script's work (interpreter start and imports left out of both), their spread, the peak resident
memory of each process and of the program it runs, the ratio, and each stage's
busy time as the algorithm's log reports it. Run it under `taskset -c 0,1` for two cores."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy
from osgeo import gdal, ogr, osr

gdal.UseExceptions()

CELL = 10.0
ORIGIN = (612000.0, 4660000.0)
EPSG = 32632
CORINE = [111, 112, 121, 122, 123, 124, 131, 132, 133, 141, 142, 211, 212, 213, 221, 222, 223,
          231, 241, 242, 243, 244, 311, 312, 313, 321, 322, 323, 324, 331, 332, 333, 334, 335,
          411, 412, 421, 422, 423, 511, 512, 521, 522, 523]
BASINS = 20
NODATA = -9999
TIFF_OPTIONS = ["COMPRESS=DEFLATE", "TILED=YES"]
CASES = {
    "grid4000": 4000,
    "grid10000": 10000,
    "warp4000": 4000,
    "polygons4000": 4000,
    "corine33k": 4000,
    "polygons300k": 500,
    "billion": 31623,
    "billion2": 31623,
}
DEFAULT_CASES = ["grid4000", "grid10000", "warp4000", "polygons4000", "corine33k",
                 "polygons300k"]
POLYGON_CASES = ("polygons4000", "corine33k", "polygons300k")
# corine33k: 182 x 182 polygons over the grid; polygons300k: 548 x 548 polygons of 100 m around
# the basins' 500 x 500 cells.
POLYGON_COUNTS = {"polygons4000": 60, "corine33k": 182, "polygons300k": 548}
AROUND_SIDE = 548 * 10
BILLION_CASES = ("billion", "billion2")
TWO_PROCESSORS = ("billion2",)
FLOOR_CASES = ("grid4000", "grid10000", "billion", "billion2")
BILLION_CODES = [111, 112, 121, 211, 221, 231, 311, 312, 321, 411, 511]
BILLION_SEEDS = 20
BILLION_STRIP_ROWS = 512  # two rows of the layers' 256-cell tiles
CN_OPTIONS = ["COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS"]  # the algorithm's for a GeoTIFF
CACHE_BYTES = 64 << 20  # GDAL's cache while the algorithm runs
WINDOWS = 3000
WINDOW_SIDE = 24
STRIP_ROWS = 500


def table_rows():
    """A CN for every CORINE code and soil group: 30 to 98, some halves."""
    rows = []
    for k, code in enumerate(CORINE):
        for soil in (1, 2, 3, 4):
            rows.append((code, soil, 30 + (k * 7 + soil * 9) % 68 + (0.5 if k % 5 == 0 else 0)))
    return rows


# --- the layers --------------------------------------------------------------------------------

def spatial_reference():
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(EPSG)
    return reference.ExportToWkt()


def create_tiff(path, side, cell, options=TIFF_OPTIONS):
    dataset = gdal.GetDriverByName("GTiff").Create(path, side, side, 1, gdal.GDT_Int16, options)
    dataset.SetGeoTransform((ORIGIN[0], cell, 0.0, ORIGIN[1], 0.0, -cell))
    dataset.SetProjection(spatial_reference())
    dataset.GetRasterBand(1).SetNoDataValue(NODATA)
    return dataset


def patches(random, side, patch, values, top, rows):
    """Rows top..top+rows of a field of square patches of patch cells, each one value, with a
    few single cells of another value, as land-cover maps look."""
    coarse_rows = range(top // patch, (top + rows - 1) // patch + 1)
    coarse = numpy.array([numpy.random.default_rng(1000 * r + len(values)).choice(
        values, side // patch + 1) for r in coarse_rows])
    cells = numpy.repeat(numpy.repeat(coarse, patch, axis=0), patch, axis=1)
    offset = top - coarse_rows[0] * patch
    cells = cells[offset:offset + rows, :side].astype(numpy.int16)
    noise = random.random(cells.shape) < 0.02
    cells[noise] = random.choice(values, int(noise.sum()))
    return cells


def basins(side, top, rows):
    """20 basins in a 5 x 4 layout inside an ellipse over the grid, -9999 outside."""
    y, x = numpy.mgrid[top:top + rows, 0:side] / side
    number = (numpy.minimum((x * 5).astype(int), 4) + 5 * numpy.minimum((y * 4).astype(int), 3)
              + 1).astype(numpy.int16)
    inside = ((x - 0.5) / 0.48) ** 2 + ((y - 0.5) / 0.45) ** 2 <= 1
    return numpy.where(inside, number, NODATA).astype(numpy.int16)


def write_layer(path, side, cell, strip):
    dataset = create_tiff(path, side, cell)
    band = dataset.GetRasterBand(1)
    for top in range(0, side, STRIP_ROWS):
        band.WriteArray(strip(top, min(STRIP_ROWS, side - top)), 0, top)
    dataset = None


def write_polygons(path, side, cell, count=60, text=False, origin=ORIGIN):
    """A polygon land use of side x side cells from origin: count x count quadrilaterals with
    skewed edges, a CORINE code each in the field code_18 (integer, or text as CORINE has it)."""
    random = numpy.random.default_rng(7)
    step = side * cell / count
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(EPSG)
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("land_use", reference, ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("code_18", ogr.OFTString if text else ogr.OFTInteger))
    corners = random.uniform(-0.3, 0.3, (count + 1, count + 1, 2)) * step
    corners[0, :] = corners[-1, :] = corners[:, 0] = corners[:, -1] = 0
    layer.StartTransaction()
    for row in range(count):
        for column in range(count):
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for r, c in ((row, column), (row, column + 1), (row + 1, column + 1),
                         (row + 1, column), (row, column)):
                ring.AddPoint_2D(origin[0] + c * step + corners[r, c, 0],
                                 origin[1] - r * step + corners[r, c, 1])
            polygon = ogr.Geometry(ogr.wkbPolygon)
            polygon.AddGeometry(ring)
            feature = ogr.Feature(layer.GetLayerDefn())
            code = int(random.choice(CORINE))
            feature.SetField("code_18", str(code) if text else code)
            feature.SetGeometry(polygon)
            layer.CreateFeature(feature)
    layer.CommitTransaction()
    source = None


def layer_paths(folder):
    return {"LAND_USE": os.path.join(folder, "uso.tif"),
            "PERMEABILITY": os.path.join(folder, "perm.tif"),
            "BASINS": os.path.join(folder, "bacini.tif"),
            "TABLE_FILE": os.path.join(folder, "tabella.csv")}


def write_table(path):
    with open(path, "w") as table:
        table.write("uso,permeabilita,CN\n")
        table.writelines("{},{},{}\n".format(*row) for row in table_rows())


def voronoi_basins(side, top, rows):
    """20 Voronoi basins over the whole grid, numbered 1 to 20 from fixed seeds."""
    seeds = numpy.random.default_rng(20).uniform(0, side, (BILLION_SEEDS, 2)).astype(numpy.float32)
    y = numpy.arange(top, top + rows, dtype=numpy.float32)[:, None]
    x = numpy.arange(side, dtype=numpy.float32)[None, :]
    best = numpy.full((rows, side), numpy.inf, numpy.float32)
    number = numpy.zeros((rows, side), numpy.int16)
    for k, (seed_y, seed_x) in enumerate(seeds):
        distance = (y - seed_y) ** 2 + (x - seed_x) ** 2
        closer = distance < best
        best[closer] = distance[closer]
        number[closer] = k + 1
    return number


def billion_land_use(random, side, top, rows):
    """20-cell patches of 11 codes, 1 % of the cells no-data."""
    cells = patches(random, side, 20, BILLION_CODES, top, rows)
    cells[random.random(cells.shape) < 0.01] = NODATA
    return cells


def make_billion_layers(folder):
    """The billion case's layers, made once in folder and kept: they take minutes."""
    paths = layer_paths(folder)
    if os.path.exists(os.path.join(folder, "done")):
        return paths
    os.makedirs(folder, exist_ok=True)
    side = CASES["billion"]
    random = numpy.random.default_rng(side)
    options = TIFF_OPTIONS + ["NUM_THREADS=ALL_CPUS", "BIGTIFF=IF_SAFER"]
    for path, strip in ((paths["LAND_USE"], lambda top, rows: billion_land_use(random, side, top, rows)),
                        (paths["PERMEABILITY"], lambda top, rows: patches(random, side, 36, [1, 2, 3, 4],
                                                                         top, rows)),
                        (paths["BASINS"], lambda top, rows: voronoi_basins(side, top, rows))):
        dataset = create_tiff(path, side, CELL, options)
        band = dataset.GetRasterBand(1)
        for top in range(0, side, BILLION_STRIP_ROWS):
            band.WriteArray(strip(top, min(BILLION_STRIP_ROWS, side - top)), 0, top)
        dataset = None
    write_table(paths["TABLE_FILE"])
    open(os.path.join(folder, "done"), "w").close()
    return paths


def make_layers(folder, case):
    """The case's layers in folder (made once), as {parameter: path} plus the table's path."""
    side = CASES[case]
    os.makedirs(folder, exist_ok=True)
    paths = layer_paths(folder)
    if case == "polygons300k":
        return make_around_basin_layers(folder, paths)
    if case in POLYGON_CASES:
        paths["LAND_USE"] = os.path.join(folder, "uso.gpkg")
    soil_cell, soil_side = (2 * CELL, side // 2) if case == "warp4000" else (CELL, side)
    if case == "warp4000":
        paths["PERMEABILITY"] = os.path.join(folder, "perm20m.tif")
    if os.path.exists(os.path.join(folder, "done")):
        return paths
    random = numpy.random.default_rng(side)
    if case in POLYGON_CASES:
        write_polygons(paths["LAND_USE"], side, CELL, POLYGON_COUNTS[case], case == "corine33k")
    else:
        write_layer(paths["LAND_USE"], side, CELL,
                    lambda top, rows: patches(random, side, 40, CORINE, top, rows))
    write_layer(paths["PERMEABILITY"], soil_side, soil_cell,
                lambda top, rows: patches(random, soil_side, int(60 * CELL // soil_cell),
                                          [1, 2, 3, 4], top, rows))
    write_layer(paths["BASINS"], side, CELL, lambda top, rows: basins(side, top, rows))
    write_table(paths["TABLE_FILE"])
    open(os.path.join(folder, "done"), "w").close()
    return paths


def make_around_basin_layers(folder, paths):
    """polygons300k: a polygon land use of AROUND_SIDE x AROUND_SIDE cells, and the soils and
    the basins on 500 x 500 cells in its middle."""
    paths["LAND_USE"] = os.path.join(folder, "uso.gpkg")
    if os.path.exists(os.path.join(folder, "done")):
        return paths
    side = CASES["polygons300k"]
    offset = (AROUND_SIDE - side) // 2 * CELL
    origin = (ORIGIN[0] - offset, ORIGIN[1] + offset)
    write_polygons(paths["LAND_USE"], AROUND_SIDE, CELL, POLYGON_COUNTS["polygons300k"], True,
                   origin)
    random = numpy.random.default_rng(side)
    write_layer(paths["PERMEABILITY"], side, CELL,
                lambda top, rows: patches(random, side, 60, [1, 2, 3, 4], top, rows))
    write_layer(paths["BASINS"], side, CELL, lambda top, rows: basins(side, top, rows))
    write_table(paths["TABLE_FILE"])
    open(os.path.join(folder, "done"), "w").close()
    return paths


# --- the runs, each in a child process ---------------------------------------------------------

def run_script(paths, case, out):
    """The plain script: each raster read whole, a look-up array, one DEFLATE GeoTIFF, bincount.
    No checks of the data. Returns its stage times."""
    times = {}
    start = time.perf_counter()
    land_use_path, soil_path = paths["LAND_USE"], paths["PERMEABILITY"]
    basin_dataset = gdal.Open(paths["BASINS"])
    if case == "warp4000":
        soil_path = "/vsimem/perm.tif"
        gdal.Warp(soil_path, paths["PERMEABILITY"], format="GTiff",
                  outputBounds=grid_bounds(basin_dataset), xRes=CELL, yRes=CELL,
                  resampleAlg="near")
    overlapping = None
    if case in POLYGON_CASES:
        land_use_path, overlapping = burnt_land_use(paths["LAND_USE"], basin_dataset)
    times["preparing"] = time.perf_counter() - start
    mark = time.perf_counter()
    land_use = gdal.Open(land_use_path).ReadAsArray()
    soil = gdal.Open(soil_path).ReadAsArray()
    basin = basin_dataset.ReadAsArray()
    times["reading"] = time.perf_counter() - mark
    mark = time.perf_counter()
    lookup = numpy.zeros((524, 5), numpy.float64)
    for code, group, cn in table_rows():
        lookup[code, group] = cn
    inside = basin > 0
    cn = lookup[numpy.maximum(land_use, 0), numpy.maximum(soil, 0)]
    written = numpy.where(inside, numpy.round(cn), 255).astype(numpy.uint8)
    times["CN"] = time.perf_counter() - mark
    mark = time.perf_counter()
    output = gdal.GetDriverByName("GTiff").Create(out["OUTPUT"], written.shape[1],
                                                  written.shape[0], 1, gdal.GDT_Byte,
                                                  ["COMPRESS=DEFLATE"])
    output.SetGeoTransform(basin_dataset.GetGeoTransform())
    output.SetProjection(basin_dataset.GetProjection())
    output.GetRasterBand(1).SetNoDataValue(255)
    output.GetRasterBand(1).WriteArray(written)
    output = None
    times["writing"] = time.perf_counter() - mark
    mark = time.perf_counter()
    counts = numpy.bincount(basin[inside], minlength=BASINS + 1)
    sums = numpy.bincount(basin[inside], weights=cn[inside], minlength=BASINS + 1)
    with open(out["BASIN_TABLE"], "w") as report:
        if overlapping is not None:
            report.write("# cells under more than one polygon: {}\n".format(overlapping))
        report.writelines("{},{},{!r}\n".format(b, counts[b], sums[b] / counts[b])
                          for b in range(1, BASINS + 1))
    times["basin table"] = time.perf_counter() - mark
    return time.perf_counter() - start, times


def burnt_land_use(path, basin_dataset):
    """The script's polygon land use on the basin raster's grid: the values burnt from the file
    by cell centre, and a second burn that counts the cells under more than one polygon; its
    path and that count."""
    options = dict(format="GTiff", outputBounds=grid_bounds(basin_dataset), xRes=CELL,
                   yRes=CELL)
    gdal.Rasterize("/vsimem/uso.tif", path, attribute="code_18", outputType=gdal.GDT_Int16,
                   noData=NODATA, initValues=NODATA, **options)
    counted = gdal.Rasterize("/vsimem/count.tif", path, burnValues=[1], add=True,
                             outputType=gdal.GDT_Byte, initValues=0, **options)
    overlapping = int(numpy.count_nonzero(counted.ReadAsArray() > 1))
    counted = None
    return "/vsimem/uso.tif", overlapping


def run_floor(paths, out):
    """GDAL's own floor of the work: the three aligned rasters read block by block, through a
    cache bounded as the algorithm bounds it, and a raster of the CN raster's type and creation
    options written, whose cells are the land use's values folded into 0..100 (as much to
    compress as a CN raster of the same patches, nothing looked up). Returns its time."""
    gdal.SetCacheMax(CACHE_BYTES)
    start = time.perf_counter()
    # The datasets are held: a band outlives its dataset in the bindings only to crash.
    sources = [gdal.Open(paths[name]) for name in ("LAND_USE", "PERMEABILITY", "BASINS")]
    bands = [source.GetRasterBand(1) for source in sources]
    ncols, nrows = bands[0].XSize, bands[0].YSize
    block_rows = bands[0].GetBlockSize()[1]
    rows = block_rows * max(1, (1 << 20) // (ncols * block_rows))
    output = gdal.GetDriverByName("GTiff").Create(out["OUTPUT"], ncols, nrows, 1, gdal.GDT_Byte,
                                                  CN_OPTIONS)
    output.SetGeoTransform(sources[0].GetGeoTransform())
    output.SetProjection(sources[0].GetProjection())
    written = output.GetRasterBand(1)
    written.SetNoDataValue(255)
    for top in range(0, nrows, rows):
        count = min(rows, nrows - top)
        land_use, _, _ = (band.ReadAsArray(0, top, ncols, count) for band in bands)
        written.WriteArray(numpy.remainder(land_use, 101).astype(numpy.uint8), 0, top)
    output = None
    return time.perf_counter() - start, {}


def windows_right(paths, cn_path):
    """Whether the CN raster holds, on WINDOWS random windows, what numpy makes of the layers:
    the table's CN rounded half to even where the land use, soil and basin all have a value,
    the raster's no-data value elsewhere."""
    lookup = numpy.full((524, 5), numpy.nan)
    for code, group, cn in table_rows():
        lookup[code, group] = cn
    datasets = [gdal.Open(paths[name]) for name in ("LAND_USE", "PERMEABILITY", "BASINS")]
    layers = [dataset.GetRasterBand(1) for dataset in datasets]
    cn_dataset = gdal.Open(cn_path)
    band = cn_dataset.GetRasterBand(1)
    nodata = band.GetNoDataValue()
    random = numpy.random.default_rng(5)
    # The CN raster covers the basins' extent, which lies on the layers' cells.
    cx, _, _, cy, _, _ = cn_dataset.GetGeoTransform()
    lx, cell, _, ly, _, _ = datasets[0].GetGeoTransform()
    column, row = int(round((cx - lx) / cell)), int(round((ly - cy) / cell))
    corners = zip(random.integers(0, band.XSize - WINDOW_SIDE + 1, WINDOWS),
                  random.integers(0, band.YSize - WINDOW_SIDE + 1, WINDOWS))
    for left, top in corners:
        land_use, soil, basin = (layer.ReadAsArray(column + int(left), row + int(top), WINDOW_SIDE,
                                                   WINDOW_SIDE).astype(numpy.int64)
                                 for layer in layers)
        cn = lookup[numpy.clip(land_use, 0, 523), numpy.clip(soil, 0, 4)]
        valid = (land_use != NODATA) & (soil != NODATA) & (basin != NODATA) & ~numpy.isnan(cn)
        expected = numpy.where(valid, numpy.round(numpy.where(valid, cn, 0)), nodata)
        cells = band.ReadAsArray(int(left), int(top), WINDOW_SIDE, WINDOW_SIDE)
        if not numpy.array_equal(cells, expected):
            return False
    return True


def grid_bounds(dataset):
    x0, dx, _, y0, _, dy = dataset.GetGeoTransform()
    return (x0, y0 + dataset.RasterYSize * dy, x0 + dataset.RasterXSize * dx, y0)


def run_plugin(program, paths, case, out):
    """processing.run("vornel:cnraster") in a headless QGIS; the stage times from its log."""
    os.environ["QT_QPA_PLATFORM"] = "offscreen"
    os.environ["GDAL_PAM_ENABLED"] = "NO"
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qgis"))
    sys.path.append("/usr/share/qgis/python/plugins")
    from qgis.core import QgsApplication, QgsProcessingFeedback, QgsSettings
    app = QgsApplication([], False)
    app.initQgis()
    from processing.core.Processing import Processing
    Processing.initialize()
    import processing
    import vornel_processing
    from vornel_processing.provider import PROGRAM_SETTING_KEY
    if os.environ.get("VORNEL_BENCH_PLAIN_FILES"):
        from vornel_processing import grid_stream
        grid_stream.PLAIN_FILES = True
    QgsSettings().setValue(PROGRAM_SETTING_KEY, program)
    plugin = vornel_processing.classFactory(None)
    plugin.initGui()

    class Feedback(QgsProcessingFeedback):
        stages = {}

        def pushDebugInfo(self, info):
            super().pushDebugInfo(info)
            if info.startswith("Busy seconds:"):
                for item in info[len("Busy seconds:"):].split(","):
                    name, _, value = item.strip().rpartition(" ")
                    self.stages[name] = float(value)

    parameters = dict(paths, OUTPUT=out["OUTPUT"], BASIN_TABLE=out["BASIN_TABLE"],
                      LOG=out["LOG"])
    if case in POLYGON_CASES:
        parameters.update(LAND_USE_FIELD="code_18", CELL_SIZE=CELL)
    feedback = Feedback()
    watch = ProgramMemory(program)
    start = time.perf_counter()
    processing.run("vornel:cnraster", parameters, feedback=feedback)
    wall = time.perf_counter() - start
    plugin.unload()
    return wall, feedback.stages, watch.stop()


class ProgramMemory(threading.Thread):
    """The program's peak resident memory, sampled from /proc while it runs. getrusage's
    figure for children would count the copy of this process that each fork makes."""

    def __init__(self, program):
        super().__init__(daemon=True)
        self.program = os.path.realpath(program)
        self.peak_kib = 0
        self.done = threading.Event()
        self.start()

    def run(self):
        while not self.done.wait(0.005):
            for task in os.listdir("/proc/self/task"):
                try:
                    with open("/proc/self/task/{}/children".format(task)) as listed:
                        children = listed.read().split()
                except OSError:
                    continue
                for pid in children:
                    self.peak_kib = max(self.peak_kib, self.program_peak(pid))

    def program_peak(self, pid):
        try:
            if os.path.realpath("/proc/{}/exe".format(pid)) != self.program:
                return 0  # not yet the program: a fork still holds this process's pages
            with open("/proc/{}/status".format(pid)) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def stop(self):
        self.done.set()
        self.join()
        return self.peak_kib


def own_peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))


def child(arguments):
    kind, case, paths, out, program = (arguments.child, arguments.case,
                                       json.loads(arguments.paths), json.loads(arguments.out),
                                       arguments.program)
    try:
        if kind == "script":
            wall, stages = run_script(paths, case, out)
            child_rss = 0
        elif kind == "floor":
            wall, stages = run_floor(paths, out)
            child_rss = 0
        else:
            wall, stages, child_rss = run_plugin(program, paths, case, out)
        result = {"wall": wall, "stages": stages, "child_rss_kib": child_rss,
                  "own_rss_kib": own_peak_kib()}
    except Exception as error:  # the table says which run failed, and why
        result = {"error": "{}: {}".format(type(error).__name__, str(error).splitlines()[0]
                                           if str(error) else "")}
    print("RESULT " + json.dumps(result), flush=True)
    os._exit(0)  # QGIS's exit takes seconds and can crash headless; nothing is left to write


def run_child(kind, case, paths, folder, program, script_memory_gib):
    out = {"OUTPUT": os.path.join(folder, kind + "-cn.tif"),
           "BASIN_TABLE": os.path.join(folder, kind + "-bacini.csv"),
           "LOG": os.path.join(folder, kind + ".log")}
    command = [sys.executable, os.path.abspath(__file__), program, "--child", kind,
               "--case", case, "--paths", json.dumps(paths), "--out", json.dumps(out)]
    if kind == "script" and case in BILLION_CASES:
        command = ["prlimit", "--as={}".format(int(script_memory_gib * (1 << 30))), "--"] + command
    if case in TWO_PROCESSORS:
        command = ["taskset", "-c", "0,1"] + command
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder))
    output = process.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
    result = json.loads(lines[-1][7:]) if lines else {"error": "status {}".format(status)}
    # The child's own peak: getrusage's figure keeps the peak of the copy of this process that
    # the fork made, which holds whatever this process has read.
    result["rss_kib"] = result.get("own_rss_kib", usage.ru_maxrss)
    result["out"] = out
    return result


def same_cn_rasters(first, second):
    """Whether the CN raster first holds the cells of second where they overlap, no-data cells
    in the same places: first's grid (the basins' extent) lies on second's cells."""
    a, b = gdal.Open(first), gdal.Open(second)
    band_a, band_b = a.GetRasterBand(1), b.GetRasterBand(1)
    ax, _, _, ay, _, _ = a.GetGeoTransform()
    bx, cell, _, by, _, _ = b.GetGeoTransform()
    column, row = int(round((ax - bx) / cell)), int(round((by - ay) / cell))
    if column < 0 or row < 0 or column + a.RasterXSize > b.RasterXSize or \
            row + a.RasterYSize > b.RasterYSize:
        return False
    for top in range(0, a.RasterYSize, STRIP_ROWS):
        rows = min(STRIP_ROWS, a.RasterYSize - top)
        cells_a = band_a.ReadAsArray(0, top, a.RasterXSize, rows)
        cells_b = band_b.ReadAsArray(column, row + top, a.RasterXSize, rows)
        if not numpy.array_equal(cells_a == band_a.GetNoDataValue(),
                                 cells_b == band_b.GetNoDataValue()):
            return False
        valid = cells_a != band_a.GetNoDataValue()
        if not numpy.array_equal(cells_a[valid], cells_b[valid]):
            return False
    return True


def describe(values):
    median = statistics.median(values)
    return "{:7.2f} s ({:.2f}-{:.2f})".format(median, min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cases", default=",".join(DEFAULT_CASES))
    parser.add_argument("--data")
    parser.add_argument("--plain-files", action="store_true",
                        help="the plugin's plain-file path where it would take named pipes")
    parser.add_argument("--script-memory", type=float, default=8.0,
                        help="the billion cases' script's address space, GiB")
    parser.add_argument("--child")
    parser.add_argument("--case")
    parser.add_argument("--paths")
    parser.add_argument("--out")
    arguments = parser.parse_args()
    if arguments.child:
        child(arguments)
    if arguments.plain_files:
        os.environ["VORNEL_BENCH_PLAIN_FILES"] = "1"  # the children read it
    gdal.SetCacheMax(CACHE_BYTES)  # the checks' reads, here, stay small
    cases = arguments.cases.split(",")
    data = arguments.data or tempfile.mkdtemp(prefix="vornel-qgis-bench-")
    kept = arguments.data or os.path.join(os.path.expanduser("~"), ".cache", "vornel-bench")
    work = tempfile.mkdtemp(prefix="vornel-qgis-bench-runs-")
    try:
        print("== vornel:cnraster{} against the numpy + GDAL script and GDAL's floor, {} rounds, "
              "{} cores usable ({} on the machine), load {:.2f}".format(
                  " (plain files)" if arguments.plain_files else "", arguments.rounds,
                  len(os.sched_getaffinity(0)), os.cpu_count(), os.getloadavg()[0]), flush=True)
        layers = {case: make_billion_layers(os.path.join(kept, "billion"))
                  if case in BILLION_CASES else make_layers(os.path.join(data, case), case)
                  for case in cases}
        results = {case: {kind: [] for kind in case_kinds(case)} for case in cases}
        for round_number in range(arguments.rounds):
            for case in cases:
                run_round(round_number, case, layers[case], results[case], work,
                          os.path.abspath(arguments.program), arguments.script_memory)
        print_table(results)
        print_goals(results)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if not arguments.data:
            shutil.rmtree(data, ignore_errors=True)


def case_kinds(case):
    return ("plugin", "script", "floor") if case in FLOOR_CASES else ("plugin", "script")


def run_round(round_number, case, paths, results, work, program, script_memory_gib):
    """One run of each kind, in an order that turns from round to round (interleaved); the
    first round checks the CN raster."""
    kinds = case_kinds(case)
    order = kinds[round_number % len(kinds):] + kinds[:round_number % len(kinds)]
    folders = {}
    for kind in order:
        folders[kind] = os.path.join(work, "{}-{}-{}".format(case, kind, round_number))
        os.mkdir(folders[kind])
        results[kind].append(run_child(kind, case, paths, folders[kind], program,
                                       script_memory_gib))
    plugin = results["plugin"][-1]
    if round_number == 0 and "wall" in plugin:
        if case in BILLION_CASES:
            right = windows_right(paths, plugin["out"]["OUTPUT"])
            print("{}: the CN raster {} numpy's on {} random windows of {} x {} cells".format(
                case, "matches" if right else "DIFFERS FROM", WINDOWS, WINDOW_SIDE,
                WINDOW_SIDE), flush=True)
            results["right"] = right
        elif "wall" in results["script"][-1]:
            same = same_cn_rasters(plugin["out"]["OUTPUT"], results["script"][-1]["out"]["OUTPUT"])
            print("{}: CN rasters of the two {}".format(
                case, "hold the same cells" if same else "DIFFER"), flush=True)
    for folder in folders.values():
        shutil.rmtree(folder)


def median_wall(runs):
    walls = [r["wall"] for r in runs if "wall" in r]
    return statistics.median(walls) if walls else float("nan")


def print_table(results):
    print("{:13} {:6} {:22} {:>9} {:>9} {:>6} {:>6}  {}".format(
        "case", "run", "median wall (min-max)", "RSS MiB", "child MiB", "script", "floor",
        "busy seconds per stage (medians)"))
    for case, runs in results.items():
        for kind in case_kinds(case):
            done = [r for r in runs[kind] if "wall" in r]
            if not done:
                print("{:13} {:6} failed: {}".format(case, kind, runs[kind][0]["error"]))
                continue
            walls = [r["wall"] for r in done]
            names = list(dict.fromkeys(name for r in done for name in r["stages"]))
            stages = ", ".join("{} {:.2f}".format(name, statistics.median(
                r["stages"].get(name, 0.0) for r in done)) for name in names)
            print("{:13} {:6} {:22} {:9.0f} {:9.0f} {:6.2f} {:6.2f}  {}".format(
                case, kind, describe(walls), max(r["rss_kib"] for r in done) / 1024,
                max(r["child_rss_kib"] for r in done) / 1024,
                statistics.median(walls) / median_wall(runs["script"]),
                statistics.median(walls) / median_wall(runs.get("floor", [])), stages or "-"))


def print_goals(results):
    """The QGIS rows of the speed goals."""
    print("== the QGIS rows of the speed goals ({} cores usable, load {:.2f} at the end)".format(
        len(os.sched_getaffinity(0)), os.getloadavg()[0]))
    for case, runs in results.items():
        plugin = [r for r in runs["plugin"] if "wall" in r]
        if not plugin:
            continue
        if case in BILLION_CASES:
            print("{}: {:.1f} s, {:.0f} MiB with the program's {:.0f} MiB, the CN raster {} "
                  "(goal <= {} s, <= 1024 MiB, right)".format(
                      case if case not in TWO_PROCESSORS else case + " (taskset -c 0,1)",
                      median_wall(plugin), max(r["rss_kib"] for r in plugin) / 1024,
                      max(r["child_rss_kib"] for r in plugin) / 1024,
                      {True: "right", False: "WRONG"}.get(runs.get("right"), "unchecked"),
                      150 if case in TWO_PROCESSORS else 30))
        if "floor" in runs:
            print("{}: the algorithm takes {:.2f} x its floor (goal <= 1.3)".format(
                case, median_wall(plugin) / median_wall(runs["floor"])))


if __name__ == "__main__":
    main()
