"""The algorithm vornel:cnraster, "CN raster and basin means": its parameters, then the run they
ask for (run_request), in a folder of its own (run_in_folder)."""

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterCrs,
    QgsProcessingParameterEnum,
    QgsProcessingParameterExtent,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFile,
    QgsProcessingParameterFileDestination,
    QgsProcessingParameterMapLayer,
    QgsProcessingParameterMatrix,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterDestination,
    QgsProcessingParameterString,
)

from . import program_run
from .errors import VornelError, message_of
from .i18n import tr
from .run_in_folder import run_request
from .run_request import read_request


class CnRasterAlgorithm(QgsProcessingAlgorithm):
    LAND_USE = "LAND_USE"
    PERMEABILITY = "PERMEABILITY"
    BASINS = "BASINS"
    LAND_USE_FIELD = "LAND_USE_FIELD"
    PERMEABILITY_FIELD = "PERMEABILITY_FIELD"
    BASIN_FIELD = "BASIN_FIELD"
    TABLE = "TABLE"
    TABLE_FILE = "TABLE_FILE"
    LAND_USE_COLUMN = "LAND_USE_COLUMN"
    PERMEABILITY_COLUMN = "PERMEABILITY_COLUMN"
    CN_COLUMN = "CN_COLUMN"
    CELL_SIZE = "CELL_SIZE"
    EXTENT = "EXTENT"
    TARGET_CRS = "TARGET_CRS"
    RESAMPLING = "RESAMPLING"
    LEAVE_MISSING_CODES_EMPTY = "LEAVE_MISSING_CODES_EMPTY"
    OUTPUT = "OUTPUT"
    BASIN_TABLE = "BASIN_TABLE"
    BASIN_POLYGONS = "BASIN_POLYGONS"
    LOG = "LOG"
    STORM_DEPTH = "STORM_DEPTH"
    ARC = "ARC"
    IA_RATIO = "IA_RATIO"
    RUNOFF = "RUNOFF"

    def __init__(self, find_program):
        super().__init__()
        self._find_program = find_program

    def find_program(self):
        """The program to run, as the provider finds it."""
        return self._find_program()

    def createInstance(self):
        return CnRasterAlgorithm(self._find_program)

    def name(self):
        return "cnraster"

    def displayName(self):
        return tr("CN raster and basin means")

    def shortHelpString(self):
        return tr(
            "Runs VORNEL on three layers: land use, permeability class and basins, each a raster "
            "(band 1) or a polygon layer with its code field. The CN table gives a CN from 0 to "
            "100 for every pair of a land-use code and a permeability code, as a matrix or as a "
            "CSV file with a header row (the columns chosen by name, by default the first "
            "three; separated by ',' or ';'; with ';' a decimal comma is accepted). Codes are "
            "integers of up to 18 digits (111.0 is 111) or, for polygon fields, text (A, A/D); "
            "the table must hold every pair of its codes exactly once.\n\n"
            "The run's grid has the land-use raster's cells, or the cell size and CRS given, "
            "over the basins' extent (of their polygons, or of the raster's cells with a basin "
            "ID) or the extent given; it is not clipped to the land use, whose cells beyond it "
            "are null. Every layer on other cells is warped (nearest neighbour or mode) onto it, "
            "or burnt by cell centre, by GDAL from the file where GDAL opens it. A code of a "
            "cell in a basin that the table lacks stops the run, unless such cells are to be "
            "left empty. The basin table has one row per basin ID "
            "present, in ascending order. The outputs are the CN raster, the basin table "
            "(vornel.csv's columns), the basin polygons with those columns (for a polygon basin "
            "layer) and the program's run log.\n\n"
            "With a storm depth, the program also computes each basin's runoff by the SCS "
            "method (the basin table's runoff columns: the lumped runoff of the mean CN and the "
            "distributed runoff of the cells, the CN that gives it and the volume), under the "
            "antecedent runoff condition chosen (Chow et al., 1988) and the initial abstraction "
            "ratio (0.05: each CN converted as Hawkins et al., 2002), and the runoff raster in "
            "mm.\n\n"
            "The program is the one named by the environment variable VORNEL_PROGRAM, or set in "
            "Processing options, Providers, VORNEL, or else the plugin's own, or else vornel on "
            "PATH. It runs in a temporary folder, which is removed afterwards; on Linux the "
            "grids go through named pipes there, elsewhere they need about four ASCII grids' "
            "worth of disk space (a few bytes per cell each).")

    def initAlgorithm(self, config=None):
        layer_types = [QgsProcessing.TypeRaster, QgsProcessing.TypeVectorPolygon]
        for layer, field, label, field_label in (
                (self.LAND_USE, self.LAND_USE_FIELD, tr("Land use"), tr("Land-use code field")),
                (self.PERMEABILITY, self.PERMEABILITY_FIELD, tr("Permeability class"),
                 tr("Permeability code field")),
                (self.BASINS, self.BASIN_FIELD, tr("Basins"), tr("Basin ID field"))):
            self.addParameter(QgsProcessingParameterMapLayer(layer, label, types=layer_types))
            # A field name as text: QGIS 3.22's field list, tied to a parent layer parameter,
            # crashes QGIS when that parent holds a raster (in the dialog's setup and when the
            # user picks one).
            self.addParameter(QgsProcessingParameterString(
                field, field_label + tr(" (polygon layer)"), optional=True))
        self.addParameter(QgsProcessingParameterMatrix(
            self.TABLE, tr("CN table"), numberRows=0, hasFixedNumberRows=False,
            headers=[tr("Land-use code"), tr("Permeability code"), tr("CN")], optional=True))
        self.addParameter(QgsProcessingParameterFile(
            self.TABLE_FILE, tr("CN table as a CSV file"), optional=True,
            fileFilter=tr("CSV files (*.csv *.txt);;All files (*)")))
        for name, label in ((self.LAND_USE_COLUMN, tr("CSV column of the land-use code")),
                            (self.PERMEABILITY_COLUMN, tr("CSV column of the permeability code")),
                            (self.CN_COLUMN, tr("CSV column of the CN"))):
            self.addParameter(QgsProcessingParameterString(
                name, label + tr(" (empty: by position)"), optional=True))
        self.addParameter(QgsProcessingParameterNumber(
            self.CELL_SIZE, tr("Cell size of the run's grid (empty: the land use's)"),
            type=QgsProcessingParameterNumber.Double, minValue=0.0, optional=True))
        self.addParameter(QgsProcessingParameterExtent(
            self.EXTENT, tr("Extent of the run's grid (empty: the basins')"), optional=True))
        self.addParameter(QgsProcessingParameterCrs(
            self.TARGET_CRS, tr("CRS of the run's grid (empty: the land use's)"), optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            self.RESAMPLING, tr("Resampling of rasters on another grid"),
            options=[tr("Nearest neighbour"), tr("Mode (majority)")], defaultValue=0))
        self.addParameter(QgsProcessingParameterBoolean(
            self.LEAVE_MISSING_CODES_EMPTY, tr("Leave cells with codes not in the table empty"),
            defaultValue=False))
        self.addParameter(QgsProcessingParameterRasterDestination(self.OUTPUT, tr("CN raster")))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.BASIN_TABLE, tr("Basin table"), type=QgsProcessing.TypeVector))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.BASIN_POLYGONS, tr("Basin polygons with the basin table's columns"),
            type=QgsProcessing.TypeVectorPolygon, optional=True, createByDefault=False))
        self.addParameter(QgsProcessingParameterFileDestination(
            self.LOG, tr("Run log"), fileFilter=tr("Log files (*.log);;All files (*)"),
            optional=True, createByDefault=False))
        self.addParameter(QgsProcessingParameterNumber(
            self.STORM_DEPTH, tr("Storm depth in mm (empty: no runoff)"),
            type=QgsProcessingParameterNumber.Double, minValue=0.0, optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            self.ARC, tr("Antecedent runoff condition"),
            options=[tr("I (dry)"), tr("II (average, the table's)"), tr("III (wet)")],
            defaultValue=1))
        self.addParameter(QgsProcessingParameterEnum(
            self.IA_RATIO, tr("Initial abstraction ratio Ia/S"),
            options=[tr("0.2 (the table's)"), tr("0.05 (each CN converted)")], defaultValue=0))
        self.addParameter(QgsProcessingParameterRasterDestination(
            self.RUNOFF, tr("Runoff raster (mm)"), optional=True, createByDefault=False))

    def processAlgorithm(self, parameters, context, feedback):
        # Every failure of the run reaches the user here, in its message, raised out of the
        # handler: QGIS 3.22 never releases an exception that leaves processAlgorithm, and one
        # that carried the run's frames would keep its layers' datasets open for the session.
        try:
            request = read_request(self, parameters, context, feedback)
            return run_request(self, parameters, context, feedback, request)
        except program_run.Cancelled:
            message = tr("Cancelled.")
        except QgsProcessingException as error:
            message = str(error)
        except (VornelError, OSError) as error:
            message = message_of(error)
        raise QgsProcessingException(message)
