#!/usr/bin/python3
"""The VORNEL provider in a headless QGIS: each case runs vornel:cnraster on GeoTIFFs and
compares its CN raster and basin table with what the program itself writes (cn.asc, vornel.csv)
for ASCII grids that this test makes from the same rasters, and the rasters with GDAL's reading.
Exits with 77 (a skip) where QGIS's Python is missing.
    /usr/bin/python3 tests/qgis/provider_test.py PATH-OF-VORNEL"""

import csv
import math
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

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

try:
    from qgis.core import (QgsApplication,
                           QgsProcessingException, QgsProcessingFeedback, QgsSettings,
                           QgsVectorLayer)
except ImportError as error:
    print("skipped: QGIS's Python is not importable here ({})".format(error))
    shutil.rmtree(SCRATCH)
    sys.exit(77)

import numpy  # noqa: E402
from osgeo import gdal, osr  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "qgis"))
sys.path.append("/usr/share/qgis/python/plugins")

APP = QgsApplication([], False)
APP.initQgis()
from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()
import processing  # noqa: E402
import vornel_processing  # noqa: E402
from vornel_processing import grid_export, grid_stream  # noqa: E402
from vornel_processing.provider import PROGRAM_SETTING_KEY  # noqa: E402

UTM = (612345.0, 25.0, 0.0, 4650220.0, 0.0, -25.0)
SAMPLE_TABLE = [1, 1, 70, 1, 2, 80, 2, 1, 60, 2, 2, 75, 3, 1, 72.5, 3, 2, 90]
SAMPLE_LAND_USE = [[1, 1, 2, 2, 3], [1, 2, 2, 3, 3], [-9999, 2, 3, 3, 3], [1, 1, 2, -9999, 3]]
SAMPLE_PERMEABILITY = [[1, 1, 1, 2, 2], [1, 1, 2, 2, 2], [1, 2, 2, 2, -9999], [2, 2, 1, 1, 1]]
SAMPLE_BASINS = [[1, 1, 2, 2, 2], [1, 1, 2, 2, 3], [1, 1, 2, 3, 3], [1, 1, 3, 3, 3]]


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
        reference = osr.SpatialReference()
        reference.ImportFromEPSG(epsg)
        dataset.SetProjection(reference.ExportToWkt())
    band = dataset.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(array)
    dataset = None
    return path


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


def reference_grids(folder, rasters, table, nbac):
    """The test's own run folder: each raster's cells classed cell by cell (the table's codes
    renumbered in order, a code outside it or a null cell -9999), vornel.dat, and the program
    run there. Returns the folder's cn.asc and vornel.csv."""
    pairs = table_pairs(table)
    land_use_codes = sorted({a for a, _ in pairs})
    permeability_codes = sorted({b for _, b in pairs})

    def classed(path, codes):
        dataset = gdal.Open(path)
        band = dataset.GetRasterBand(1)
        nodata = band.GetNoDataValue()
        out = numpy.full((dataset.RasterYSize, dataset.RasterXSize), -9999, dtype=numpy.int64)
        for (row, column), value in numpy.ndenumerate(band.ReadAsArray()):
            value = float(value)
            if math.isnan(value) or value == nodata:
                continue
            code = math.trunc(value)
            if codes is None:
                out[row, column] = code
            elif code in codes:
                out[row, column] = codes.index(code) + 1
        return dataset, out

    names = ("uso.asc", "perm.asc", "bacini.asc")
    for name, path, codes in zip(names, rasters, (land_use_codes, permeability_codes, None)):
        write_ascii_grid(os.path.join(folder, name), *classed(path, codes))
    with open(os.path.join(folder, "vornel.dat"), "w") as control:
        control.write("\n".join(names + (str(nbac), "cn.asc", str(len(land_use_codes)),
                                         str(len(permeability_codes)))) + "\n")
        for a in land_use_codes:
            control.write(" ".join(repr(pairs[(a, b)]) for b in permeability_codes) + "\n")
    subprocess.run([PROGRAM], cwd=folder, input=b"\n\n", stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(folder, "vornel.csv"), newline="") as report:
        rows = list(csv.reader(report))
    return os.path.join(folder, "cn.asc"), rows


