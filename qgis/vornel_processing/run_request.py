"""What the algorithm's parameters ask for, read and checked before anything runs: the table,
the three input layers, the outputs, the storm, and the run's grid chosen from them (a
Request)."""

import os
import tempfile
from dataclasses import dataclass

from qgis.core import (
    QgsMapLayerType,
    QgsProcessingException,
    QgsRasterFileWriter,
    QgsWkbTypes,
)

from . import cn_table, grid_export, leftovers, output_formats, polygon_layers, storm
from .cancelling import cancel_check
from .i18n import tr
from .outputs import check_outputs, sink_plan
from .run_setup import (Input, RunOptions, check_layers, choose_grid, crs_name, input_file,
                        wkt_of)


@dataclass(frozen=True)
class Request:
    """A run as its parameters give it: the program (program_search's), the CN table, the
    inputs (run_setup.Input), the run's grid and its CRS, the options (run_setup.RunOptions),
    the CN raster and its GDAL driver, the run log's path (None: not kept) and the feature sinks'
    outputs.SinkPlan by parameter."""

    program: object
    table: object
    inputs: list
    grid: object
    crs: object
    options: object
    output: str
    driver: str
    log_path: object
    plans: dict


def read_request(algorithm, parameters, context, feedback):
    """The run that the parameters ask for; a QgsProcessingException for one that cannot be."""
    leftovers.remove_leftovers(tempfile.gettempdir())
    output = algorithm.parameterAsOutputLayer(parameters, algorithm.OUTPUT, context)
    driver = raster_driver(output)
    table = read_table(algorithm, parameters, context)
    inputs = [read_input(algorithm, parameters, context, *role) for role in (
        (algorithm.LAND_USE, algorithm.LAND_USE_FIELD, tr("Land use")),
        (algorithm.PERMEABILITY, algorithm.PERMEABILITY_FIELD, tr("Permeability class")),
        (algorithm.BASINS, algorithm.BASIN_FIELD, tr("Basins")))]
    log_path = algorithm.parameterAsFileOutput(parameters, algorithm.LOG, context) or None
    plans = sink_plans(algorithm, parameters, inputs[2], feedback)
    storm_run = read_storm(algorithm, parameters, context, table, feedback)
    check_request_outputs(algorithm, parameters, context, inputs,
                          (output, storm_run.output if storm_run else None), log_path, plans)
    program = algorithm.find_program()
    grid, crs = read_run_grid(algorithm, parameters, context, inputs, feedback)
    check_layers(inputs, grid, crs, context)
    warn_of_geographic_crs(crs, storm_run, feedback)
    options = RunOptions(
        algorithm.parameterAsEnum(parameters, algorithm.RESAMPLING, context),
        algorithm.parameterAsBool(parameters, algorithm.LEAVE_MISSING_CODES_EMPTY, context),
        {} if algorithm.BASIN_POLYGONS in plans else None,
        algorithm.parameterDefinition(algorithm.LEAVE_MISSING_CODES_EMPTY).description(),
        storm_run)
    return Request(program, table, inputs, grid, crs, options, output, driver, log_path, plans)


def raster_driver(path):
    """The GDAL driver of an output raster, from its extension; the refusal of a format that
    cannot take it."""
    driver = QgsRasterFileWriter.driverForExtension(os.path.splitext(path)[1]) or "GTiff"
    refusal = output_formats.refusal(driver)
    if refusal:
        raise QgsProcessingException(refusal)
    return driver


def warn_of_geographic_crs(crs, storm_run, feedback):
    if not (crs.isValid() and crs.isGeographic()):
        return
    feedback.pushWarning(tr(
        "The run's grid is in a geographic CRS ({}): the basin table's area is in square "
        "degrees. Give TARGET_CRS a projected CRS (and CELL_SIZE) for square metres.")
        .format(crs_name(crs)) if storm_run is None else tr(
        "The run's grid is in a geographic CRS ({}): the basin table's area is in square "
        "degrees and its volume_m3 in mm / 1000 x square degrees. Give TARGET_CRS a "
        "projected CRS (and CELL_SIZE) for square and cubic metres.").format(crs_name(crs)))


def sink_plans(algorithm, parameters, basins, feedback):
    """{parameter: outputs.SinkPlan} of the basin table and, for a polygon basin layer, the
    basin polygons."""
    plans = {algorithm.BASIN_TABLE: sink_plan(parameters, algorithm.BASIN_TABLE)}
    if parameters.get(algorithm.BASIN_POLYGONS):
        if basins.is_polygon:
            plans[algorithm.BASIN_POLYGONS] = sink_plan(parameters, algorithm.BASIN_POLYGONS)
        else:
            feedback.pushWarning(tr("The basin polygons are made from a polygon basin "
                                    "layer only: none are written for {}.").format(
                                        basins.named()))
    return plans


