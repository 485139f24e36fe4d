#!/usr/bin/python3
"""The VORNEL provider in a headless QGIS: each case runs vornel:cnraster on GeoTIFFs and
compares its CN raster and basin table with what the program itself writes (cn.asc, vornel.csv)
for ASCII grids that this test makes from the same rasters, and the rasters with GDAL's reading.
Exits with 77 (a skip) where QGIS's Python is missing.
    /usr/bin/python3 tests/qgis/provider_test.py PATH-OF-VORNEL"""

import csv
import errno
import gc
import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

# A throwaway home, profile and runtime folder: the test never touches the user's QGIS.
SCRATCH = tempfile.mkdtemp(prefix="vornel-qgis-test-")
for variable, value in (("HOME", SCRATCH), ("XDG_RUNTIME_DIR", SCRATCH),
                        ("QT_QPA_PLATFORM", "offscreen"),
                        # QGIS's layers write statistics beside a raster when they close.
                        ("GDAL_PAM_ENABLED", "NO")):
    os.environ[variable] = value
os.chmod(SCRATCH, stat.S_IRWXU)
# The program is the one each case sets, and the grids take both paths whatever the caller's.
for variable in ("VORNEL_PROGRAM", "VORNEL_PLAIN_FILES"):
    os.environ.pop(variable, None)

try:
    from qgis.core import (QgsApplication, QgsFeature, QgsFeatureRequest, QgsGeometry,
                           QgsProcessingContext, QgsProcessingException,
                           QgsProcessingFeedback, QgsRectangle, QgsSettings, QgsVectorLayer)
except ImportError as error:
    print("skipped: QGIS's Python is not importable here ({})".format(error))
    shutil.rmtree(SCRATCH)
    sys.exit(77)

import numpy  # noqa: E402
from osgeo import gdal, ogr, osr  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "qgis"))
sys.path.append("/usr/share/qgis/python/plugins")

APP = QgsApplication([], False)
APP.initQgis()
from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()
import processing  # noqa: E402
import vornel_processing  # noqa: E402
from vornel_processing import errors, grid_export, grid_stream, grid_texts, program_version  # noqa: E402
from vornel_processing import provider, run_stages, stage_times, value_survey  # noqa: E402
from vornel_processing.provider import PROGRAM_SETTING_KEY  # noqa: E402

UTM = (612345.0, 25.0, 0.0, 4650220.0, 0.0, -25.0)
SAMPLE_TABLE = [1, 1, 70, 1, 2, 80, 2, 1, 60, 2, 2, 75, 3, 1, 72.5, 3, 2, 90]
SAMPLE_LAND_USE = [[1, 1, 2, 2, 3], [1, 2, 2, 3, 3], [-9999, 2, 3, 3, 3], [1, 1, 2, -9999, 3]]
SAMPLE_PERMEABILITY = [[1, 1, 1, 2, 2], [1, 1, 2, 2, 2], [1, 2, 2, 2, -9999], [2, 2, 1, 1, 1]]
SAMPLE_BASINS = [[1, 1, 2, 2, 2], [1, 1, 2, 2, 3], [1, 1, 2, 3, 3], [1, 1, 3, 3, 3]]
# A land use of 10 m cells, 6 x 5, for the layers on other grids.
UTM10 = (612340.0, 10.0, 0.0, 4650200.0, 0.0, -10.0)
LAND_USE_10M = [[11, 11, 21, 21, 11, 21], [21, 11, 11, 21, 21, 11], [11, 21, 11, 11, 21, 21],
                [21, 21, 11, 21, 11, 11], [11, 11, 21, 11, 21, 21]]
# gdal.Warp's names of the RESAMPLING parameter's values.
RESAMPLING = ("near", "mode")
# A cancel ends the run within a second, measured from the moment it is asked for.
CANCEL_SECONDS = 1.0
# Seconds within which a run ends once its program has ended: a loaded CI machine's margin,
# where a run left waiting on a pipe would take its program's 600 s.
AFTER_PROGRAM_SECONDS = 10
# The polygons' corner, and the 6 x 5 grid of 10 m cells that their extent snaps to.
POLYGON_CORNER = (612300.0, 4650100.0)
POLYGON_GRID = (612300.0, 10.0, 0.0, 4650150.0, 0.0, -10.0)
# The sample's grid in Monte Mario, Italy zone 2 (EPSG:3003).
MONTE_MARIO = (1612345.0, 25.0, 0.0, 4650220.0, 0.0, -25.0)


# A stand-in program's first lines: it answers --version as the program of the plugin's version.
STAND_IN = '#!/bin/sh\n[ "$1" = --version ] && {{ echo "vornel {}"; exit 0; }}\n'.format(
    program_version.plugin_version())


def program_stage_end():
    """Where the progress of the program's stage ends: through pipes the conversion runs with
    the program, and the stage takes both."""
    return run_stages.PROGRAM_END if grid_stream.PLAIN_FILES else 100


def set_program(path):
    QgsSettings().setValue(PROGRAM_SETTING_KEY, path or "")


def set_language(locale):
    QgsSettings().setValue("locale/overrideFlag", True)
    QgsSettings().setValue("locale/userLocale", locale)


def write_raster(path, cells, data_type, nodata, geotransform=UTM, epsg=32632):
    array = numpy.array(cells, dtype=gdal.GetDataTypeName(data_type).lower()
                        if data_type != gdal.GDT_Byte else "uint8")
    dataset = gdal.GetDriverByName("GTiff").Create(path, array.shape[1], array.shape[0], 1,
                                                   data_type)
    dataset.SetGeoTransform(geotransform)
    if epsg:
        # An EPSG code, or a CRS as GDAL reads it from text ("IAU_2015:49910").
        reference = osr.SpatialReference()
        reference.SetFromUserInput(epsg if isinstance(epsg, str) else "EPSG:{}".format(epsg))
        dataset.SetProjection(reference.ExportToWkt())
    band = dataset.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(array)
    dataset = None
    return path


def rectangle(x1, x2, y1, y2):
    """A rectangle given from POLYGON_CORNER, in metres."""
    x0, y0 = POLYGON_CORNER
    return QgsGeometry.fromRect(QgsRectangle(x0 + x1, y0 + y1, x0 + x2, y0 + y2))


def add_rectangles(layer, rectangles):
    """Adds features (value, x1, x2, y1, y2) to a memory layer of one field, in order."""
    features = []
    for value, *corners in rectangles:
        feature = QgsFeature(layer.fields())
        feature.setAttributes([value])
        feature.setGeometry(rectangle(*corners))
        features.append(feature)
    layer.dataProvider().addFeatures(features)


def write_polygons(path, field, field_type, rectangles):
    """A GeoPackage of features (value, x1, x2, y1, y2) in EPSG:32632, in order."""
    dataset = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(32632)
    layer = dataset.CreateLayer(os.path.splitext(os.path.basename(path))[0], reference,
                                ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn(field, field_type))
    for value, *corners in rectangles:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField(field, value)
        feature.SetGeometry(ogr.CreateGeometryFromWkb(bytes(rectangle(*corners).asWkb())))
        layer.CreateFeature(feature)
    dataset = None
    return path


def burnt_rectangles(rectangles):
    """The cells of POLYGON_GRID as the rectangles (value, x1, x2, y1, y2) cover their centres,
    the last one winning; -9999 where none does."""
    cells = numpy.full((5, 6), -9999, dtype=numpy.int64)
    centre_x = numpy.arange(6) * 10 + 5
    centre_y = 50 - (numpy.arange(5) * 10 + 5)
    for value, x1, x2, y1, y2 in rectangles:
        inside = numpy.outer((centre_y > y1) & (centre_y < y2), (centre_x > x1) & (centre_x < x2))
        cells[inside] = value
    return cells.tolist()


def table_pairs(table):
    """{(land-use code, permeability code): CN} of a flat matrix."""
    return {(int(table[k]), int(table[k + 1])): float(table[k + 2])
            for k in range(0, len(table), 3)}


def write_ascii_grid(path, dataset, cells):
    """An ESRI ASCII grid of the cells over the dataset's area, its corner and cell size written
    in full (GDAL's AAIGrid writer keeps 12 decimals, which moves a degree grid's cells)."""
    x0, dx, _, y0, _, dy = dataset.GetGeoTransform()
    rows, columns = cells.shape
    with open(path, "w") as grid:
        grid.write("ncols {}\nnrows {}\nxllcorner {!r}\nyllcorner {!r}\ncellsize {!r}\n"
                   "NODATA_value -9999\n".format(columns, rows, x0, y0 + rows * dy, dx))
        numpy.savetxt(grid, cells, fmt="%d")


def reference_grids(folder, datasets, table, basin_ids=None):
    """The test's own run folder: each dataset on the run's grid classed cell by cell (the
    table's codes renumbered in order, a code outside it or a null cell -9999; the basin IDs
    present, positive, or basin_ids, renumbered in order), vornel.dat, and the program run
    there. Returns the folder's cn.asc and vornel.csv, each row with its basin's own ID."""
    pairs = table_pairs(table)
    land_use_codes = sorted({a for a, _ in pairs})
    permeability_codes = sorted({b for _, b in pairs})

    def codes_of(dataset):
        band = dataset.GetRasterBand(1)
        nodata = band.GetNoDataValue()
        out = {}
        for (row, column), value in numpy.ndenumerate(band.ReadAsArray()):
            value = int(value) if band.DataType in (gdal.GDT_Int64, gdal.GDT_UInt64) else \
                float(value)
            if not math.isnan(value) and value != nodata:
                out[row, column] = math.trunc(value)
        return out

    cells = [codes_of(dataset) for dataset in datasets]
    ids = basin_ids or sorted({code for code in cells[2].values() if code > 0})
    names = ("uso.asc", "perm.asc", "bacini.asc")
    for name, dataset, found, codes in zip(names, datasets, cells,
                                           (land_use_codes, permeability_codes, ids)):
        out = numpy.full((dataset.RasterYSize, dataset.RasterXSize), -9999, dtype=numpy.int64)
        for place, code in found.items():
            if code in codes:
                out[place] = codes.index(code) + 1
        write_ascii_grid(os.path.join(folder, name), dataset, out)
    with open(os.path.join(folder, "vornel.dat"), "w") as control:
        control.write("\n".join(names + (str(len(ids)), "cn.asc", str(len(land_use_codes)),
                                         str(len(permeability_codes)))) + "\n")
        for a in land_use_codes:
            control.write(" ".join(repr(pairs[(a, b)]) for b in permeability_codes) + "\n")
    subprocess.run([PROGRAM], cwd=folder, input=b"\n\n", stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(folder, "vornel.csv"), newline="") as report:
        rows = list(csv.reader(report))
    return os.path.join(folder, "cn.asc"), rows[:1] + [
        [str(ids[int(row[0]) - 1])] + row[1:] for row in rows[1:]]


def warped_like(path, grid, resampling):
    """The raster at path warped onto the grid of a raster (a dataset or its path) as the
    provider warps: gdal.Warp with that grid as an explicit target and GDAL's default
    transformation."""
    grid = gdal.Open(grid) if isinstance(grid, str) else grid
    x0, dx, _, y0, _, dy = grid.GetGeoTransform()
    source = gdal.Open(path)
    nodata = source.GetRasterBand(1).GetNoDataValue()
    return gdal.Warp("", source, format="MEM", width=grid.RasterXSize, height=grid.RasterYSize,
                     outputBounds=(x0, y0 + grid.RasterYSize * dy, x0 + grid.RasterXSize * dx, y0),
                     dstSRS=grid.GetProjection(), resampleAlg=resampling, srcNodata=nodata,
                     dstNodata=nodata)


def window(path, column, row, columns, rows):
    """The cells of a raster's window, as the run's grid over a part of it reads them."""
    return gdal.Translate("", gdal.Open(path), format="MEM",
                          srcWin=[column, row, columns, rows])


class Feedback(QgsProcessingFeedback):
    """Keeps the console text; cancels at the first progress call at or beyond cancel_at."""

    def __init__(self, cancel_at=None):
        super().__init__()
        self.cancel_at = cancel_at
        self.console, self.info, self.warnings, self.debug, self.progress = [], [], [], [], []

    def setProgress(self, progress):
        super().setProgress(progress)
        self.progress.append(progress)
        if self.cancel_at is not None and progress >= self.cancel_at and not self.isCanceled():
            self.cancelled_at = time.monotonic()
            self.cancel()

    def pushConsoleInfo(self, info):
        super().pushConsoleInfo(info)
        self.console.append(info)

    def pushInfo(self, info):
        super().pushInfo(info)
        self.info.append(info)

    def pushWarning(self, warning):
        super().pushWarning(warning)
        self.warnings.append(warning)

    def pushDebugInfo(self, info):
        super().pushDebugInfo(info)
        self.debug.append(info)


class CancelIn(Feedback):
    """Cancels the first time that a module of the plugin asks whether the run is cancelled."""

    def __init__(self, module):
        super().__init__()
        self.module = "vornel_processing." + module

    def isCanceled(self):
        # The plugin asks through cancelling.cancel_check: its caller is the module that asks.
        frame = sys._getframe(1)
        if frame.f_globals.get("__name__") == "vornel_processing.cancelling":
            frame = frame.f_back
        if frame.f_globals.get("__name__") == self.module:
            self.cancel()
        return super().isCanceled()


def child_processes():
    """The process ids of this process's children (Linux)."""
    children = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/{}/children".format(task)) as listed:
                children += listed.read().split()
        except FileNotFoundError:
            pass  # a thread that ended since the listing
    return children


def folder_bytes(folder):
    """{name: bytes} of each file in folder."""
    contents = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as kept:
            contents[name] = kept.read()
    return contents


