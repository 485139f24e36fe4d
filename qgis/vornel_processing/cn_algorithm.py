"""The algorithm vornel:cnraster, "CN raster and basin means": its parameters, the table and the
layers they give, and the outputs written from the run's results (run_stages)."""

import os
import shutil
import tempfile

from qgis.core import (
    QgsCoordinateReferenceSystem,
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

from . import cn_table, grid_export, leftovers, output_formats, polygon_layers, program_run
from . import storm
from .cancelling import cancel_check
from .errors import VornelError, message_of
from .i18n import tr
from .run_setup import (Input, RunOptions, check_layers, choose_grid, crs_name, input_file,
                        wkt_of)
from .outputs import (check_outputs, check_replaceable, put_sinks_in_place, remove_temporaries,
                      sink_plan, write_rows)
from .run_stages import (basin_fields, bounded_gdal_cache, run_context, run_stages,
                         warn_of_empty_basins)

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
        # Every failure of the run reaches the user here, in its message.
        try:
            return self._process(parameters, context, feedback)
        except program_run.Cancelled:
            raise QgsProcessingException(tr("Cancelled."))
        except (VornelError, OSError) as error:
            raise QgsProcessingException(message_of(error))

    def _process(self, parameters, context, feedback):
        leftovers.remove_leftovers(tempfile.gettempdir())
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
        log_path = self.parameterAsFileOutput(parameters, self.LOG, context) or None
        plans = self._sink_plans(parameters, inputs[2], feedback)
        storm_run = self._storm(parameters, context, table, feedback)
        self._check_outputs(parameters, context, inputs,
                            (output, storm_run.output if storm_run else None), log_path, plans)
        program = self._find_program()
        grid, crs = self._run_grid(parameters, context, inputs, feedback)
        check_layers(inputs, grid, crs, context)
        if crs.isValid() and crs.isGeographic():
            feedback.pushWarning(tr(
                "The run's grid is in a geographic CRS ({}): the basin table's area is in square "
                "degrees. Give TARGET_CRS a projected CRS (and CELL_SIZE) for square metres.")
                .format(crs_name(crs)) if storm_run is None else tr(
                "The run's grid is in a geographic CRS ({}): the basin table's area is in square "
                "degrees and its volume_m3 in mm / 1000 x square degrees. Give TARGET_CRS a "
                "projected CRS (and CELL_SIZE) for square and cubic metres.").format(
                    crs_name(crs)))
        options = RunOptions(
            self.parameterAsEnum(parameters, self.RESAMPLING, context),
            self.parameterAsBool(parameters, self.LEAVE_MISSING_CODES_EMPTY, context),
            {} if self.BASIN_POLYGONS in plans else None,
            self.parameterDefinition(self.LEAVE_MISSING_CODES_EMPTY).description(), storm_run)
        return self._run(parameters, context, feedback, (program, table, inputs, grid, crs),
                         options, (output, driver, log_path, plans))

    def _run(self, parameters, context, feedback, what, options, where):
        """The run in a folder of its own, and its outputs. Every output file is written beside
        its final one under a hidden name and renamed into place once all are complete: a
        failure or a cancel leaves what was there."""
        program, table, inputs, grid, crs = what
        output, driver, log_path, plans = where
        folder = tempfile.mkdtemp(prefix=leftovers.RUN_FOLDER_PREFIX)
        written = grid_export.temporary_beside(output)
        temporaries = [written] + [plan.temporary for plan in plans.values() if plan.temporary]
        if options.storm and options.storm.written:
            temporaries.append(options.storm.written)
        try:
            leftovers.mark(folder, temporaries)
            with bounded_gdal_cache():
                run = run_context(folder, program, table, inputs, grid, crs, options, driver,
                                  context, feedback)
                ids, rows = run_stages(run, written, output, log_path)
            warn_of_empty_basins(ids, rows, feedback)
            return self._write_outputs(parameters, context, plans, ids, rows, crs, options,
                                       (written, output, log_path))
        finally:
            remove_temporaries(temporaries)  # nothing is left of them once in place
            shutil.rmtree(folder, ignore_errors=True)

    def _sink_plans(self, parameters, basins, feedback):
        """{parameter: outputs.SinkPlan} of the basin table and, for a polygon basin layer,
        the basin polygons."""
        plans = {self.BASIN_TABLE: sink_plan(parameters, self.BASIN_TABLE)}
        if parameters.get(self.BASIN_POLYGONS):
            if basins.is_polygon:
                plans[self.BASIN_POLYGONS] = sink_plan(parameters, self.BASIN_POLYGONS)
            else:
                feedback.pushWarning(tr("The basin polygons are made from a polygon basin "
                                        "layer only: none are written for {}.").format(
                                            basins.named()))
        return plans

    def _storm(self, parameters, context, table, feedback):
        """The storm's storm.StormRun, or None without a storm depth; the table's warnings."""
        runoff = self.parameterAsOutputLayer(parameters, self.RUNOFF, context) \
            if parameters.get(self.RUNOFF) else None
        if parameters.get(self.STORM_DEPTH) in (None, ""):
            if runoff:
                raise QgsProcessingException(tr("The runoff raster needs a storm depth "
                                                "(STORM_DEPTH)."))
            return None
        depth = self.parameterAsDouble(parameters, self.STORM_DEPTH, context)
        if not depth > 0:
            raise QgsProcessingException(tr("The storm depth must be above 0 mm."))
        for warning in storm.table_warnings(table):
            feedback.pushWarning(warning)
        arguments = storm.program_arguments(
            depth, self.parameterAsEnum(parameters, self.ARC, context),
            self.parameterAsEnum(parameters, self.IA_RATIO, context), bool(runoff))
        if not runoff:
            return storm.StormRun(arguments)
        driver = QgsRasterFileWriter.driverForExtension(os.path.splitext(runoff)[1]) or "GTiff"
        refusal = output_formats.refusal(driver)
        if refusal:
            raise QgsProcessingException(refusal)
        return storm.StormRun(arguments, runoff, grid_export.temporary_beside(runoff), driver)

    def _check_outputs(self, parameters, context, inputs, rasters, log_path, plans):
        """Refuses, before anything runs, an output whose folder does not take a new file, or
        that names an input's file or another output's."""
        labels = {name: self.parameterDefinition(name).description()
                  for name in (self.OUTPUT, self.LOG, self.BASIN_TABLE, self.BASIN_POLYGONS,
                               self.RUNOFF)}
        output, runoff = rasters
        files = [(labels[self.OUTPUT], output)]
        files += [(labels[self.RUNOFF], runoff)] if runoff else []
        files += [(labels[self.LOG], log_path)] if log_path else []
        files += [(labels[name], plan.final) for name, plan in plans.items() if plan.final]
        sources = [(item.named(), input_file(item.layer)) for item in inputs]
        table_file = self.parameterAsFile(parameters, self.TABLE_FILE, context)
        if table_file:
            sources.append((self.parameterDefinition(self.TABLE_FILE).description(), table_file))
        check_outputs(files, [(named, path) for named, path in sources if path])

    def _write_outputs(self, parameters, context, plans, ids, rows, crs, options, raster):
        """The basin table and polygons written beside their final names, then every file put
        in place, the CN raster first; a layer written in place (a database's) comes last."""
        written, output, log_path = raster
        fields = basin_fields(ids, options.storm is not None)
        contents = {self.BASIN_TABLE: (QgsWkbTypes.NoGeometry, QgsCoordinateReferenceSystem(),
                                       [(row, None) for row in rows])}
        if self.BASIN_POLYGONS in plans:
            dissolved = [QgsGeometry.unaryUnion(options.geometries.get(basin, []))
                         for basin in ids]
            contents[self.BASIN_POLYGONS] = (QgsWkbTypes.MultiPolygon, crs,
                                             list(zip(rows, dissolved)))
        results = {self.OUTPUT: output}
        if log_path:
            results[self.LOG] = log_path
        for name, plan in plans.items():
            if plan.temporary:
                write_rows(self, parameters, context, plan, fields, *contents[name])
                results[name] = plan.final
        check_replaceable([output] + [plan.final for plan in plans.values() if plan.temporary])
        grid_export.put_in_place(written, output)
        if options.storm and options.storm.output:
            grid_export.put_in_place(options.storm.written, options.storm.output)
            results[self.RUNOFF] = options.storm.output
        put_sinks_in_place(plans.values(), context)
        for name, plan in plans.items():
            if not plan.temporary:
                results[name] = write_rows(self, parameters, context, plan, fields,
                                           *contents[name])
        return results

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
        if source.featureCount() == 0:
            raise QgsProcessingException(
                tr("{} ({}) has no features.").format(label, layer.name()))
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
        choice = choose_grid(inputs, cellsize, given_crs, extent, context,
                             cancel_check(feedback))
        feedback.pushInfo(choice.note)
        return choice.grid, choice.crs