def read_storm(algorithm, parameters, context, table, feedback):
    """The storm's storm.StormRun, or None without a storm depth; the table's warnings."""
    runoff = algorithm.parameterAsOutputLayer(parameters, algorithm.RUNOFF, context) \
        if parameters.get(algorithm.RUNOFF) else None
    if parameters.get(algorithm.STORM_DEPTH) in (None, ""):
        if runoff:
            raise QgsProcessingException(tr("The runoff raster needs a storm depth "
                                            "(STORM_DEPTH)."))
        return None
    depth = algorithm.parameterAsDouble(parameters, algorithm.STORM_DEPTH, context)
    if not depth > 0:
        raise QgsProcessingException(tr("The storm depth must be above 0 mm."))
    for warning in storm.table_warnings(table):
        feedback.pushWarning(warning)
    arguments = storm.program_arguments(
        depth, algorithm.parameterAsEnum(parameters, algorithm.ARC, context),
        algorithm.parameterAsEnum(parameters, algorithm.IA_RATIO, context), bool(runoff))
    if not runoff:
        return storm.StormRun(arguments)
    driver = raster_driver(runoff)
    return storm.StormRun(arguments, runoff, grid_export.temporary_beside(runoff), driver)


def check_request_outputs(algorithm, parameters, context, inputs, rasters, log_path, plans):
    """Refuses, before anything runs, an output whose folder does not take a new file, or that
    names an input's file or another output's."""
    labels = {name: algorithm.parameterDefinition(name).description()
              for name in (algorithm.OUTPUT, algorithm.LOG, algorithm.BASIN_TABLE,
                           algorithm.BASIN_POLYGONS, algorithm.RUNOFF)}
    output, runoff = rasters
    files = [(labels[algorithm.OUTPUT], output)]
    files += [(labels[algorithm.RUNOFF], runoff)] if runoff else []
    files += [(labels[algorithm.LOG], log_path)] if log_path else []
    files += [(labels[name], plan.final) for name, plan in plans.items() if plan.final]
    sources = [(item.named(), input_file(item.layer)) for item in inputs]
    table_file = algorithm.parameterAsFile(parameters, algorithm.TABLE_FILE, context)
    if table_file:
        sources.append((algorithm.parameterDefinition(algorithm.TABLE_FILE).description(),
                        table_file))
    check_outputs(files, [(named, path) for named, path in sources if path])


def read_table(algorithm, parameters, context):
    # An unset matrix parameter reads as one null cell.
    matrix = algorithm.parameterAsMatrix(parameters, algorithm.TABLE, context)
    if all(cn_table.cell_text(cell) == "" for cell in matrix):
        matrix = []
    path = algorithm.parameterAsFile(parameters, algorithm.TABLE_FILE, context)
    if bool(matrix) == bool(path):
        raise QgsProcessingException(
            tr("Give the CN table either as a matrix or as a CSV file, not both.") if matrix
            else tr("Give the CN table, as a matrix or as a CSV file."))
    columns = tuple(algorithm.parameterAsString(parameters, name, context) for name in (
        algorithm.LAND_USE_COLUMN, algorithm.PERMEABILITY_COLUMN, algorithm.CN_COLUMN))
    try:
        if matrix:
            return cn_table.build_table(cn_table.rows_from_matrix(matrix))
        with open(path, "rb") as csv_file:
            rows, decimal_comma = cn_table.rows_from_csv(csv_file.read(), columns)
        return cn_table.build_table(rows, decimal_comma)
    except OSError as error:
        raise QgsProcessingException(
            tr("The CN table file cannot be read: {}").format(error))


def read_input(algorithm, parameters, context, name, field_name, label):
    layer = algorithm.parameterAsLayer(parameters, name, context)
    if layer is None:
        raise QgsProcessingException(algorithm.invalidSourceError(parameters, name))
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
    field = algorithm.parameterAsString(parameters, field_name, context)
    if not field:
        raise QgsProcessingException(
            tr("{} ({}) is a polygon layer: give its code field.").format(label, layer.name()))
    # Processing's source applies the layer's filter and the invalid-geometry setting.
    source = algorithm.parameterAsSource(parameters, name, context)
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


def read_run_grid(algorithm, parameters, context, inputs, feedback):
    """The run's grid and its CRS from the cell size, extent and CRS parameters, the missing
    ones from the layers."""
    cellsize = parameters.get(algorithm.CELL_SIZE)
    cellsize = None if cellsize in (None, "") else \
        algorithm.parameterAsDouble(parameters, algorithm.CELL_SIZE, context)
    given_crs = algorithm.parameterAsCrs(parameters, algorithm.TARGET_CRS, context)
    crs = given_crs if given_crs.isValid() else inputs[0].layer.crs()
    extent = None
    if parameters.get(algorithm.EXTENT) not in (None, ""):
        extent = algorithm.parameterAsExtent(parameters, algorithm.EXTENT, context, crs)
    choice = choose_grid(inputs, cellsize, given_crs, extent, context, cancel_check(feedback))
    feedback.pushInfo(choice.note)
    return choice.grid, choice.crs