def memory_layer(cells, data_type, nodata, alpha=None, values=None):
    """A GridLayer of a raster in memory: band 1 the cells, band 2 an alpha band when given."""
    array = numpy.array(cells)
    dataset = gdal.GetDriverByName("MEM").Create("", array.shape[1], array.shape[0],
                                                 1 if alpha is None else 2, data_type)
    dataset.GetRasterBand(1).WriteArray(array)
    if nodata is not None:
        dataset.GetRasterBand(1).SetNoDataValue(nodata)
    if alpha is not None:
        dataset.GetRasterBand(2).WriteArray(numpy.array(alpha))
    return grid_export.GridLayer(dataset, nodata, alpha is not None, values)


class SurveyTest(unittest.TestCase):
    """The pass that checks the codes finds the same by the values that the bands can hold as
    by each cell's code: basin IDs, missing codes with their cells, and the cells' counts."""

    def test_both_ways_agree(self):
        land = [[11, 12, 13, 11], [-9999, 11, 99, 12], [12, 12, 13, 99]]
        soil = [[1, 2, 1, 3], [2, 2, 0, 1], [1, 255, 2, 2]]
        basins = [[1, 1, 2, 0], [1, 7, 2, 2], [-9999, 7, 7, 300]]
        soils = {1: 1, 2: 2}
        cases = [
            ("16- and 8-bit rasters with no-data",
             memory_layer(land, gdal.GDT_Int16, -9999), memory_layer(soil, gdal.GDT_Byte, 255),
             memory_layer(basins, gdal.GDT_Int16, -9999)),
            ("no no-data value, an unsigned basin band",
             memory_layer(land, gdal.GDT_Int16, None), memory_layer(soil, gdal.GDT_Byte, None),
             memory_layer(numpy.abs(basins), gdal.GDT_UInt16, None)),
            ("warped, with alpha bands",
             memory_layer(land, gdal.GDT_Int16, -9999, alpha=[[255, 0, 255, 255]] * 3),
             memory_layer(soil, gdal.GDT_Byte, 255, alpha=[[255, 255, 0, 255]] * 3),
             memory_layer(basins, gdal.GDT_Int16, -9999, alpha=[[0, 255, 255, 255]] * 3)),
            ("burnt polygons, their values by index",
             memory_layer([[1, 2, 3, 0]] * 3, gdal.GDT_Byte, None, values=[11, 12, 99]),
             memory_layer(soil, gdal.GDT_Byte, 255),
             memory_layer([[1, 1, 2, 0]] * 3, gdal.GDT_Byte, None, values=["a", "b"])),
        ]
        for label, land_use, permeability, basin_layer in cases:
            with self.subTest(label):
                arguments = (land_use, permeability, basin_layer,
                             grid_export.class_lookup(land_use, {11: 1, 12: 2, 13: 3}),
                             grid_export.class_lookup(permeability, soils), 3,
                             lambda fraction: None, lambda: False)
                by_values = value_survey.survey_by_values(*arguments, stage_times.BusyTimes())
                self.assertIsNotNone(by_values)
                self.assertEqual(by_values, grid_export.survey_by_codes(*arguments))
        self.check_on_threads(cases)
        float_layer = memory_layer(land, gdal.GDT_Float32, -9999)
        self.assertIsNone(value_survey.survey_by_values(
            float_layer, *cases[0][2:], grid_export.class_lookup(float_layer, {11: 1}),
            grid_export.class_lookup(cases[0][2], soils), 3, lambda fraction: None,
            lambda: False, stage_times.BusyTimes()))


    def check_on_threads(self, cases):
        """Layers of files and of VRTs over them, a row a block, counted on four threads with
        handles of their own, find what a memory layer's pass finds on one thread."""
        folder = tempfile.mkdtemp(dir=SCRATCH, prefix="survey")
        saved = grid_export.BLOCK_CELLS, grid_texts.processors
        grid_export.BLOCK_CELLS, grid_texts.processors = 4, lambda: 4
        try:
            for label, *layers in cases:
                for kind in ("file", "vrt"):
                    with self.subTest(label, kind=kind):
                        copies = [on_file(layer, os.path.join(folder, "{}{}.tif".format(label, k)),
                                          kind) for k, layer in enumerate(layers)]
                        arguments = (grid_export.class_lookup(layers[0], {11: 1, 12: 2, 13: 3}),
                                     grid_export.class_lookup(layers[1], {1: 1, 2: 2}), 3)
                        progress = []
                        on_threads = value_survey.survey_by_values(
                            *copies, *arguments, progress.append, lambda: False,
                            stage_times.BusyTimes())
                        self.assertEqual(on_threads, value_survey.survey_by_values(
                            *layers, *arguments, lambda fraction: None, lambda: False,
                            stage_times.BusyTimes()))
                        self.assertEqual(progress, sorted(progress))
                        self.assertEqual(progress[-1], 1.0)
        finally:
            grid_export.BLOCK_CELLS, grid_texts.processors = saved


    def test_tiled_windows_in_whole_tiles(self):
        """Windows within tiled files, starting within a tile, whose row of tiles is wider than
        a block: the blocks cover every cell once, their edges on the tiles' edges, and the
        pass on four threads finds what the pass by each cell's code finds."""
        folder = tempfile.mkdtemp(dir=SCRATCH, prefix="tiles")
        random = numpy.random.default_rng(7)
        layers = []
        for name, values in (("uso", [11, 12, 13, 99, -9999]), ("perm", [1, 2, 3]),
                             ("bacini", [0, 1, 2, 7, -9999])):
            path = os.path.join(folder, name + ".tif")
            dataset = gdal.GetDriverByName("GTiff").Create(
                path, 100, 90, 1, gdal.GDT_Int16, ["TILED=YES", "BLOCKXSIZE=16",
                                                   "BLOCKYSIZE=16"])
            dataset.GetRasterBand(1).WriteArray(random.choice(values, size=(90, 100)))
            dataset.GetRasterBand(1).SetNoDataValue(-9999)
            dataset = None  # all on the disk
            layers.append(grid_export.GridLayer(gdal.Open(path), -9999, False, source=path,
                                                window=(5, 7, 80, 70)))
        saved = grid_export.BLOCK_CELLS, grid_texts.processors
        grid_export.BLOCK_CELLS, grid_texts.processors = 600, lambda: 4
        try:
            blocks = grid_export.tile_blocks(layers[0], 70)
            arguments = (grid_export.class_lookup(layers[0], {11: 1, 12: 2, 13: 3}),
                         grid_export.class_lookup(layers[1], {1: 1, 2: 2}), 70,
                         lambda fraction: None, lambda: False)
            by_values = value_survey.survey_by_values(*layers, *arguments,
                                                      stage_times.BusyTimes())
            self.assertEqual(by_values, grid_export.survey_by_codes(*layers, *arguments))
        finally:
            grid_export.BLOCK_CELLS, grid_texts.processors = saved
        self.assertTrue(by_values.missing_land_use)
        covered = numpy.zeros((70, 80), dtype=int)
        for top, count, left, width in blocks:
            covered[top:top + count, left:left + width] += 1
            self.assertEqual([(7 + top) % 16 if top else 0, (5 + left) % 16 if left else 0],
                             [0, 0])
        self.assertTrue((covered == 1).all())
        self.assertLess(min(width for _, _, _, width in blocks), 80)


def on_file(layer, path, kind):
    """The memory layer copied into a GeoTIFF at path, or into a VRT over that file, with its
    source."""
    gdal.GetDriverByName("GTiff").CreateCopy(path, layer.dataset)  # closed: all on the disk
    dataset, source = gdal.Open(path), path
    if kind == "vrt":
        dataset = gdal.Translate("", dataset, format="VRT")
        source = dataset.GetMetadata("xml:VRT")[0]
    return grid_export.GridLayer(dataset, layer.nodata, layer.alpha, layer.values, source)


class InterruptTest(unittest.TestCase):
    """In qgis_process, a Ctrl-C that comes once the plugin is loaded but before the algorithm
    runs ends the process: through Python's handler, QGIS 3.22 hung on a dialog that no one can
    close, or lost it and let the run replace the outputs. Elsewhere, and where the shell
    ignores Ctrl-C, the handler stays as it was."""

    def test_ctrl_c_before_the_run(self):
        from vornel_processing import cancelling
        default = signal.default_int_handler
        cases = [("qgis_process", default, signal.SIG_DFL),
                 ("qgis_process", signal.SIG_IGN, signal.SIG_IGN),
                 ("external", default, default), ("desktop", default, default)]
        saved = signal.getsignal(signal.SIGINT)
        try:
            for platform, before, after in cases:
                with self.subTest(platform=platform, before=before):
                    signal.signal(signal.SIGINT, before)
                    with mock.patch.object(cancelling, "QgsApplication") as application:
                        application.platform.return_value = platform
                        cancelling.interrupt_ends_qgis_process()
                    self.assertIs(signal.getsignal(signal.SIGINT), after)
        finally:
            signal.signal(signal.SIGINT, saved)


class ProviderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        set_language("en_US")  # whatever the machine's own language
        # The reference to the provider is kept: the registry does not keep it alive.
        cls.plugin = vornel_processing.classFactory(None)
        cls.plugin.initGui()

    @classmethod
    def tearDownClass(cls):
        cls.plugin.unload()

    def setUp(self):
        # Spaces and an accent in every path, the run folder's too: none may reach vornel.dat.
        self.folder = tempfile.mkdtemp(dir=SCRATCH, prefix="prova con \u00e0 ")
        self.run_folders = os.path.join(self.folder, "runs")
        os.mkdir(self.run_folders)
        tempfile.tempdir = self.run_folders  # where the provider makes its run folder
        set_program(PROGRAM)

    def tearDown(self):
        tempfile.tempdir = None
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def sample_rasters(self, data_type=gdal.GDT_Int16, **raster):
        return [write_raster(self.path(name), cells, data_type, -9999, **raster)
                for name, cells in (("uso.tif", SAMPLE_LAND_USE),
                                    ("perm.tif", SAMPLE_PERMEABILITY),
                                    ("bacini.tif", SAMPLE_BASINS))]

    def run_provider(self, rasters, feedback=None, **parameters):
        parameters = dict({"LAND_USE": rasters[0], "PERMEABILITY": rasters[1],
                           "BASINS": rasters[2], "OUTPUT": self.path("cn.tif"),
                           "BASIN_TABLE": self.path("basins.gpkg"),
                           "LOG": self.path("run.log")}, **parameters)
        return processing.run("vornel:cnraster", parameters, feedback=feedback or Feedback())

    def refused(self, rasters, **parameters):
        with self.assertRaises(QgsProcessingException) as raised:
            self.run_provider(rasters, **parameters)
        self.assertEqual(os.listdir(self.run_folders), [])
        return str(raised.exception)

    def assert_same_as_program(self, rasters, table, data_type, nodata, on_grid=None,
                               reference_table=None, reference_ids=None, **parameters):
        """The provider's outputs against the program's own on the test's ASCII grids, made
        from on_grid (the layers on the run's grid; by default the rasters themselves) with
        reference_table (by default the table). Returns the CN cells, vornel.csv's rows and
        the feedback."""
        reference = tempfile.mkdtemp(dir=self.folder, prefix="reference")
        on_grid = [gdal.Open(path) if isinstance(path, str) else path
                   for path in (on_grid or rasters)]
        cn_grid, report = reference_grids(reference, on_grid, reference_table or table,
                                          reference_ids)
        feedback = Feedback()
        self.run_provider(rasters, feedback=feedback, TABLE=table, **parameters)
        self.assertEqual(os.listdir(self.run_folders), [], "the run folder is left")
        self.assertTrue(any("elaborazione terminata" in line for line in feedback.console))

        output, expected = gdal.Open(self.path("cn.tif")), gdal.Open(cn_grid)
        land_use = on_grid[0]
        band = output.GetRasterBand(1)
        self.assertEqual(gdal.GetDataTypeName(band.DataType), data_type)
        self.assertEqual(band.GetNoDataValue(), nodata)
        self.assertEqual(output.GetGeoTransform(), land_use.GetGeoTransform())
        self.assertTrue(output.GetSpatialRef().IsSame(land_use.GetSpatialRef()))
        self.assertEqual(output.GetMetadata("IMAGE_STRUCTURE").get("COMPRESSION"), "DEFLATE")
        cells = band.ReadAsArray().astype(float)
        expected_cells = expected.GetRasterBand(1).ReadAsArray().astype(float)
        expected_null = expected_cells == expected.GetRasterBand(1).GetNoDataValue()
        numpy.testing.assert_array_equal(cells == nodata, expected_null)
        numpy.testing.assert_array_equal(cells[~expected_null], expected_cells[~expected_null])

        layer = QgsVectorLayer(self.path("basins.gpkg"), "basins", "ogr")
        self.assertTrue(layer.isValid())
        # Its layer named after its file, as QGIS names it, and not after its temporary name.
        stored = ogr.Open(self.path("basins.gpkg"))
        self.assertEqual(stored.GetLayer(0).GetName(), "basins")
        del stored
        self.assertEqual([f.name() for f in layer.fields()][-7:], report[0])
        self.assertEqual([f.typeName() for f in layer.fields()][-7:],
                         ["Integer64"] * 5 + ["Real"] * 2)
        rows = []
        for feature in layer.getFeatures():
            values = feature.attributes()[-7:]
            rows.append([str(values[0])] + [str(v) for v in values[1:5]] + [
                v if v is None or not hasattr(v, "isNull") or not v.isNull() else None
                for v in values[5:]])
        self.assertEqual(len(rows), len(report) - 1)
        for row, line in zip(rows, report[1:]):
            self.assertEqual(row[:5], line[:5])
            self.assertEqual(row[5], float(line[5]))
            self.assertEqual(row[6], float(line[6]) if line[6] else None)
        return cells, report, feedback

    def test_plugin_adds_and_removes_its_provider(self):
        registry = QgsApplication.processingRegistry()
        other = vornel_processing.classFactory(None)
        self.plugin.unload()
        self.assertIsNone(registry.providerById("vornel"))
        other.initProcessing()
        algorithm = registry.algorithmById("vornel:cnraster")
        self.assertEqual(algorithm.displayName(), "CN raster and basin means")
        self.assertIn("four ASCII grids", algorithm.shortHelpString())
        self.assertEqual([algorithm.parameterDefinition(name).description() for name in
                          ("LAND_USE", "PERMEABILITY", "BASINS")],
                         ["Land use", "Permeability class", "Basins"])
        other.unload()
        self.plugin.initGui()

    def test_italian_translation(self):
        self.plugin.unload()
        set_language("it")
        italian = vornel_processing.classFactory(None)
        try:
            italian.initProcessing()
            algorithm = QgsApplication.processingRegistry().algorithmById("vornel:cnraster")
            self.assertEqual(algorithm.displayName(), "Raster CN e CN medio dei bacini")
            self.assertIn("Indicare la tabella CN, come matrice o come file CSV.",
                          self.refused(self.sample_rasters()))
            self.assertIn("coppie mancanti (codice di uso del suolo, codice di permeabilit\u00e0)"
                          ": (3, 2)", self.refused(self.sample_rasters(), TABLE=SAMPLE_TABLE[:-3]))
            # Counts as Italian writes them: 1.200 is twelve hundred, 1,200 one and a fifth.
            many = [write_raster(self.path(name), [[value] * 40] * 30, gdal.GDT_Int16, -9999)
                    for name, value in (("uso.tif", 512), ("perm.tif", 1), ("bacini.tif", 1))]
            self.assertTrue(self.refused(many, TABLE=[1, 1, 70]).startswith(
                "Uso del suolo (uso) codice 512: 1.200 celle nei bacini"))
        finally:
            italian.unload()
            set_language("en_US")
            self.plugin.initGui()
        self.assertEqual(algorithm.displayName(), "CN raster and basin means")

    def test_readme_sample_as_geotiffs(self):
        cells, report, feedback = self.assert_same_as_program(
            self.sample_rasters(), SAMPLE_TABLE, "Byte", 255)
        self.assertEqual(cells.tolist(), [[70, 70, 60, 75, 90], [70, 60, 75, 90, 90],
                                          [255, 75, 90, 90, 255], [80, 80, 60, 255, 72]])
        self.assertEqual(report[1:], [["1", "8", "7", "1", "0", "5000.000000", "72.14"],
                                      ["2", "6", "6", "0", "0", "3750.000000", "80.00"],
                                      ["3", "6", "4", "1", "1", "3750.000000", "78.12"]])
        with open(self.path("run.log"), "rb") as log:
            self.assertIn(b"classi di permeabilit\xe0: 2 \r\n", log.read())
        # The console from its first file name on, without the banner, the licence or the
        # rows' dots, at any level: qgis_process prints the debug level too.
        self.assertEqual(feedback.console[0].strip(), "uso.asc")
        self.assertFalse(any("Programma: VORNEL" in line or line.strip() == "...."
                             for line in feedback.console + feedback.debug))
        self.assertEqual(feedback.info[:5], [
            "The run's grid: 5 \u00d7 4 cells of 25 m, over the basins' extent.",
            "Land use (uso): on the run's grid", "Permeability class (perm): on the run's grid",
            "Basins (bacini): on the run's grid",
            "Running {} (from Processing options, Providers, VORNEL)".format(PROGRAM)])
        self.assertEqual(feedback.warnings, [])

    def test_mixed_types_and_no_data_values(self):
        nan = float("nan")
        rasters = [
            write_raster(self.path("uso.tif"), [[1, 2, 255, 3], [3, 2, 1, 7]], gdal.GDT_Byte, 255),
            write_raster(self.path("perm.tif"), [[1, 2.7, 2, nan], [1, 1, -0.5, 2]],
                         gdal.GDT_Float32, nan),
            write_raster(self.path("bacini.tif"), [[1, 1, 2, 2], [-2147483648, 2, 4, 4]],
                         gdal.GDT_Int32, -2147483648),
        ]
        table = [1, 1, 70.25, 1, 2, 81.5, 2, 1, 60, 2, 2, 30, 3, 1, 55, 3, 2, 99.5]
        # A block of one row: the pass over the grid and the exports cross block edges.
        block_cells, grid_export.BLOCK_CELLS = grid_export.BLOCK_CELLS, 4
        try:
            cells, report, feedback = self.assert_same_as_program(
                rasters, table, "Byte", 255, LEAVE_MISSING_CODES_EMPTY=True, BASIN_COUNT=5)
        finally:
            grid_export.BLOCK_CELLS = block_cells
        self.assertEqual(cells.tolist(), [[70, 30, 255, 255], [255, 60, 255, 255]])
        self.assertEqual([row[0] for row in report[1:]], ["1", "2", "4"])
        self.assertEqual([row[6] for row in report[1:]], ["50.12", "60.00", ""])
        self.assertEqual(feedback.warnings[:2], [
            "Land use (uso) code 7: 1 cells in basins, not in the CN table",
            "Permeability class (perm) code 0: 1 cells in basins, not in the CN table"])
        self.assertIn("Basin 4: 2 of its 2 cells are empty (nulle_uso 1, nulle_permeabilita 1).",
                      feedback.warnings)

    def test_codes_beyond_32_bits(self):
        rasters = [
            write_raster(self.path("uso.tif"), [[4000000000, 7, 4000000001]], gdal.GDT_UInt32, 0),
            write_raster(self.path("perm.tif"), [[-3000000000, -3000000000, -3000000000]],
                         gdal.GDT_Float64, None),
            write_raster(self.path("bacini.tif"), [[1, 1, 1]], gdal.GDT_Byte, None),
        ]
        table = [4000000000, -3000000000, 80, 7, -3000000000, 60]
        cells, _, _ = self.assert_same_as_program(rasters, table, "Byte", 255,
                                                  LEAVE_MISSING_CODES_EMPTY=True)
        self.assertEqual(cells.tolist(), [[80, 60, 255]])

    def test_sparse_land_use_codes_from_a_csv_file(self):
        corine = [[111, 112, 211, 512, 999], [311, 311, 112, 111, 211]]
        soil = [[1, 2, 3, 4, 1], [4, 3, 2, 1, 1]]
        degrees = (12.5, 1 / 12000, 0.0, 45.25, 0.0, -1 / 12000)
        rasters = [write_raster(self.path("uso.tif"), corine, gdal.GDT_Int16, -9999, degrees,
                                4326),
                   write_raster(self.path("perm.tif"), soil, gdal.GDT_Byte, 0, degrees, 4326),
                   write_raster(self.path("bacini.tif"), [[1] * 5, [2] * 5], gdal.GDT_Byte, 0,
                                degrees, 4326)]
        table = []
        for code, base in ((111, 89), (112, 81), (211, 67), (311, 36), (512, 96)):
            for soil_code in (1, 2, 3, 4):
                table += [code, soil_code, base - 10 + 3.5 * soil_code]
        _, _, feedback = self.assert_same_as_program(rasters, table, "Byte", 255,
                                                     LEAVE_MISSING_CODES_EMPTY=True)
        self.assertIn("The run's grid is in a geographic CRS (EPSG:4326): the basin table's area "
                      "is in square degrees. Give TARGET_CRS a projected CRS (and CELL_SIZE) for "
                      "square metres.", feedback.warnings)
        matrix_cells = gdal.Open(self.path("cn.tif")).ReadAsArray().tolist()
        with open(self.path("table.csv"), "wb") as table_file:
            table_file.write(b"\xef\xbb\xbf\"uso\";\"permeabilit\xc3\xa0\";\"CN\"\r\n" + b"".join(
                "{};{};{}\r\n".format(table[k], table[k + 1], str(table[k + 2]).replace(".", ","))
                .encode("ascii") for k in range(0, len(table), 3)))
        self.run_provider(rasters, TABLE_FILE=self.path("table.csv"),
                          LEAVE_MISSING_CODES_EMPTY=True)
        self.assertEqual(gdal.Open(self.path("cn.tif")).ReadAsArray().tolist(), matrix_cells)
        # Halves to even: 82.5, 36.5, 67.5 and 60.5 are written 82, 36, 68 and 60.
        self.assertEqual(matrix_cells, [[82, 78, 68, 100, 255], [40, 36, 78, 82, 60]])
        # Codes written 111.0 and a file of four columns, chosen by name.
        with open(self.path("table4.csv"), "w") as table_file:
            table_file.write("descrizione,CN,gruppo,CODICE\n" + "".join(
                "voce {},{},{},{}.0\n".format(k, table[k + 2], table[k + 1], table[k])
                for k in range(0, len(table), 3)))
        self.run_provider(rasters, TABLE_FILE=self.path("table4.csv"), LAND_USE_COLUMN="codice",
                          PERMEABILITY_COLUMN="gruppo", CN_COLUMN="CN",
                          LEAVE_MISSING_CODES_EMPTY=True)
        self.assertEqual(gdal.Open(self.path("cn.tif")).ReadAsArray().tolist(), matrix_cells)

    def test_table_file_that_gdal_takes_for_a_grid_with_its_exceptions_on(self):
        # GDAL's XYZ driver claims a CSV of numbers and then fails on it; with GDAL's
        # exceptions on (a user's console can turn them on), that failure must not end the run.
        rasters = [write_raster(self.path(name), cells, gdal.GDT_Int16, -9999)
                   for name, cells in (("uso.tif", [[111, 112, 121, 121]]),
                                       ("perm.tif", [[1, 2, 1, 2]]),
                                       ("bacini.tif", [[1, 1, 2, 2]]))]
        table = [111, 1, 39.5, 111, 2, 48.5, 112, 1, 46, 112, 2, 55, 121, 1, 53, 121, 2, 62]
        with open(self.path("table.csv"), "w") as table_file:
            table_file.write("uso,permeabilita,CN\n" + "".join(
                "{},{},{}\n".format(*table[k:k + 3]) for k in range(0, len(table), 3)))
        self.run_provider(rasters, TABLE=table)
        from_matrix = gdal.Open(self.path("cn.tif")).ReadAsArray().tolist()
        self.remove_outputs()
        were_on = gdal.GetUseExceptions()
        gdal.UseExceptions()
        try:
            self.run_provider(rasters, TABLE_FILE=self.path("table.csv"))
        finally:
            if not were_on:
                gdal.DontUseExceptions()
        self.assertEqual(gdal.Open(self.path("cn.tif")).ReadAsArray().tolist(), from_matrix)

    def remove_outputs(self):
        for name in ("cn.tif", "basins.gpkg", "run.log", "basin-polygons.gpkg"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))

    def test_layers_on_other_grids_warped(self):
        land_use = write_raster(self.path("uso.tif"), LAND_USE_10M, gdal.GDT_Int16, -9999, UTM10)
        permeability = write_raster(self.path("perm.tif"), [[1, 2, 2, 1, 1, 2]] * 5,
                                    gdal.GDT_Byte, 0, UTM10)
        basins = write_raster(self.path("bacini.tif"), [[1, 1, 1, 2, 2, 2]] * 5, gdal.GDT_Int16,
                              -9999, UTM10)
        # 20 m cells over more than the land use; 5 m cells, each 2 x 2 with a clear majority.
        soil_20m = write_raster(self.path("soils_20m.tif"),
                                [[1, 2, 1, 2, 1], [2, 1, 2, 1, 2], [1, 1, 2, 2, 1],
                                 [2, 2, 1, 1, 2]], gdal.GDT_Byte, 0,
                                (612320.0, 20.0, 0.0, 4650220.0, 0.0, -20.0))
        majority = numpy.array([[1, 2, 2, 1, 2, 1], [2, 2, 1, 1, 2, 1], [1, 1, 1, 2, 2, 2],
                                [2, 1, 2, 1, 2, 1], [1, 2, 1, 2, 1, 2]])
        fine = numpy.kron(majority, numpy.ones((2, 2), dtype=int))
        fine[::2, ::2] = 3 - fine[::2, ::2]  # one cell of four the other class
        soil_5m = write_raster(self.path("soils_5m.tif"), fine.tolist(), gdal.GDT_Byte, 0,
                               (612340.0, 5.0, 0.0, 4650200.0, 0.0, -5.0))
        numpy.testing.assert_array_equal(
            warped_like(soil_5m, land_use, "mode").ReadAsArray(), majority)
        small_basins = write_raster(self.path("bacini_small.tif"), [[7, 7, 9, 9]] * 3,
                                    gdal.GDT_Int16, -9999,
                                    (612350.0, 10.0, 0.0, 4650190.0, 0.0, -10.0))
        cases = [
            # (name, permeability, basins, RESAMPLING, what the log says of the warped layer)
            ("20 m soils, nearest", soil_20m, basins, 0,
             "Permeability class (soils_20m): warped 20 m \u2192 10 m, nearest"),
            ("20 m soils, mode", soil_20m, basins, 1,
             "Permeability class (soils_20m): warped 20 m \u2192 10 m, mode"),
            ("5 m soils, mode", soil_5m, basins, 1,
             "Permeability class (soils_5m): warped 5 m \u2192 10 m, mode"),
            ("basins smaller than the land use", permeability, small_basins, 0,
             "Basins (bacini_small): on the run's cells, read as a window of its own"),
            ("basins in EPSG:4326", permeability,
             self.basins_in(4326, land_use, 1e-4), 0,
             "Basins (bacini_4326): warped 0.0001 deg \u2192 10 m, nearest"),
            ("basins in EPSG:3003", permeability, self.basins_in(3003, land_use, 7.0), 0,
             "Basins (bacini_3003): warped 7 m \u2192 10 m, nearest"),
            ("rotated basins", permeability, write_raster(
                self.path("rotated.tif"), [[1, 1, 2, 2]] * 4, gdal.GDT_Int16, -9999,
                (612330.0, 20.0, 1.0, 4650210.0, 1.0, -20.0)), 0, "Basins (rotated): warped"),
            ("south-up basins", permeability, write_raster(
                self.path("south-up.tif"), [[1, 1, 2, 2]] * 4, gdal.GDT_Int16, -9999,
                (612330.0, 20.0, 0.0, 4650130.0, 0.0, 20.0)), 0, "Basins (south-up): warped"),
            ("oblong basins", permeability, write_raster(
                self.path("oblong.tif"), [[1, 1, 2, 2]] * 4, gdal.GDT_Int16, -9999,
                (612330.0, 20.0, 0.0, 4650210.0, 0.0, -20.5)), 0, "Basins (oblong): warped"),
        ]
        table = [11, 1, 70, 11, 2, 80, 21, 1, 60, 21, 2, 75]
        for name, soil, basin_layer, resampling, logged in cases:
            with self.subTest(case=name):
                self.remove_outputs()
                method = RESAMPLING[resampling]
                on_grid = [land_use, warped_like(soil, land_use, method),
                           warped_like(basin_layer, land_use, method)]
                _, report, feedback = self.assert_same_as_program(
                    [land_use, soil, basin_layer], table, "Byte", 255, on_grid=on_grid,
                    RESAMPLING=resampling, EXTENT="612340,612400,4650150,4650200 [EPSG:32632]")
                self.assertTrue(any(line.startswith(logged) for line in feedback.info),
                                feedback.info)
                self.assertGreater(len(report), 1)

    def test_default_grid_over_the_basins(self):
        # No CELL_SIZE, EXTENT or TARGET_CRS: the land use's cells over the basins' cells,
        # the land use read as a window where they lie within it, null beyond it.
        land_use = write_raster(self.path("uso.tif"), LAND_USE_10M, gdal.GDT_Int16, -9999, UTM10)
        permeability = write_raster(self.path("perm.tif"), [[1, 2, 2, 1, 1, 2]] * 5,
                                    gdal.GDT_Byte, 0, UTM10)
        cases = [
            # (basin cells, their corner, what the log says)
            ([[0, 0, 0, 0, 0], [0, 7, 7, 9, 0], [0, 7, 9, 9, 0], [0, 0, 0, 0, 0]],
             (612350.0, 4650190.0), ["The run's grid: 3 \u00d7 2 cells of 10 m, over the "
                                     "basins' extent.",
                                     "Land use (uso): on the run's cells, read as a window of "
                                     "its own"]),
            ([[1] * 8] * 7, (612330.0, 4650210.0),
             ["The run's grid: 8 \u00d7 7 cells of 10 m, over the basins' extent. It reaches "
              "beyond Land use (uso): its cells there are null (nulle_uso)."]),
        ]
        table = [11, 1, 70, 11, 2, 80, 21, 1, 60, 21, 2, 75]
        for cells, (left, top), logged in cases:
            with self.subTest(basins=len(cells)):
                self.remove_outputs()
                basins = write_raster(self.path("bacini.tif"), cells, gdal.GDT_Int16, 0,
                                      (left, 10.0, 0.0, top, 0.0, -10.0))
                # The run's grid: the cells that hold an ID.
                on_grid = [window(basins, 0, 0, len(cells[0]), len(cells))]
                if cells[0][0] == 0:
                    on_grid = [window(basins, 1, 1, 3, 2)]
                on_grid = [warped_like(path, on_grid[0], "near")
                           for path in (land_use, permeability)] + on_grid
                _, report, feedback = self.assert_same_as_program(
                    [land_use, permeability, basins], table, "Byte", 255, on_grid=on_grid)
                self.assertEqual(feedback.info[:len(logged)], logged)
                if len(cells) == 7:
                    self.assertEqual(report[1][:4], ["1", "56", "30", "26"])

    def test_target_crs_alone_keeps_the_land_use_cell_size(self):
        # The sample's 25 m cells in UTM; the run's grid in Monte Mario (EPSG:3003), in metres
        # too, over the basins' extent, snapped outward to multiples of 25 m.
        rasters = self.sample_rasters()
        target = osr.SpatialReference()
        target.ImportFromEPSG(3003)
        target.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        utm = gdal.Open(rasters[2]).GetSpatialRef()
        utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        x0, dx, _, y0, _, dy = UTM
        xmin, ymin, xmax, ymax = osr.CoordinateTransformation(utm, target).TransformBounds(
            x0, y0 + 4 * dy, x0 + 5 * dx, y0, 21)
        left, top = math.floor(xmin / 25) * 25, math.ceil(ymax / 25) * 25
        columns = math.ceil(xmax / 25) - math.floor(xmin / 25)
        rows = math.ceil(ymax / 25) - math.floor(ymin / 25)
        grid = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal.GDT_Byte)
        grid.SetGeoTransform((left, 25.0, 0.0, top, 0.0, -25.0))
        grid.SetProjection(target.ExportToWkt())
        on_grid = [warped_like(path, grid, "near") for path in rasters]
        _, _, feedback = self.assert_same_as_program(rasters, SAMPLE_TABLE, "Byte", 255,
                                                     on_grid=on_grid, TARGET_CRS="EPSG:3003")
        self.assertEqual(feedback.info[1], "Land use (uso): warped 25 m \u2192 25 m, nearest")
        # Degrees: the land use's cell size does not carry over.
        self.assertEqual(self.refused(rasters, TABLE=SAMPLE_TABLE, TARGET_CRS="EPSG:4326"),
                         "Land use (uso) has cells of 25 m, and the run's CRS (EPSG:4326) is in "
                         "degrees: give the run's grid a cell size (CELL_SIZE).")

    def basins_in(self, epsg, land_use, cellsize):
        """Basins 1 (west) and 2 (east) in another CRS, over more than the land use."""
        target = osr.SpatialReference()
        target.ImportFromEPSG(epsg)
        target.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        source = gdal.Open(land_use)
        utm = source.GetSpatialRef()
        utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        transform = osr.CoordinateTransformation(utm, target)
        x0, dx, _, y0, _, dy = source.GetGeoTransform()
        corners = [transform.TransformPoint(x, y)[:2] for x in (x0, x0 + 6 * dx)
                   for y in (y0, y0 + 5 * dy)]
        west, north = min(c[0] for c in corners) - cellsize, max(c[1] for c in corners) + cellsize
        columns = int((max(c[0] for c in corners) - west) / cellsize) + 2
        rows = int((north - min(c[1] for c in corners)) / cellsize) + 2
        cells = [[1 if column < columns // 2 else 2 for column in range(columns)]] * rows
        return write_raster(self.path("bacini_{}.tif".format(epsg)), cells, gdal.GDT_Int16,
                            -9999, (west, cellsize, 0.0, north, 0.0, -cellsize), epsg)

    def test_polygon_layers_burnt_by_cell_centre(self):
        # A memory layer of CORINE text codes, overlapping: the last polygon wins; one NULL.
        corine = QgsVectorLayer("Polygon?crs=EPSG:32632&field=Code_18:string", "corine",
                                "memory")
        add_rectangles(corine, [("211", 0, 60, 0, 50), ("111", 0, 30, 0, 50),
                                ("112", 20, 40, 20, 40), (None, 50, 60, 40, 50)])
        # Soil groups in a GeoPackage filtered by QGIS: the polygon Z that covers all is left out.
        soils = write_polygons(self.path("suoli.gpkg"), "hsg", ogr.OFTString, [
            ("Z", 0, 60, 0, 50), ("A", 0, 30, 0, 20), (" B ", 30, 40, 0, 20),
            ("C", 40, 60, 0, 20), ("D", 0, 20, 20, 50), ("A/D", 20, 60, 20, 40)])
        soil_layer = QgsVectorLayer(soils, "suoli", "ogr")
        soil_layer.setSubsetString("hsg <> 'Z'")
        # Sparse basin IDs, and a basin smaller than a cell that covers no cell's centre.
        basins = write_polygons(self.path("bacini.gpkg"), "ID_BAC", ogr.OFTInteger64, [
            (101, 0, 30, 0, 50), (2040, 30, 60, 0, 50), (205, 1, 2, 1, 2)])
        soil_codes = {"A": 1, "B": 2, "C": 3, "D": 4, "A/D": 5}
        table, reference_table = [], []
        for code, base in ((111, 80), (112, 70), (211, 60)):
            for group, number in soil_codes.items():
                table += [code, group, base + 3 * number]
                reference_table += [code, number, base + 3 * number]
        land_use_cells = burnt_rectangles(
            [(211, 0, 60, 0, 50), (111, 0, 30, 0, 50), (112, 20, 40, 20, 40),
             (-9999, 50, 60, 40, 50)])
        soil_cells = burnt_rectangles([(1, 0, 30, 0, 20), (2, 30, 40, 0, 20), (3, 40, 60, 0, 20),
                                       (4, 0, 20, 20, 50), (5, 20, 60, 20, 40)])
        basin_cells = burnt_rectangles([(101, 0, 30, 0, 50), (2040, 30, 60, 0, 50)])
        on_grid = [write_raster(self.path(name), cells, gdal.GDT_Int32, -9999, POLYGON_GRID)
                   for name, cells in (("uso-atteso.tif", land_use_cells),
                                       ("suoli-atteso.tif", soil_cells),
                                       ("bacini-atteso.tif", basin_cells))]
        _, report, feedback = self.assert_same_as_program(
            [corine, soil_layer, basins], table, "Byte", 255, on_grid=on_grid,
            reference_table=reference_table, reference_ids=[101, 205, 2040],
            LAND_USE_FIELD="Code_18", PERMEABILITY_FIELD="hsg", BASIN_FIELD="ID_BAC",
            CELL_SIZE=10, BASIN_POLYGONS=self.path("basin-polygons.gpkg"))
        self.assertEqual([row[:2] for row in report[1:]], [["101", "15"], ["205", "0"],
                                                           ["2040", "15"]])
        self.assertIn("Land use (corine): burnt by cell centre from field Code_18, 18 cells under "
                      "more than one polygon (the last one's value kept)", feedback.info)
        self.assertIn("Permeability class (suoli): burnt by cell centre from field hsg of its "
                      "file, 0 cells under more than one polygon (the last one's value kept)",
                      feedback.info)
        self.assertIn("Basin 205 has no cell on the run's grid.", feedback.warnings)
        polygons = QgsVectorLayer(self.path("basin-polygons.gpkg"), "polygons", "ogr")
        table_layer = QgsVectorLayer(self.path("basins.gpkg"), "basins", "ogr")
        self.assertEqual([f.attributes()[-7:] for f in polygons.getFeatures()],
                         [f.attributes()[-7:] for f in table_layer.getFeatures()])
        self.assertEqual([round(f.geometry().area(), 6) for f in polygons.getFeatures()],
                         [1500.0, 1.0, 1500.0])

    def test_storm_on_rasters_and_on_polygon_basins(self):
        # The runoff raster and the basin table's runoff columns are the program's; here they
        # are checked against the cells' runoff computed with numpy: each cell's table CN (72.5
        # with its fraction) taken to condition III (Chow) and to the ratio 0.05 (Hawkins).
        land_use, soils = numpy.array(SAMPLE_LAND_USE), numpy.array(SAMPLE_PERMEABILITY)
        cn = numpy.full(land_use.shape, numpy.nan)
        for i, j, value in zip(SAMPLE_TABLE[0::3], SAMPLE_TABLE[1::3], SAMPLE_TABLE[2::3]):
            cn[(land_use == i) & (soils == j)] = value
        wet = 23 * cn / (10 + 0.13 * cn)
        retention = 0.8187 * (25400 / wet - 254) ** 1.15
        depth, abstraction = 50.8, 0.05 * retention
        runoff = numpy.where(depth > abstraction,
                             (depth - abstraction) ** 2 / (depth - abstraction + retention), 0)
        valid = ~numpy.isnan(cn)
        rasters = self.sample_rasters()
        # The basins as a GeoPackage of one square per cell, on the rasters' cells.
        left, top = UTM[0] - POLYGON_CORNER[0], UTM[3] - POLYGON_CORNER[1]
        cells = write_polygons(self.path("celle.gpkg"), "ID", ogr.OFTInteger, [
            (int(basin), left + 25 * column, left + 25 * (column + 1), top - 25 * (row + 1),
             top - 25 * row)
            for (row, column), basin in numpy.ndenumerate(numpy.array(SAMPLE_BASINS))])
        for basins, extra in ((rasters[2], {}), (cells, {"BASIN_FIELD": "ID"})):
            with self.subTest(basins=os.path.basename(basins)):
                feedback = Feedback()
                results = self.run_provider(
                    rasters, feedback, BASINS=basins, TABLE=SAMPLE_TABLE, STORM_DEPTH=depth,
                    ARC=2, IA_RATIO=1, RUNOFF=self.path("deflusso.tif"), **extra)
                self.assertEqual(results["RUNOFF"], self.path("deflusso.tif"))
                self.assertIn("--storm 50.8 --arc III --ia-ratio 0.05 --runoff-grid deflusso.asc",
                              " ".join(feedback.info))
                raster = gdal.Open(self.path("deflusso.tif"))
                self.assertEqual(raster.GetGeoTransform(), UTM)
                band = raster.GetRasterBand(1)
                self.assertEqual((band.DataType, band.GetNoDataValue()), (gdal.GDT_Float32, -9999))
                cells_read = band.ReadAsArray()
                band = raster = None
                numpy.testing.assert_allclose(cells_read[valid], numpy.round(runoff[valid], 2),
                                              atol=1e-4)
                self.assertTrue((cells_read[~valid] == -9999).all())
                table = QgsVectorLayer(self.path("basins.gpkg"), "basins", "ogr")
                for feature in list(table.getFeatures()):
                    in_basin = (numpy.array(SAMPLE_BASINS) == feature["bacino"]) & valid
                    self.assertAlmostEqual(feature["deflusso_mm"],
                                           round(runoff[in_basin].mean(), 2), places=6)
                    self.assertAlmostEqual(feature["volume_m3"], round(
                        runoff[in_basin].mean() / 1000 * in_basin.sum() * 625, 1), places=6)

    def test_storm_parameters_and_the_tables_warnings(self):
        rasters = self.sample_rasters()
        # A runoff raster needs a storm; a CN of 0 is warned of, and the run goes on.
        self.assertIn("needs a storm depth", self.refused(
            rasters, TABLE=SAMPLE_TABLE, RUNOFF=self.path("deflusso.tif")))
        feedback = Feedback()
        self.run_provider(rasters, feedback, TABLE=[1, 1, 70, 1, 2, 0, 2, 1, 60, 2, 2, 75, 3, 1,
                                                    72.5, 3, 2, 90], STORM_DEPTH=25)
        self.assertTrue(any("gives CN 0" in text and "1/2" in text for text in feedback.warnings),
                        feedback.warnings)

    def test_polygon_files_burnt_by_gdal(self):
        # Soils in EPSG:4326 (a GeoPackage) and in a filtered shapefile: GDAL reads each from its
        # file, reprojects where its CRS is not the grid's, and burns by cell centre, as
        # gdal.Rasterize burns the file itself onto the grid.
        land_use = write_raster(self.path("uso.tif"), [[1, 2, 1, 2, 1, 2]] * 5, gdal.GDT_Byte,
                                0, POLYGON_GRID)
        basins = write_raster(self.path("bacini.tif"), [[1, 1, 1, 2, 2, 2]] * 5, gdal.GDT_Byte,
                              0, POLYGON_GRID)
        soils = write_polygons(self.path("suoli.gpkg"), "gruppo", ogr.OFTInteger, [
            (1, 0, 33, 0, 50), (2, 33, 60, 0, 27), (3, 33, 60, 27, 50), (1, 14, 47, 14, 36)])
        in_degrees = self.path("suoli_4326.gpkg")
        gdal.VectorTranslate(in_degrees, soils, dstSRS="EPSG:4326", layerName="suoli_4326")
        shapefile = self.path("suoli.shp")
        gdal.VectorTranslate(shapefile, soils)
        filtered = QgsVectorLayer(shapefile, "suoli_shp", "ogr")
        filtered.setSubsetString("gruppo <> 3")
        # A filter in OGR's own SQL, which SQLite does not read: the features come through QGIS.
        ogr_filtered = QgsVectorLayer(shapefile, "suoli_ilike", "ogr")
        self.assertTrue(ogr_filtered.setSubsetString(
            "NOT (CAST(gruppo AS character(4)) ILIKE '3')"))
        table = [a for code in (1, 2) for soil in (1, 2, 3) for a in (code, soil, 50 + 10 * soil
                                                                      + code)]
        for soil_layer, where, from_file in ((in_degrees, None, True),
                                             (filtered, "gruppo <> 3", True),
                                             (ogr_filtered, "gruppo <> 3", False)):
            with self.subTest(soils=soil_layer if where is None else soil_layer.name()):
                self.remove_outputs()
                expected = gdal.GetDriverByName("MEM").Create("", 6, 5, 1, gdal.GDT_Int16)
                expected.SetGeoTransform(POLYGON_GRID)
                expected.SetProjection(gdal.Open(land_use).GetProjection())
                expected.GetRasterBand(1).SetNoDataValue(-9999)
                expected.GetRasterBand(1).Fill(-9999)
                gdal.Rasterize(expected, soils if where else in_degrees, attribute="gruppo",
                               where=where)
                _, _, feedback = self.assert_same_as_program(
                    [land_use, soil_layer, basins], table, "Byte", 255,
                    on_grid=[land_use, expected, basins], PERMEABILITY_FIELD="gruppo")
                self.assertEqual(any("of its file, " in line for line in feedback.info),
                                 from_file, feedback.info)

    def test_only_the_polygons_that_meet_the_grid_are_read(self):
        # Basin 2 lies 10 km away, beyond the extent given: neither GDAL's read of the file nor
        # the copy of a memory layer takes it, so it has no row.
        stored = write_polygons(self.path("bacini.gpkg"), "id", ogr.OFTInteger,
                                [(1, 0, 60, 0, 50), (2, 10000, 10060, 0, 50)])
        memory = QgsVectorLayer("Polygon?crs=EPSG:32632&field=id:integer", "bacini", "memory")
        add_rectangles(memory, [(1, 0, 60, 0, 50), (2, 10000, 10060, 0, 50)])
        land_use = write_raster(self.path("uso.tif"), [[1] * 6] * 5, gdal.GDT_Byte, 0,
                                POLYGON_GRID)
        for basins in (stored, memory):
            with self.subTest(basins=basins):
                self.remove_outputs()
                self.run_provider([land_use, land_use, basins], BASIN_FIELD="id",
                                  TABLE=[1, 1, 70],
                                  EXTENT="612300,612360,4650100,4650150 [EPSG:32632]")
                table = QgsVectorLayer(self.path("basins.gpkg"), "basins", "ogr")
                self.assertEqual([f.attributes()[1:3] for f in table.getFeatures()], [[1, 30]])
                del table  # a layer left for QGIS's exit crashes it

    def test_invalid_geometry_setting_honoured(self):
        # Basin 7 is a bow tie, which QGIS finds invalid; basin 3 is a plain square.
        basins = QgsVectorLayer("Polygon?crs=EPSG:32632&field=id:integer", "bacini", "memory")
        bow_tie = QgsFeature(basins.fields())
        bow_tie.setAttributes([7])
        x0, y0 = POLYGON_CORNER
        bow_tie.setGeometry(QgsGeometry.fromWkt("POLYGON(({0} {1}, {2} {3}, {2} {1}, {0} {3}, "
                                                "{0} {1}))".format(x0, y0, x0 + 60, y0 + 50)))
        basins.dataProvider().addFeatures([bow_tie])
        add_rectangles(basins, [(3, 0, 30, 0, 50)])
        # The same features in a GeoPackage, which GDAL burns from the file.
        stored = self.path("bacini-invalid.gpkg")
        dataset = ogr.GetDriverByName("GPKG").CreateDataSource(stored)
        reference = osr.SpatialReference()
        reference.ImportFromEPSG(32632)
        layer = dataset.CreateLayer("bacini", reference, ogr.wkbPolygon)
        layer.CreateField(ogr.FieldDefn("id", ogr.OFTInteger))
        for feature in basins.getFeatures():
            copied = ogr.Feature(layer.GetLayerDefn())
            copied.SetField("id", feature.attributes()[0])
            copied.SetGeometry(ogr.CreateGeometryFromWkb(bytes(feature.geometry().asWkb())))
            layer.CreateFeature(copied)
        dataset = layer = None
        land_use = write_raster(self.path("uso.tif"), [[1] * 6] * 5, gdal.GDT_Byte, 0,
                                POLYGON_GRID)
        cases = [(layer, check, ids) for layer in (basins, stored) for check, ids in (
            (QgsFeatureRequest.GeometryAbortOnInvalid, None),
            (QgsFeatureRequest.GeometrySkipInvalid, [3]),
            (QgsFeatureRequest.GeometryNoCheck, [3, 7]))]
        for basins, check, ids in cases:
            with self.subTest(basins=basins, check=check):
                self.remove_outputs()
                context = QgsProcessingContext()
                context.setInvalidGeometryCheck(check)
                parameters = {"LAND_USE": land_use, "PERMEABILITY": land_use, "BASINS": basins,
                              "BASIN_FIELD": "id", "TABLE": [1, 1, 70],
                              "OUTPUT": self.path("cn.tif"),
                              "BASIN_TABLE": self.path("basins.gpkg"),
                              "LOG": self.path("run.log")}
                if ids is None:
                    with self.assertRaisesRegex(QgsProcessingException,
                                                "^Feature 1 of bacini(-invalid)? has an "
                                                "invalid geometry"):
                        processing.run("vornel:cnraster", parameters, context=context,
                                       feedback=Feedback())
                    continue
                processing.run("vornel:cnraster", parameters, context=context,
                               feedback=Feedback())
                table = QgsVectorLayer(self.path("basins.gpkg"), "basins", "ogr")
                self.assertEqual([f.attributes()[1] for f in table.getFeatures()], ids)
                del table  # a layer left for QGIS's exit crashes it
        self.assertEqual(os.listdir(self.run_folders), [])

    def test_text_basin_ids(self):
        # Integer IDs first, in order, then text IDs; a text that reads as an integer is one.
        basins = QgsVectorLayer("Polygon?crs=EPSG:32632&field=nome:string", "bacini", "memory")
        add_rectangles(basins, [("Serchio", 0, 20, 0, 50), ("Arno", 20, 40, 0, 50),
                                (" 205 ", 40, 50, 0, 50), ("101", 50, 60, 0, 50),
                                (None, 0, 1, 0, 1)])
        land_use = write_raster(self.path("uso.tif"), [[1] * 6] * 5, gdal.GDT_Byte, 0,
                                POLYGON_GRID)
        self.run_provider([land_use, land_use, basins], BASIN_FIELD="nome", TABLE=[1, 1, 70])
        table = QgsVectorLayer(self.path("basins.gpkg"), "basins", "ogr")
        self.assertEqual(table.fields().field("bacino").typeName(), "String")
        self.assertEqual([f.attributes()[1:3] for f in table.getFeatures()],
                         [["101", 5], ["205", 5], ["Arno", 10], ["Serchio", 10]])
        del table  # a layer left for QGIS's exit crashes it

    def test_sparse_and_ten_digit_basin_ids(self):
        cases = [
            # (name, cells, type, no-data, IDs, the columns and rows of the cells with an ID)
            ("sparse IDs", [[101, 101, 205, 310], [1003, 1003, 2040, -9999]], gdal.GDT_Int16,
             -9999, [101, 205, 310, 1003, 2040], (4, 2)),
            # HydroBASINS-like IDs beyond 32 bits, a 0 background and no declared no-data.
            ("ten digits", [[9020000010, 9020000010, 1020000010, 0], [0, 1020000010, 0, 0]],
             gdal.GDT_Int64, None, [1020000010, 9020000010], (3, 2)),
            ("the largest signed 64-bit integer", [[2**63 - 1, 7, 0, 0], [0, 0, 0, 0]],
             gdal.GDT_UInt64, None, [7, 2**63 - 1], (2, 1)),
        ]
        land_use = write_raster(self.path("uso.tif"), [[1, 2, 1, 2], [2, 1, 2, 1]],
                                gdal.GDT_Byte, 0)
        permeability = write_raster(self.path("perm.tif"), [[1, 1, 1, 1], [1, 1, 1, 1]],
                                    gdal.GDT_Byte, 0)
        for name, cells, data_type, nodata, ids, (columns, rows) in cases:
            with self.subTest(case=name):
                self.remove_outputs()
                basins = write_raster(self.path("bacini.tif"), cells, data_type, nodata)
                layers = [land_use, permeability, basins]
                _, report, _ = self.assert_same_as_program(
                    layers, [1, 1, 70, 2, 1, 80], "Byte", 255,
                    on_grid=[window(path, 0, 0, columns, rows) for path in layers])
                self.assertEqual([int(row[0]) for row in report[1:]], ids)
        # Beyond it, an ID that no integer column of the basin table holds.
        basins = write_raster(self.path("bacini.tif"), [[2**63 + 5, 7, 2**64 - 1, 2**63 + 5],
                                                        [0, 0, 0, 0]], gdal.GDT_UInt64, None)
        self.assertEqual(self.refused([land_use, permeability, basins], TABLE=[1, 1, 70, 2, 1, 80]),
                         "Basins (bacini) holds basin IDs above 9223372036854775807, the largest "
                         "that the basin table's integer column holds: 9223372036854775813, "
                         "18446744073709551615. Renumber the basins.")

    def test_table_checked_against_the_data(self):
        land_use = write_raster(self.path("uso.tif"), [[111, 512, 512, 999], [111, 211, 211, 999]],
                                gdal.GDT_Int16, -9999)
        permeability = write_raster(self.path("perm.tif"), [[1, 1, 2, 2], [2, 2, 1, 1]],
                                    gdal.GDT_Byte, 0)
        # Code 999 lies outside every basin: it stops nothing.
        basins = write_raster(self.path("bacini.tif"), [[1, 1, 1, 0], [1, 2, 2, 0]],
                              gdal.GDT_Byte, 0)
        rasters = [land_use, permeability, basins]
        table = [111, 1, 70, 111, 2, 80, 211, 1, 60, 211, 2, 75]
        self.assertEqual(self.refused(rasters, TABLE=[111, 1, 850] + table[3:]),
                         "The CN table cannot be used: CN values outside 0 to 100 (land-use "
                         "code, permeability code, CN): (111, 1, 850).")
        self.assertEqual(self.refused(rasters, TABLE=table),
                         "Land use (uso) code 512: 2 cells in basins, not in the CN table\n"
                         "Give the CN table these codes, or set \"Leave cells with codes not in "
                         "the table empty\" (LEAVE_MISSING_CODES_EMPTY) to leave their cells "
                         "empty.")
        self.assertFalse(os.path.exists(self.path("cn.tif")))
        # The run's grid: the 3 x 2 cells that hold a basin ID.
        cells, report, feedback = self.assert_same_as_program(
            rasters, table, "Byte", 255, LEAVE_MISSING_CODES_EMPTY=True,
            on_grid=[window(path, 0, 0, 3, 2) for path in rasters])
        self.assertEqual(feedback.warnings[0],
                         "Land use (uso) code 512: 2 cells in basins, not in the CN table")
        self.assertEqual(cells.tolist()[0][1:3], [255, 255])

    def test_stop_before_any_export_when_no_cell_gets_a_cn(self):
        # An earlier CN raster stays as it was: nothing is exported or replaced.
        write_raster(self.path("cn.tif"), [[7]], gdal.GDT_Byte, None)
        with open(self.path("cn.tif"), "rb") as earlier:
            before = earlier.read()
        codes = [[11, 11, 21, 21], [11, 11, 21, 21]]
        soils = [[1, 1, 2, 2], [1, 1, 2, 2]]
        table = [11, 1, 70, 11, 2, 75, 21, 1, 80, 21, 2, 85]
        empty = "\"Leave cells with codes not in the table empty\" (LEAVE_MISSING_CODES_EMPTY)"
        tiny_basin = QgsVectorLayer("Polygon?crs=EPSG:32632&field=id:integer", "piccolo",
                                    "memory")
        add_rectangles(tiny_basin, [(1, 1, 2, 41, 42)])  # on no cell's centre
        cases = [
            # (land use, permeability, basins, extra parameters, the stop)
            ([[-9999] * 4] * 2, soils, None, {},
             "Land use (uso) is no-data in all the 8 cells of the basins: no cell would get a "
             "CN."),
            (codes, [[0] * 4] * 2, None, {},
             "Permeability class (perm) is no-data in all the 8 cells of the basins: no cell "
             "would get a CN."),
            ([[31] * 4] * 2, soils, None, {"LEAVE_MISSING_CODES_EMPTY": True},
             "None of the codes of Land use (uso) in the basins is in the CN table, and " +
             empty + " leaves all their cells empty: no cell would get a CN."),
            ([[11, 21, -9999, -9999]] * 2, [[0, 0, 1, 2]] * 2, None, {},
             "The codes of Land use (uso) and of Permeability class (perm) that the CN table "
             "holds never lie in the same cell of a basin: no cell would get a CN."),
            (codes, soils, tiny_basin, {"BASIN_FIELD": "id", "CELL_SIZE": 10},
             "No cell of the run's grid lies in a basin of Basins (piccolo): no cell would get "
             "a CN."),
            (codes, soils, [[0] * 4] * 2, {},
             "Basins (bacini) holds no basin: none of its cells has a basin ID (a positive "
             "value that is not no-data), so no cell would get a CN."),
        ]
        for land_use, permeability, basins, extra, stop in cases:
            with self.subTest(stop=stop[:40]):
                layers = [write_raster(self.path(name), cells, gdal.GDT_Int16, nodata,
                                       POLYGON_GRID)
                          for name, cells, nodata in (("uso.tif", land_use, -9999),
                                                      ("perm.tif", permeability, 0))]
                if basins is None or isinstance(basins, list):
                    basins = write_raster(self.path("bacini.tif"), basins or [[1] * 4] * 2,
                                          gdal.GDT_Byte, 0, POLYGON_GRID)
                self.assertEqual(self.refused(layers + [basins], TABLE=table, **extra), stop)
                with open(self.path("cn.tif"), "rb") as kept:
                    self.assertEqual(kept.read(), before)
                self.assertFalse(os.path.exists(self.path("run.log")))

    def test_messages_that_say_what_to_do(self):
        rasters = self.sample_rasters()
        empty = QgsVectorLayer("Polygon?crs=EPSG:32632&field=code:integer", "vuoto", "memory")
        soils = QgsVectorLayer("Polygon?crs=EPSG:32632&field=hsg:string", "suoli", "memory")
        add_rectangles(soils, [("a/d", 0, 60, 0, 50)])
        land_use = write_raster(self.path("uso10.tif"), [[1] * 6] * 5, gdal.GDT_Byte, 0,
                                POLYGON_GRID)
        with open(self.path("comma.csv"), "w") as table_file:
            table_file.write("uso,perm,cn\n1,1,70\n1,2,72,5\n")
        cases = [
            ([empty, rasters[1], rasters[2]], {"LAND_USE_FIELD": "code", "TABLE": SAMPLE_TABLE},
             "Land use (vuoto) has no features."),
            (rasters, {"TABLE_FILE": self.path("comma.csv")},
             "The CN table file has 4 fields at line 3: its header row has 3. A CN with a "
             "decimal comma (72,5) needs the fields separated by ';', as a spreadsheet set to "
             "Italian saves them; with ',' write 72.5."),
            ([land_use, soils, land_use], {"PERMEABILITY_FIELD": "hsg", "TABLE": [1, "A/D", 70]},
             "Permeability class (suoli) code a/d: 30 cells in basins, not in the CN table "
             "(the table has 'A/D': codes match exactly, letter case and spaces included)"),
        ]
        for layers, parameters, message in cases:
            with self.subTest(message=message[:30]):
                self.assertTrue(self.refused(layers, **parameters).startswith(message))

    def test_outputs_formats_and_csv(self):
        rasters = self.sample_rasters()
        message = self.refused(rasters, TABLE=SAMPLE_TABLE, OUTPUT=self.path("cn.vrt"))
        self.assertTrue(message.startswith("The CN raster cannot be written as VRT: "), message)
        self.assertIn("Formats that work: tif, ", message)
        extensions = QgsApplication.processingRegistry().providerById(
            "vornel").supportedOutputRasterLayerExtensions()
        self.assertEqual(extensions[0], "tif")
        self.assertNotIn("vrt", extensions)
        self.assertNotIn("jpg", extensions)
        self.run_provider(rasters, TABLE=SAMPLE_TABLE, BASIN_TABLE=self.path("basins.csv"))
        # Integers unquoted, as the reals are.
        with open(self.path("basins.csv")) as written:
            self.assertEqual(written.read().splitlines()[1], "1,8,7,1,0,5000,72.14")
        table = QgsVectorLayer(self.path("basins.csv"), "basins", "ogr")
        self.assertEqual([f.typeName() for f in table.fields()],
                         ["Integer64"] * 5 + ["Real"] * 2)
        self.assertEqual([f.attributes()[0] for f in table.getFeatures()], [1, 2, 3])
        del table  # a layer left for QGIS's exit crashes it
        # A table at the .dbf of a shapefile of the user's replaces that file alone.
        other = gdal.VectorTranslate(self.path("altro.shp"), write_polygons(
            self.path("altro.gpkg"), "P", ogr.OFTInteger, [(1, 0, 10, 0, 10)]),
            format="ESRI Shapefile")
        other = None

        def shapes():
            found = {}
            for name in ("altro.shp", "altro.shx", "altro.prj"):
                if os.path.exists(self.path(name)):
                    with open(self.path(name), "rb") as shape:
                        found[name] = shape.read()
            return found

        kept = shapes()
        self.run_provider(rasters, TABLE=SAMPLE_TABLE, BASIN_TABLE=self.path("altro.dbf"))
        self.assertEqual(shapes(), kept)

    def test_every_offered_format_round_trips(self):
        # Byte cells in UTM; Int16 cells, from 255 land-use codes, in Monte Mario (EPSG:3003).
        extensions = QgsApplication.processingRegistry().providerById(
            "vornel").supportedOutputRasterLayerExtensions()
        self.assertEqual(extensions[0], "tif")
        many_codes = [[code * 50 + k for k in range(1, 6)] for code in range(4)]
        many_table = []
        for code in range(1, 256):
            many_table += [code, 1, code % 101, code, 2, (code + 7) % 101]
        cases = [("Byte", 255, self.sample_rasters(), SAMPLE_TABLE),
                 ("Int16", -9999, [write_raster(self.path(name), cells, gdal.GDT_Int16, -9999,
                                                MONTE_MARIO, 3003)
                                   for name, cells in (("uso-3003.tif", many_codes),
                                                       ("perm-3003.tif", SAMPLE_PERMEABILITY),
                                                       ("bacini-3003.tif", SAMPLE_BASINS))],
                  many_table)]
        for data_type, nodata, rasters, table in cases:
            self.remove_outputs()
            cells, _, _ = self.assert_same_as_program(rasters, table, data_type, nodata)
            expected = gdal.Open(self.path("cn.tif"))
            for extension in extensions:
                with self.subTest(data_type=data_type, extension=extension):
                    folder = tempfile.mkdtemp(dir=self.folder, prefix=extension)
                    output = os.path.join(folder, "cn." + extension)
                    self.run_provider(rasters, TABLE=table, OUTPUT=output)
                    written = gdal.Open(output)
                    band = written.GetRasterBand(1)
                    numpy.testing.assert_array_equal(band.ReadAsArray(), cells)
                    self.assertEqual(band.GetNoDataValue(), nodata)
                    self.assertEqual(written.GetGeoTransform(), expected.GetGeoTransform())
                    self.assertTrue(written.GetSpatialRef().IsSame(expected.GetSpatialRef()))
                    del band, written
        # A VRT would point at the removed run folder; PCRaster's .map makes every cell 1.
        for name, driver in (("cn.vrt", "VRT"), ("cn.map", "PCRaster")):
            with self.subTest(refused=name):
                self.remove_outputs()
                message = self.refused(self.sample_rasters(), TABLE=SAMPLE_TABLE,
                                       OUTPUT=self.path(name))
                self.assertEqual(message, "The CN raster cannot be written as {}: that format "
                                 "does not keep its cells, georeferencing and no-data value in "
                                 "files of its own. Formats that work: {}.".format(
                                     driver, ", ".join(extensions)))
                self.assertFalse(os.path.exists(self.path("run.log")))
                self.assertFalse(os.path.exists(self.path(name)))

    def test_refusals_before_anything_runs(self):
        rasters = self.sample_rasters()
        other_crs = write_raster(self.path("perm33.tif"), SAMPLE_PERMEABILITY, gdal.GDT_Int16,
                                 -9999, epsg=32633)
        no_crs = write_raster(self.path("perm-none.tif"), SAMPLE_PERMEABILITY, gdal.GDT_Int16,
                              -9999, epsg=None)
        rotated = write_raster(self.path("rotated.tif"), SAMPLE_LAND_USE, gdal.GDT_Int16, -9999,
                               (612345.0, 25.0, 1.0, 4650220.0, 1.0, -25.0))
        # The sample's numbers on Mars, and in Monte Mario far beyond the Earth.
        on_mars = write_raster(self.path("mars.tif"), SAMPLE_BASINS, gdal.GDT_Int16, -9999,
                               epsg="IAU_2015:49910")
        beyond = write_raster(self.path("beyond.tif"), SAMPLE_BASINS, gdal.GDT_Int16, -9999,
                              (1e30, 25.0, 0.0, 1e30, 0.0, -25.0), 3003)
        polygons = QgsVectorLayer("Polygon?crs=EPSG:32632&field=code:integer", "corine",
                                  "memory")
        add_rectangles(polygons, [(1, 0, 60, 0, 50)])
        cases = [
            ([rasters[0], rasters[1], on_mars], {"TABLE": SAMPLE_TABLE},
             "Basins (mars): QGIS has no transformation from its CRS (IAU_2015:49910) to the "
             "run's CRS (EPSG:32632)."),
            ([rasters[0], beyond, rasters[2]], {"TABLE": SAMPLE_TABLE},
             "Permeability class (beyond): its extent cannot be reprojected from EPSG:3003 to "
             "the run's CRS (EPSG:32632): "),

            # The same numbers in UTM zone 33: another place, far from the land use.
            ([rasters[0], other_crs, rasters[2]], {"TABLE": SAMPLE_TABLE},
             "Permeability class (perm33) does not overlap the run's grid: the grid covers "
             "612345.000000,4650120.000000 : 612470.000000,4650220.000000, the layer "),
            ([rasters[0], no_crs, rasters[2]], {"TABLE": SAMPLE_TABLE},
             "Permeability class (perm-none) has no CRS while another layer has one: give it its "
             "CRS."),
            ([rotated, rasters[1], rasters[2]], {"TABLE": SAMPLE_TABLE},
             "Land use (rotated) is a polygon layer or a raster that is rotated, south up or of "
             "cells that are not square: give the run's grid a cell size (CELL_SIZE)."),
            ([polygons, rasters[1], rasters[2]], {"TABLE": SAMPLE_TABLE, "LAND_USE_FIELD": "code"},
             "Land use (corine) is a polygon layer or a raster that is rotated"),
            ([polygons, rasters[1], rasters[2]], {"TABLE": SAMPLE_TABLE},
             "Land use (corine) is a polygon layer: give its code field."),
            ([rasters[0], rasters[1], polygons], {"TABLE": SAMPLE_TABLE, "BASIN_FIELD": "ID_BAC"},
             "Basins (corine) has no field 'ID_BAC'; its fields are: code."),
            (rasters, {"TABLE": SAMPLE_TABLE[:-3]},
             "missing pairs (land-use code, permeability code): (3, 2)."),
            (rasters, {}, "Give the CN table, as a matrix or as a CSV file."),
            (rasters, {"TABLE": SAMPLE_TABLE, "TABLE_FILE": self.path("uso.tif")}, "not both"),
        ]
        for layers, parameters, message in cases:
            with self.subTest(message=message):
                self.assertIn(message, self.refused(layers, **parameters))
        # Three layers that all lack a CRS are accepted.
        bare = self.sample_rasters(epsg=None)
        self.run_provider(bare, TABLE=SAMPLE_TABLE)
        self.assertEqual(self.refused(bare, TABLE=SAMPLE_TABLE, TARGET_CRS="EPSG:3003"),
                         "The run's grid is given a CRS (EPSG:3003), and no layer has one: give "
                         "the layers their CRS.")
        self.assertIsNone(gdal.Open(self.path("cn.tif")).GetSpatialRef())

    def test_a_failed_run_holds_no_dataset_open(self):
        # QGIS 3.22 never releases an exception that leaves processAlgorithm: one that carried
        # the run's frames kept its layers' GDAL datasets open for the rest of the session (on
        # Windows, files that cannot then be replaced or removed).
        rasters = self.sample_rasters()
        for parameters in ({"TABLE": [1, 1, 70]}, {"TABLE": SAMPLE_TABLE, "STORM_DEPTH": -1},
                           {"TABLE": SAMPLE_TABLE, "OUTPUT": rasters[0]}):
            with self.subTest(parameters=parameters):
                self.refused(rasters, **parameters)
                gc.collect()
                self.assertEqual([item.GetDescription() for item in gc.get_objects()
                                  if isinstance(item, gdal.Dataset)
                                  and item.GetDescription().startswith(self.folder)], [])

    def test_program_stop_keeps_its_log_and_says_what_it_means(self):
        # A program that is refused anything: it stops at the header of the basin grid.
        stop = "ERRORE 8 - le intestazioni dei file uso.asc e bacini.asc non coincidono alla " \
               "voce ncols"
        failing = self.path("failing-vornel")
        with open(failing, "w") as script:
            script.write(STAND_IN + "read a; read b\nprintf 'file dati:\\r\\n{0}\\r\\n' > "
                         "vornel.log\nprintf '{0}\\r\\n'\nexit 1\n".format(stop))
        os.chmod(failing, stat.S_IRWXU)
        set_program(failing)
        grid = "5 \u00d7 4 cells of 25.0 m at (612345.0, 4650120.0)"
        for log in (self.path("run.log"), "TEMPORARY_OUTPUT"):
            with self.subTest(log=log):
                message = self.refused(self.sample_rasters(), TABLE=SAMPLE_TABLE, LOG=log)
                lines = message.split("\n")
                self.assertEqual(lines[:2], [
                    "VORNEL ended with status 1: " + stop,
                    "The grids of Land use (uso) and Basins (bacini) do not lie over the same "
                    "cells (they differ at ncols): Land use (uso): {0}; Basins (bacini): {0}."
                    .format(grid)])
                self.assertTrue(lines[2].startswith("The run log is "), lines[2])
                with open(lines[2][len("The run log is "):], "rb") as kept:
                    self.assertEqual(kept.read(), b"file dati:\r\n" + stop.encode() + b"\r\n")
        # Without LOG, the message quotes the end of the program's run log.
        message = self.refused(self.sample_rasters(), TABLE=SAMPLE_TABLE, LOG=None)
        self.assertEqual(message.split("\n")[2:], ["The program's run log ends with:",
                                                   "> file dati:", "> " + stop])

    def test_outputs_checked_before_anything_runs(self):
        rasters = self.sample_rasters()
        under_a_file = os.path.join(rasters[0], "cn")
        with open(self.path("table.csv"), "w") as table_file:
            table_file.write("uso,perm,cn\n" + "".join(
                "{},{},{}\n".format(*SAMPLE_TABLE[k:k + 3]) for k in range(0, 18, 3)))
        os.mkdir(self.path("a folder.csv"))
        # Soils as a shapefile: a table written at its .dbf would have removed its .shp and .shx.
        soils = self.path("suoli.shp")
        gdal.VectorTranslate(soils, write_polygons(self.path("suoli.gpkg"), "P", ogr.OFTInteger, [
            (1, 45, 170, 20, 120)]), format="ESRI Shapefile")
        os.remove(self.path("suoli.gpkg"))
        cases = [
            ({"OUTPUT": under_a_file + ".tif"},
             "The folder of CN raster does not exist: " + rasters[0]),
            ({"LOG": self.path("missing/run.log")},
             "The folder of Run log does not exist: " + self.path("missing")),
            ({"BASIN_TABLE": self.path("a folder.csv")},
             "Basin table names a folder, not a file: " + self.path("a folder.csv")),
            ({"OUTPUT": rasters[0]},
             "CN raster would replace the file of Land use (uso): " + rasters[0]),
            ({"LOG": self.path("table.csv"), "TABLE_FILE": self.path("table.csv")},
             "Run log would replace the file of CN table as a CSV file: " +
             self.path("table.csv")),
            ({"BASIN_TABLE": self.path("run.log")},
             "Run log and Basin table name the same file: " + self.path("run.log")),
            ({"PERMEABILITY": soils, "PERMEABILITY_FIELD": "P",
              "BASIN_TABLE": self.path("suoli.dbf")},
             "Basin table would replace the file of Permeability class (suoli): " +
             self.path("suoli.dbf")),
            ({"LOG": "/sys/run.log"}, "Run log cannot be written in /sys: " +
             os.strerror(errno.EACCES)),
        ]
        for outputs, message in cases:
            with self.subTest(message=message):
                parameters = dict({"TABLE": SAMPLE_TABLE}, **outputs)
                if "TABLE_FILE" in parameters:
                    del parameters["TABLE"]
                self.assertEqual(self.refused(rasters, **parameters), message)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["a folder.csv", "bacini.tif", "perm.tif", "runs", "suoli.dbf",
                          "suoli.prj", "suoli.shp", "suoli.shx", "table.csv", "uso.tif"])

    def test_failure_after_the_run_keeps_the_log(self):
        # A stand-in whose vornel.csv is not the program's; a log that a full disk refuses.
        bad_report = self.path("bad-report-vornel")
        with open(bad_report, "w") as script:
            script.write(STAND_IN + "read a; read b\nprintf 'log\\r\\n' > vornel.log\n"
                         "printf 'x\\r\\n' > vornel.csv\necho uso.asc\nexit 0\n")
        os.chmod(bad_report, stat.S_IRWXU)
        cases = [
            (bad_report, {}, "The program's vornel.csv does not start with its header row.",
             b"log\r\n"),
            (PROGRAM, {"LOG": "/dev/full"}, None, None),
        ]
        for program, outputs, first_line, log in cases:
            with self.subTest(program=program, outputs=outputs):
                self.remove_outputs()
                set_program(program)
                lines = self.refused(self.sample_rasters(), TABLE=SAMPLE_TABLE,
                                     **outputs).split("\n")
                if log is None:
                    self.assertEqual(lines, ["The run log cannot be copied to /dev/full: " +
                                             os.strerror(errno.ENOSPC)])
                    self.assertFalse(os.path.exists(self.path("cn.tif")))
                    continue
                self.assertTrue(lines[0].startswith(first_line), lines)
                self.assertEqual(lines[-1], "The run log is " + self.path("run.log"))
                with open(self.path("run.log"), "rb") as kept:
                    self.assertIn(log, kept.read())

    def test_existing_output_kept_until_the_run_succeeds(self):
        # A run that fails after its CN raster was written (the program's vornel.csv spoilt
        # after its run), or is cancelled once the program has run (at its stage's end), leaves
        # a raster that was at the output path as it was, side files too; a run that succeeds
        # replaces it. None leaves a temporary beside it.
        spoiling = self.path("spoiling-vornel")
        with open(spoiling, "w") as script:
            script.write(STAND_IN + "'{}'\nstatus=$?\nprintf 'x\\r\\n' > vornel.csv\n"
                         "exit $status\n".format(PROGRAM))
        os.chmod(spoiling, stat.S_IRWXU)
        rasters = self.sample_rasters()
        self.run_provider(rasters, TABLE=SAMPLE_TABLE)
        expected = gdal.Open(self.path("cn.tif")).ReadAsArray()
        earlier = write_raster(self.path("earlier.tif"), [[7, 8], [9, 10]], gdal.GDT_Int16, -1)
        cases = [
            (extension, driver, program, cancel_at, message)
            # SAGA's grid has a header and a .prj beside it.
            for extension, driver in (("tif", "GTiff"), ("sdat", "SAGA"))
            for program, cancel_at, message in (
                (spoiling, None, "vornel.csv does not start with its header row"),
                (PROGRAM, program_stage_end(), "^Cancelled.$"),
                (PROGRAM, None, None))]
        for extension, driver, program, cancel_at, message in cases:
            with self.subTest(extension=extension, program=program, cancel_at=cancel_at):
                folder = tempfile.mkdtemp(dir=self.folder, prefix="existing")
                output = os.path.join(folder, "cn." + extension)
                gdal.Translate(output, earlier, format=driver)
                with open(os.path.join(folder, "cn.csv"), "w") as beside:
                    beside.write("a file of the user's\n")
                before = folder_bytes(folder)
                set_program(program)
                feedback = Feedback(cancel_at)
                if message is None:
                    self.run_provider(rasters, feedback, TABLE=SAMPLE_TABLE, OUTPUT=output)
                    self.assertEqual(sorted(os.listdir(folder)), sorted(before))
                    numpy.testing.assert_array_equal(gdal.Open(output).ReadAsArray(), expected)
                    continue
                with self.assertRaisesRegex(QgsProcessingException, message):
                    self.run_provider(rasters, feedback, TABLE=SAMPLE_TABLE, OUTPUT=output)
                self.assertTrue(any("elaborazione terminata" in line
                                    for line in feedback.console))
                self.assertEqual(folder_bytes(folder), before)
                self.assertEqual(os.listdir(self.run_folders), [])

    def test_outputs_all_or_nothing(self):
        # The basin table's folder turns into a file once the program has run: its table
        # cannot be written, and the CN raster that was there stays as it was, with nothing
        # beside it.
        rasters = self.sample_rasters()
        raster_folder, table_folder = self.path("raster"), self.path("table")
        os.mkdir(raster_folder)
        os.mkdir(table_folder)
        output = os.path.join(raster_folder, "cn.tif")
        write_raster(output, [[7, 8], [9, 10]], gdal.GDT_Int16, -1)
        before = folder_bytes(raster_folder)
        spoiling = self.path("spoiling-vornel")
        with open(spoiling, "w") as script:
            script.write(STAND_IN + "'{}'\nstatus=$?\nrm -r '{}'\necho > '{}'\nexit $status\n"
                         .format(PROGRAM, table_folder, table_folder))
        os.chmod(spoiling, stat.S_IRWXU)
        set_program(spoiling)
        with self.assertRaises(QgsProcessingException):
            self.run_provider(rasters, TABLE=SAMPLE_TABLE, OUTPUT=output,
                              BASIN_TABLE=os.path.join(table_folder, "basins.csv"))
        self.assertEqual(folder_bytes(raster_folder), before)
        self.assertEqual(os.listdir(self.run_folders), [])
        # A table format that cannot take the table (Geoconcept's .txt needs a CRS): the message
        # names the table's own file, not the hidden name it was being written under.
        set_program(PROGRAM)
        table = os.path.join(raster_folder, "basins.txt")
        with self.assertRaisesRegex(QgsProcessingException, "^Could not create layer {}: ".format(
                re.escape(table))):
            self.run_provider(rasters, TABLE=SAMPLE_TABLE, OUTPUT=output, BASIN_TABLE=table)
        self.assertEqual(folder_bytes(raster_folder), before)

    def test_leftovers_of_a_killed_run_removed(self):
        # A run folder whose process is gone, with the hidden CN raster it was writing beside
        # the output, and one of a run still going (this process).
        from vornel_processing import leftovers
        sleeper = subprocess.Popen(["sleep", "60"])
        dead_start = leftovers.process_start(sleeper.pid)
        sleeper.kill()
        sleeper.wait()
        hidden = self.path(".cn.vornel-0123456789abcdef.tif")
        for name in (hidden, hidden[:-4] + ".tif.aux.xml"):
            with open(name, "w") as partial:
                partial.write("partial")
        folders = {}
        for name, owner in (("vornel-dead", (sleeper.pid, dead_start)),
                            ("vornel-alive", (os.getpid(), leftovers.process_start(os.getpid())))):
            folders[name] = os.path.join(self.run_folders, name)
            os.mkdir(folders[name])
            with open(os.path.join(folders[name], leftovers.MARKER), "w") as marker:
                marker.write("{} {}\n{}\n".format(owner[0], owner[1], hidden))
        self.run_provider(self.sample_rasters(), TABLE=SAMPLE_TABLE)
        self.assertEqual(os.listdir(self.run_folders), ["vornel-alive"])
        self.assertFalse([name for name in os.listdir(self.folder) if "vornel-" in name])
        shutil.rmtree(folders["vornel-alive"])

    def test_program_setting_missing_or_too_old(self):
        rasters = self.sample_rasters()
        set_program("")
        path = os.environ["PATH"]
        os.environ["PATH"] = self.folder
        try:
            self.assertIn("Processing options, Providers, VORNEL",
                          self.refused(rasters, TABLE=SAMPLE_TABLE))
        finally:
            os.environ["PATH"] = path
        # Programs too old: one that writes no vornel.csv, one that states an older version,
        # one that does not answer --version (a program from before it, which would take
        # --storm as nothing).
        old = self.path("old-vornel")
        for body, refusal in [
                (STAND_IN + "echo vecchio\nexit 0\n", "wrote no vornel.csv: it is too old"),
                ('#!/bin/sh\necho "vornel 2025.9"\n',
                 "{} is version 2025.9, older than this plugin ({})".format(
                     old, program_version.plugin_version())),
                ("#!/bin/sh\nread a; read b; echo 'file dati:'\n",
                 "{} is too old for this plugin: it does not answer --version".format(old))]:
            with self.subTest(refusal=refusal):
                with open(old, "w") as script:
                    script.write(body)
                os.chmod(old, stat.S_IRWXU)
                set_program(old)
                self.assertIn(refusal, self.refused(rasters, TABLE=SAMPLE_TABLE))

    def test_program_from_the_variable_or_the_plugins_own(self):
        rasters = self.sample_rasters()
        plugin = os.path.join(self.folder, "plugin")
        bundled = os.path.join(plugin, "bin", "linux-x86_64", "vornel")
        os.makedirs(os.path.dirname(bundled))
        shutil.copyfile(PROGRAM, bundled)  # without its mode, as Install from ZIP writes it
        os.chmod(bundled, 0o644)
        old = self.path("old-vornel")
        with open(old, "w") as script:
            script.write(STAND_IN + "exit 0\n")
        for variable, setting, line in [
                (PROGRAM, old, "{} (from the environment variable VORNEL_PROGRAM)".format(PROGRAM)),
                ("", "", "{} (from the plugin's bin/linux-x86_64)".format(bundled))]:
            with self.subTest(variable=variable), \
                    mock.patch.dict(os.environ, {"VORNEL_PROGRAM": variable,
                                                 "PATH": self.run_folders}), \
                    mock.patch.object(provider, "PLUGIN_FOLDER", plugin):
                set_program(setting)
                feedback = Feedback()
                self.run_provider(rasters, feedback, TABLE=SAMPLE_TABLE)
                self.assertIn("Running " + line, feedback.info)
                self.assertTrue(any("elaborazione terminata" in text for text in feedback.console))
        self.assertTrue(os.access(bundled, os.X_OK))
        with mock.patch.dict(os.environ, {"VORNEL_PROGRAM": old + ".missing"}):
            self.assertIn("set in the environment variable VORNEL_PROGRAM is not a file: " + old,
                          self.refused(rasters, TABLE=SAMPLE_TABLE))

    def test_cancel_at_the_first_progress_call(self):
        rasters = self.sample_rasters()
        with self.assertRaises(QgsProcessingException):
            self.run_provider(rasters, Feedback(cancel_at=0), TABLE=SAMPLE_TABLE)
        self.assertEqual(os.listdir(self.run_folders), [])
        self.assertEqual(child_processes(), [])
        self.assertFalse(os.path.exists(self.path("basins.gpkg")))

    def test_cancel_while_polygons_are_copied_or_burnt(self):
        corine = QgsVectorLayer("Polygon?crs=EPSG:32632&field=code:integer", "corine", "memory")
        add_rectangles(corine, [(1, 0, 60, 0, 50), (2, 0, 30, 0, 50)])
        land_use = write_raster(self.path("uso.tif"), [[1] * 6] * 5, gdal.GDT_Byte, 0,
                                POLYGON_GRID)
        stored = write_polygons(self.path("corine.gpkg"), "code", ogr.OFTInteger,
                                [(1, 0, 60, 0, 50), (2, 0, 30, 0, 50)])
        # The copy into the run folder's GeoPackage, then GDAL's rasterizer; GDAL's burn of a
        # file.
        for layer, module in ((corine, "polygon_layers"), (corine, "run_grid"),
                              (stored, "gdal_polygons")):
            with self.subTest(module=module):
                feedback = CancelIn(module)
                with self.assertRaisesRegex(QgsProcessingException, "^Cancelled.$"):
                    self.run_provider([layer, land_use, land_use], feedback,
                                      LAND_USE_FIELD="code", CELL_SIZE=10,
                                      TABLE=[1, 1, 70, 2, 1, 80])
                self.assertTrue(feedback.isCanceled())
                self.assertFalse(any("burnt by cell centre" in line for line in feedback.info))
                self.assertEqual(os.listdir(self.run_folders), [])
                for name in ("cn.tif", "basins.gpkg", "run.log"):
                    self.assertFalse(os.path.exists(self.path(name)), name)

    def test_cancel_while_a_layer_is_warped(self):
        # The 20 m soil layer is warped onto the 10 m grid: GDAL's warper stops at its first
        # chunk.
        land_use = write_raster(self.path("uso.tif"), LAND_USE_10M, gdal.GDT_Int16, -9999, UTM10)
        soils = write_raster(self.path("perm20.tif"), [[1, 2, 1], [2, 1, 2], [1, 1, 2]],
                             gdal.GDT_Byte, 0, (612340.0, 20.0, 0.0, 4650200.0, 0.0, -20.0))
        feedback = CancelIn("run_grid")
        with self.assertRaisesRegex(QgsProcessingException, "^Cancelled.$"):
            self.run_provider([land_use, soils, land_use], feedback,
                              TABLE=[11, 1, 70, 11, 2, 80, 21, 1, 60, 21, 2, 75])
        self.assertTrue(feedback.isCanceled())
        self.assertFalse(any("warped" in line for line in feedback.info))
        self.assertEqual(os.listdir(self.run_folders), [])
        for name in ("cn.tif", "basins.gpkg", "run.log"):
            self.assertFalse(os.path.exists(self.path(name)), name)

    def test_cancel_in_the_conversion(self):
        # The program has run at the end of its stage: through plain files the conversion's
        # first callback stops the run, through pipes the end of the conversion with it.
        feedback = Feedback(cancel_at=program_stage_end())
        with self.assertRaisesRegex(QgsProcessingException, "Cancelled"):
            self.run_provider(self.sample_rasters(), feedback, TABLE=SAMPLE_TABLE)
        self.assertTrue(any("elaborazione terminata" in line for line in feedback.console))
        self.assertFalse(os.path.exists(self.path("cn.tif")))
        self.assertEqual(os.listdir(self.run_folders), [])

    def test_progress_follows_the_cn_grid(self):
        # A stand-in that writes its CN grid in three steps: the progress moves at each.
        slow = self.path("slow-vornel")
        with open(slow, "w") as script:
            script.write(STAND_IN + "read a; read b\nfor step in 1 2 3; do\n"
                         "  printf '%025d' 0 >> cn.asc; sleep 0.4\ndone\nexit 1\n")
        os.chmod(slow, stat.S_IRWXU)
        set_program(slow)
        feedback = Feedback()
        with self.assertRaises(QgsProcessingException):
            self.run_provider(self.sample_rasters(), feedback, TABLE=SAMPLE_TABLE)
        during = sorted({p for p in feedback.progress if 60 < p < program_stage_end()})
        self.assertGreaterEqual(len(during), 2, feedback.progress)

    def test_progress_moves_through_the_run_to_100(self):
        # The program itself, and a stand-in that runs it with its CN grid in a folder of its
        # own, then writes that grid to cn.asc in five steps: the progress never goes back,
        # moves at each step of the program's stage and ends at 100.
        side = 200
        cells = numpy.indices((side, side)).sum(axis=0)
        rasters = [write_raster(self.path(name), values, gdal.GDT_Int16, -9999)
                   for name, values in (("uso.tif", cells % 3 + 1), ("perm.tif", cells % 2 + 1),
                                        ("bacini.tif", cells % 5 + 1))]
        slow = self.path("slow-vornel")
        with open(slow, "w") as script:
            script.write(STAND_IN + "mkdir whole && sed -i '5s|.*|whole/cn.asc|' vornel.dat\n"
                         "'{}' || exit\nsize=$(wc -c < whole/cn.asc)\nexec 3> cn.asc\n"
                         "for step in 0 1 2 3 4; do\n"
                         "  dd if=whole/cn.asc bs=$((size / 5 + 1)) skip=$step count=1 "
                         "status=none >&3; sleep 0.2\ndone\n".format(PROGRAM))
        os.chmod(slow, stat.S_IRWXU)
        for program, steps in ((PROGRAM, 0), (slow, 4)):
            with self.subTest(program=program):
                set_program(program)
                feedback = Feedback()
                self.run_provider(rasters, feedback, TABLE=SAMPLE_TABLE)
                progress = feedback.progress
                self.assertEqual(progress, sorted(progress))
                self.assertEqual(progress[-1], 100)
                during = {p for p in progress if run_stages.EXPORTS_END < p < program_stage_end()}
                self.assertGreaterEqual(len(during), steps, progress)
                self.assertEqual(os.listdir(self.run_folders), [])

    def test_program_that_leaves_grids_unread(self):
        # Through pipes, each export waits for the program to open its grid: a program that
        # ends first, or holds a grid open without reading it, must never leave one waiting.
        cases = [
            ("read a; read b; echo 'ERRORE 5 - x'; exit 1\n", None, "ERRORE 5 - x"),
            ("read a; read b; head -c 20 uso.asc > /dev/null; echo 'ERRORE 9 - y'; exit 1\n",
             None, "ERRORE 9 - y"),
            ("exec sleep 600 < uso.asc\n", 60, "Cancelled"),
        ]
        for body, cancel_at, message in cases:
            with self.subTest(body=body):
                stand_in = self.path("stand-in")
                with open(stand_in, "w") as script:
                    # Its end on the wall clock (an exec'd program's, as the cancel's, is not).
                    script.write(STAND_IN + "trap \"date +%s.%N > '{}'\" EXIT\n".format(
                        self.path("ended")) + body)
                os.chmod(stand_in, stat.S_IRWXU)
                set_program(stand_in)
                feedback = Feedback(cancel_at)
                with self.assertRaisesRegex(QgsProcessingException, message):
                    self.run_provider(self.sample_rasters(), feedback, TABLE=SAMPLE_TABLE)
                # Measured from the program's end, or from the cancel: a grid left waiting
                # holds the run for as long as the program (600 s) or for ever.
                if cancel_at is None:
                    with open(self.path("ended")) as ended:
                        self.assertLess(time.time() - float(ended.read()), AFTER_PROGRAM_SECONDS)
                else:
                    self.assertLess(time.monotonic() - feedback.cancelled_at, CANCEL_SECONDS)
                self.assertEqual(child_processes(), [])
                self.assertEqual(os.listdir(self.run_folders), [])
                self.assertFalse(os.path.exists(self.path("cn.tif")))

    def test_export_failing_midway_stops_the_run(self):
        # A read that fails at the permeability layer's second block in its export (once the
        # pass that checks the codes has read it whole), the program then reading that grid
        # (through a pipe, it waits on it): the read's error ends the run.
        side = 600
        cells = numpy.indices((side, side)).sum(axis=0)
        rasters = [write_raster(self.path(name), values, gdal.GDT_Int16, -9999)
                   for name, values in (("uso.tif", cells % 3 + 1), ("perm.tif", cells % 2 + 1),
                                        ("bacini.tif", cells % 5 + 1))]
        read_band, stop_for_codes = grid_texts.read_band, run_stages.stop_for_codes
        surveyed = []

        def failing(layer, band_number, top, count, busy, columns=None):
            if surveyed and top > 0 and layer.dataset.GetDescription().endswith("perm.tif"):
                raise errors.StreamError("the disk is gone")
            return read_band(layer, band_number, top, count, busy, columns)

        def stops_then_exports(run, survey):
            stop_for_codes(run, survey)
            surveyed.append(True)

        block_cells, grid_export.BLOCK_CELLS = grid_export.BLOCK_CELLS, 100 * side
        grid_texts.read_band, run_stages.stop_for_codes = failing, stops_then_exports
        try:
            with self.assertRaisesRegex(QgsProcessingException, "the disk is gone"):
                self.run_provider(rasters, TABLE=SAMPLE_TABLE)
        finally:
            grid_texts.read_band, run_stages.stop_for_codes = read_band, stop_for_codes
            grid_export.BLOCK_CELLS = block_cells
        self.assertEqual(child_processes(), [])
        self.assertEqual(os.listdir(self.run_folders), [])
        self.assertFalse(os.path.exists(self.path("cn.tif")))

    def test_cancel_within_a_second_while_the_grids_flow(self):
        # 3000 x 3000 cells: the program is still reading and writing when, at the first progress
        # of its run (above 60 %), the cancel comes. The run stops in the program's stage (a run
        # that went on would report its end, 80 %), within a second of the cancel.
        side = 3000
        cells = numpy.indices((side, side)).sum(axis=0)
        rasters = [write_raster(self.path(name), values, gdal.GDT_Int16, -9999)
                   for name, values in (("uso.tif", cells % 3 + 1), ("perm.tif", cells % 2 + 1),
                                        ("bacini.tif", cells % 5 + 1))]
        feedback = Feedback(cancel_at=61)
        with self.assertRaisesRegex(QgsProcessingException, "Cancelled"):
            self.run_provider(rasters, feedback, TABLE=SAMPLE_TABLE)
        self.assertLess(time.monotonic() - feedback.cancelled_at, CANCEL_SECONDS)
        # Through plain files the program may read its grids and end before its first progress
        # call: the cancel then comes in the conversion.
        if not grid_stream.PLAIN_FILES:
            self.assertLess(max(feedback.progress), 80, feedback.progress)
        self.assertEqual(child_processes(), [])
        self.assertEqual(os.listdir(self.run_folders), [])
        self.assertFalse(os.path.exists(self.path("cn.tif")))

    def test_cancel_while_the_program_runs(self):
        # A stand-in that waits for ever; the exports end at 60 % of the progress.
        pid_file = self.path("pid")
        slow = self.path("slow-vornel")
        with open(slow, "w") as script:
            script.write(STAND_IN + "echo $$ > '{}'\nexec sleep 600\n".format(pid_file))
        os.chmod(slow, stat.S_IRWXU)
        set_program(slow)
        with self.assertRaisesRegex(QgsProcessingException, "Cancelled"):
            self.run_provider(self.sample_rasters(), Feedback(cancel_at=60), TABLE=SAMPLE_TABLE)
        with open(pid_file) as pid:
            with self.assertRaises(ProcessLookupError):
                os.kill(int(pid.read()), 0)
        self.assertEqual(child_processes(), [])
        self.assertEqual(os.listdir(self.run_folders), [])


if __name__ == "__main__":
    if PROGRAM is None:
        sys.exit("usage: provider_test.py PATH-OF-VORNEL")
    try:
        # Every case twice: through the named pipes (on Linux) and through plain files.
        result = unittest.main(exit=False).result
        if not grid_stream.PLAIN_FILES:
            grid_stream.PLAIN_FILES = True
            print("\nThe same cases through plain files:")
            plain = unittest.main(exit=False).result
            result = plain if result.wasSuccessful() else result
    finally:
        APP.exitQgis()
        shutil.rmtree(SCRATCH, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
