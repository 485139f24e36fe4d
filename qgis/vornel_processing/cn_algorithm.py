"""The algorithm vornel:cnraster, "CN raster and basin means": its parameters, the table and the
layers they give, and the outputs written from the run's results (run_stages)."""

import os
import shutil
import tempfile

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsFeature,
    QgsFeatureSink,
    QgsGeometry,
    QgsMapLayerType,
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
    QgsRasterFileWriter,
    QgsWkbTypes,
)

from . import cn_table, grid_export, grid_stream, output_formats, program_run, run_folder
from . import polygon_layers, run_grid
from .i18n import tr
from .run_setup import Input, RunOptions, check_layers, choose_grid, wkt_of
from .run_checks import NoCnError
from .run_stages import basin_fields, bounded_gdal_cache, run_stages, warn_of_empty_basins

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

    def __init__(self, find_program):
        super().__init__()
        self._find_program = find_program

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
            "or burnt by cell centre, by GDAL from the file where GDAL opens it. A code of a cell in a basin that the table lacks stops the run, "
            "unless such cells are to be left empty. The basin table has one row per basin ID "
            "present, in ascending order. The outputs are the CN raster, the basin table "
            "(vornel.csv's columns), the basin polygons with those columns (for a polygon basin "
            "layer) and the program's run log.\n\n"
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
            self.LOG, tr("Run log"), fileFilter=tr("Log files (*.log);;All files (*)")))

    def processAlgorithm(self, parameters, context, feedback):
        output = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        driver = QgsRasterFileWriter.driverForExtension(os.path.splitext(output)[1]) or "GTiff"
        refusal = output_formats.refusal(driver)
        if refusal:
            raise QgsProcessingException(refusal)
        table = self._table(parameters, context)
        inputs = [self._input(parameters, context, *role) for role in (
            (self.LAND_USE, self.LAND_USE_FIELD, tr("Land use")),
            (self.PERMEABILITY, self.PERMEABILITY_FIELD, tr("Permeability class")),
            (self.BASINS, self.BASIN_FIELD, tr("Basins")))]
        try:
            program = self._find_program()
        except program_run.ProgramError as error:
            raise QgsProcessingException(str(error))
        try:
            grid, crs = self._run_grid(parameters, context, inputs, feedback)
        except (grid_export.RasterError, run_grid.GridError) as error:
            raise QgsProcessingException(str(error))
        except program_run.Cancelled:
            raise QgsProcessingException(tr("Cancelled."))
        check_layers(inputs, grid, crs, context)
        log_path = self.parameterAsFileOutput(parameters, self.LOG, context)
        want_polygons = bool(parameters.get(self.BASIN_POLYGONS))
        if want_polygons and not inputs[2].is_polygon:
            feedback.pushWarning(tr("The basin polygons are made from a polygon basin layer only: "
                                    "none are written for {}.").format(inputs[2].named()))
            want_polygons = False
        options = RunOptions(
            self.parameterAsEnum(parameters, self.RESAMPLING, context),
            self.parameterAsBool(parameters, self.LEAVE_MISSING_CODES_EMPTY, context),
            {} if want_polygons else None,
            self.parameterDefinition(self.LEAVE_MISSING_CODES_EMPTY).description())

        folder = tempfile.mkdtemp(prefix="vornel-")
        # The CN raster is written beside the output, and takes its place once the whole run
        # has succeeded: a failure or a cancel leaves a raster that was there as it was.
        written = grid_export.temporary_beside(output)
        try:
            with bounded_gdal_cache():
                ids, rows = run_stages(folder, program, table, inputs, grid, crs, options,
                                       (written, output), driver, log_path, context, feedback)
        except program_run.Cancelled:
            raise QgsProcessingException(tr("Cancelled."))
        except (grid_export.RasterError, grid_stream.StreamError, run_grid.GridError,
                program_run.ProgramError, run_folder.ReportError, NoCnError, OSError) as error:
            raise QgsProcessingException(str(error))
        finally:
            grid_export.remove_temporary(written)  # nothing is left of it once in place
            shutil.rmtree(folder, ignore_errors=True)

        warn_of_empty_basins(ids, rows, feedback)
        fields = basin_fields(ids)
        results = {self.OUTPUT: output, self.LOG: log_path}
        results[self.BASIN_TABLE] = self._write_rows(
            parameters, context, self.BASIN_TABLE, fields, QgsWkbTypes.NoGeometry,
            QgsCoordinateReferenceSystem(), [(row, None) for row in rows])
        if want_polygons:
            dissolved = [QgsGeometry.unaryUnion(options.geometries.get(basin, []))
                         for basin in ids]
            results[self.BASIN_POLYGONS] = self._write_rows(
                parameters, context, self.BASIN_POLYGONS, fields, QgsWkbTypes.MultiPolygon, crs,
                list(zip(rows, dissolved)))
        return results

    def _write_rows(self, parameters, context, name, fields, geometry_type, crs, rows):
        destination = parameters.get(name)
        path = getattr(destination, "sink", destination)
        path = path.staticValue() if hasattr(path, "staticValue") else path
        # A CSV keeps its numbers as numbers when read back through its .csvt file.
        layer_options = ["CREATE_CSVT=YES"] if str(path).lower().endswith(".csv") else []
        sink, sink_id = self.parameterAsSink(
            parameters, name, context, fields, geometry_type, crs, layerOptions=layer_options)
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, name))
        for row, geometry in rows:
            feature = QgsFeature(fields)
            feature.setAttributes(list(row))
            if geometry is not None:
                geometry.convertToMultiType()
                feature.setGeometry(geometry)
            sink.addFeature(feature, QgsFeatureSink.FastInsert)
        return sink_id

    def _table(self, parameters, context):
        # An unset matrix parameter reads as one null cell.
        matrix = self.parameterAsMatrix(parameters, self.TABLE, context)
        if all(cn_table.cell_text(cell) == "" for cell in matrix):
            matrix = []
        path = self.parameterAsFile(parameters, self.TABLE_FILE, context)
        if bool(matrix) == bool(path):
            raise QgsProcessingException(
                tr("Give the CN table either as a matrix or as a CSV file, not both.") if matrix
                else tr("Give the CN table, as a matrix or as a CSV file."))
        columns = tuple(self.parameterAsString(parameters, name, context) for name in (
            self.LAND_USE_COLUMN, self.PERMEABILITY_COLUMN, self.CN_COLUMN))
        try:
            if matrix:
                return cn_table.build_table(cn_table.rows_from_matrix(matrix))
            with open(path, "rb") as csv_file:
                rows, decimal_comma = cn_table.rows_from_csv(csv_file.read(), columns)
            return cn_table.build_table(rows, decimal_comma)
        except OSError as error:
            raise QgsProcessingException(
                tr("The CN table file cannot be read: {}").format(error))
        except cn_table.TableError as error:
            raise QgsProcessingException(str(error))

    def _input(self, parameters, context, name, field_name, label):
        layer = self.parameterAsLayer(parameters, name, context)
        if layer is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, name))
        if layer.type() == QgsMapLayerType.RasterLayer:
            if layer.providerType() != "gdal":
                raise QgsProcessingException(
                    tr("{} ({}) is not a raster that GDAL reads (its provider is {}).")
                    .format(label, layer.name(), layer.providerType()))
            return Input(label, layer)
        if layer.type() != QgsMapLayerType.VectorLayer or \
                layer.geometryType() != QgsWkbTypes.PolygonGeometry:
            raise QgsProcessingException(
                tr("{} ({}) is neither a raster nor a polygon layer.").format(label, layer.name()))
        field = self.parameterAsString(parameters, field_name, context)
        if not field:
            raise QgsProcessingException(
                tr("{} ({}) is a polygon layer: give its code field.").format(label, layer.name()))
        # Processing's source applies the layer's filter and the invalid-geometry setting.
        source = self.parameterAsSource(parameters, name, context)
        if source.fields().lookupField(field) < 0:
            raise QgsProcessingException(
                tr("{} ({}) has no field {!r}; its fields are: {}.").format(
                    label, layer.name(), field, ", ".join(source.fields().names())))
        gdal_layer = polygon_layers.gdal_source(layer, parameters.get(name), field,
                                                wkt_of(layer.crs()))
        return Input(label, layer, field, source, gdal_layer)

    def _run_grid(self, parameters, context, inputs, feedback):
        """The run's grid and its CRS from the cell size, extent and CRS parameters, the missing
        ones from the layers."""
        cellsize = parameters.get(self.CELL_SIZE)
        cellsize = None if cellsize in (None, "") else \
            self.parameterAsDouble(parameters, self.CELL_SIZE, context)
        given_crs = self.parameterAsCrs(parameters, self.TARGET_CRS, context)
        crs = given_crs if given_crs.isValid() else inputs[0].layer.crs()
        extent = None
        if parameters.get(self.EXTENT) not in (None, ""):
            extent = self.parameterAsExtent(parameters, self.EXTENT, context, crs)
        choice = choose_grid(inputs, cellsize, given_crs, extent, context, feedback.isCanceled)
        feedback.pushInfo(choice.note)
        return choice.grid, choice.crs