class Feedback(QgsProcessingFeedback):
    """Keeps the console text; cancels at the first progress call at or beyond cancel_at."""

    def __init__(self, cancel_at=None):
        super().__init__()
        self.cancel_at = cancel_at
        self.console = []

    def setProgress(self, progress):
        super().setProgress(progress)
        if self.cancel_at is not None and progress >= self.cancel_at:
            self.cancel()

    def pushConsoleInfo(self, info):
        super().pushConsoleInfo(info)
        self.console.append(info)


def child_processes():
    """The process ids of this process's children (Linux)."""
    children = []
    for task in os.listdir("/proc/self/task"):
        with open("/proc/self/task/{}/children".format(task)) as listed:
            children += listed.read().split()
    return children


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

    def assert_same_as_program(self, rasters, table, nbac, data_type, nodata):
        """The provider's outputs against the program's own on the test's ASCII grids."""
        reference = self.path("reference")
        os.mkdir(reference)
        cn_grid, report = reference_grids(reference, rasters, table, nbac)
        feedback = Feedback()
        self.run_provider(rasters, feedback=feedback, TABLE=table, BASIN_COUNT=nbac)
        self.assertEqual(os.listdir(self.run_folders), [], "the run folder is left")
        self.assertTrue(any("elaborazione terminata" in line for line in feedback.console))

        output, expected = gdal.Open(self.path("cn.tif")), gdal.Open(cn_grid)
        land_use = gdal.Open(rasters[0])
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
        self.assertEqual([f.name() for f in layer.fields()][-7:], report[0])
        self.assertEqual([f.typeName() for f in layer.fields()][-7:],
                         ["Integer64"] * 5 + ["Real"] * 2)
        rows = []
        for feature in layer.getFeatures():
            values = feature.attributes()[-7:]
            rows.append([str(v) for v in values[:5]] + [
                v if v is None or not hasattr(v, "isNull") or not v.isNull() else None
                for v in values[5:]])
        self.assertEqual(len(rows), len(report) - 1)
        for row, line in zip(rows, report[1:]):
            self.assertEqual(row[:5], line[:5])
            self.assertEqual(row[5], float(line[5]))
            self.assertEqual(row[6], float(line[6]) if line[6] else None)
        return cells, report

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
        finally:
            italian.unload()
            set_language("en_US")
            self.plugin.initGui()
        self.assertEqual(algorithm.displayName(), "CN raster and basin means")

    def test_readme_sample_as_geotiffs(self):
        cells, report = self.assert_same_as_program(self.sample_rasters(), SAMPLE_TABLE, 3,
                                                    "Byte", 255)
        self.assertEqual(cells.tolist(), [[70, 70, 60, 75, 90], [70, 60, 75, 90, 90],
                                          [255, 75, 90, 90, 255], [80, 80, 60, 255, 72]])
        self.assertEqual(report[1:], [["1", "8", "7", "1", "0", "5000.000000", "72.14"],
                                      ["2", "6", "6", "0", "0", "3750.000000", "80.00"],
                                      ["3", "6", "4", "1", "1", "3750.000000", "78.12"]])
        with open(self.path("run.log"), "rb") as log:
            self.assertIn(b"classi di permeabilit\xe0: 2 \r\n", log.read())

    def test_mixed_types_and_no_data_values(self):
        nan = float("nan")
        rasters = [
            write_raster(self.path("uso.tif"), [[1, 2, 255, 3], [3, 2, 1, 7]], gdal.GDT_Byte, 255),
            write_raster(self.path("perm.tif"), [[1, 2.7, 2, nan], [1, 1, -0.5, 2]],
                         gdal.GDT_Float32, nan),
            write_raster(self.path("bacini.tif"), [[1, 1, 2, 2], [-2147483648, 2, 4, 4]],
                         gdal.GDT_Int32, -2147483648),
        ]
        table = [1, 1, 70.25, 1, 2, 81.5, 2, 1, 60, 2, 2, 300, 3, 1, 55, 3, 2, 99.5]
        # A block of one row: the exports cross block edges.
        block_cells, grid_export.BLOCK_CELLS = grid_export.BLOCK_CELLS, 4
        try:
            cells, report = self.assert_same_as_program(rasters, table, 5, "Int16", -9999)
        finally:
            grid_export.BLOCK_CELLS = block_cells
        self.assertEqual(cells.tolist(), [[70, 300, -9999, -9999], [-9999, 60, -9999, -9999]])
        self.assertEqual([row[6] for row in report[1:]], ["185.12", "60.00", "", "", ""])

    def test_codes_beyond_32_bits(self):
        rasters = [
            write_raster(self.path("uso.tif"), [[4000000000, 7, 4000000001]], gdal.GDT_UInt32, 0),
            write_raster(self.path("perm.tif"), [[-3000000000, -3000000000, -3000000000]],
                         gdal.GDT_Float64, None),
            write_raster(self.path("bacini.tif"), [[1, 1, 1]], gdal.GDT_Byte, None),
        ]
        table = [4000000000, -3000000000, 80, 7, -3000000000, 60]
        cells, _ = self.assert_same_as_program(rasters, table, 1, "Byte", 255)
        self.assertEqual(cells.tolist(), [[80, 60, 255]])

    def test_sparse_land_use_codes_from_a_csv_file(self):
        corine = [[111, 112, 211, 512, 999], [311, 311, 112, 111, 211]]
        soil = [[1, 2, 3, 4, 1], [4, 3, 2, 1, 1]]
        rasters = [write_raster(self.path("uso.tif"), corine, gdal.GDT_Int16, -9999,
                                (12.5, 1 / 12000, 0.0, 45.25, 0.0, -1 / 12000), 4326),
                   write_raster(self.path("perm.tif"), soil, gdal.GDT_Byte, 0,
                                (12.5, 1 / 12000, 0.0, 45.25, 0.0, -1 / 12000), 4326),
                   write_raster(self.path("bacini.tif"), [[1] * 5, [2] * 5], gdal.GDT_Byte, 0,
                                (12.5, 1 / 12000, 0.0, 45.25, 0.0, -1 / 12000), 4326)]
        table = []
        for code, base in ((111, 89), (112, 81), (211, 67), (311, 36), (512, 98)):
            for soil_code in (1, 2, 3, 4):
                table += [code, soil_code, base - 10 + 3.5 * soil_code]
        self.assert_same_as_program(rasters, table, 2, "Byte", 255)
        matrix_cells = gdal.Open(self.path("cn.tif")).ReadAsArray().tolist()
        with open(self.path("table.csv"), "wb") as table_file:
            table_file.write(b"\xef\xbb\xbf\"uso\";\"permeabilit\xc3\xa0\";\"CN\"\r\n" + b"".join(
                "{};{};{}\r\n".format(table[k], table[k + 1], str(table[k + 2]).replace(".", ","))
                .encode("ascii") for k in range(0, len(table), 3)))
        self.run_provider(rasters, TABLE_FILE=self.path("table.csv"))
        self.assertEqual(gdal.Open(self.path("cn.tif")).ReadAsArray().tolist(), matrix_cells)
        # Halves to even: 82.5, 36.5, 67.5 and 60.5 are written 82, 36, 68 and 60.
        self.assertEqual(matrix_cells, [[82, 78, 68, 102, 255], [40, 36, 78, 82, 60]])

    def test_refusals_before_anything_runs(self):
        rasters = self.sample_rasters()
        other_crs = write_raster(self.path("perm33.tif"), SAMPLE_PERMEABILITY, gdal.GDT_Int16,
                                 -9999, epsg=32633)
        no_crs = write_raster(self.path("perm-none.tif"), SAMPLE_PERMEABILITY, gdal.GDT_Int16,
                              -9999, epsg=None)
        rotated = write_raster(self.path("rotated.tif"), SAMPLE_BASINS, gdal.GDT_Int16, -9999,
                               (612345.0, 25.0, 1.0, 4650220.0, 1.0, -25.0))
        oblong = write_raster(self.path("oblong.tif"), SAMPLE_BASINS, gdal.GDT_Int16, -9999,
                              (612345.0, 25.0, 0.0, 4650220.0, 0.0, -25.001))
        south_up = write_raster(self.path("south-up.tif"), SAMPLE_BASINS, gdal.GDT_Int16, -9999,
                                (612345.0, 25.0, 0.0, 4650120.0, 0.0, 25.0))
        cases = [
            ([rasters[0], other_crs, rasters[2]], {"TABLE": SAMPLE_TABLE},
             "The permeability layer's CRS (EPSG:32633) is not the land-use layer's (EPSG:32632)"),
            ([rasters[0], no_crs, rasters[2]], {"TABLE": SAMPLE_TABLE},
             "The permeability layer has no CRS while another layer has one"),
            ([rasters[0], rasters[1], rotated], {"TABLE": SAMPLE_TABLE}, "is rotated"),
            ([rasters[0], rasters[1], oblong], {"TABLE": SAMPLE_TABLE}, "cells are not square"),
            ([rasters[0], rasters[1], south_up], {"TABLE": SAMPLE_TABLE}, "is not north up"),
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
        self.assertIsNone(gdal.Open(self.path("cn.tif")).GetSpatialRef())

    def test_program_errore_carried_through(self):
        # The basin grid one column wider: the program's own check of the grids' cells.
        rasters = self.sample_rasters()
        rasters[2] = write_raster(self.path("wide.tif"), [row + [1] for row in SAMPLE_BASINS],
                                  gdal.GDT_Int16, -9999)
        message = self.refused(rasters, TABLE=SAMPLE_TABLE)
        self.assertRegex(message, r"^VORNEL ended with status 1: ERRORE 8 .*ncols")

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
        old = self.path("old-vornel")
        with open(old, "w") as script:
            script.write("#!/bin/sh\necho vecchio\nexit 0\n")
        os.chmod(old, stat.S_IRWXU)
        set_program(old)
        self.assertIn("wrote no vornel.csv: it is too old",
                      self.refused(rasters, TABLE=SAMPLE_TABLE))

    def test_cancel_at_the_first_progress_call(self):
        rasters = self.sample_rasters()
        with self.assertRaises(QgsProcessingException):
            self.run_provider(rasters, Feedback(cancel_at=0), TABLE=SAMPLE_TABLE)
        self.assertEqual(os.listdir(self.run_folders), [])
        self.assertEqual(child_processes(), [])
        self.assertFalse(os.path.exists(self.path("basins.gpkg")))

    def test_cancel_in_the_conversion(self):
        # The program has run at 80 %: the conversion's first callback stops it.
        feedback = Feedback(cancel_at=80)
        with self.assertRaisesRegex(QgsProcessingException, "Cancelled"):
            self.run_provider(self.sample_rasters(), feedback, TABLE=SAMPLE_TABLE)
        self.assertTrue(any("elaborazione terminata" in line for line in feedback.console))
        self.assertFalse(os.path.exists(self.path("cn.tif")))
        self.assertEqual(os.listdir(self.run_folders), [])

    def test_cancel_while_the_program_runs(self):
        # A stand-in that waits for ever; the exports end at 60 % of the progress.
        pid_file = self.path("pid")
        slow = self.path("slow-vornel")
        with open(slow, "w") as script:
            script.write("#!/bin/sh\necho $$ > '{}'\nexec sleep 600\n".format(pid_file))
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
