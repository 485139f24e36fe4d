"""The algorithm vornel:cnraster, "CN raster and basin means", in stages: (1) prepare: each layer
on the run's grid (as it is, warped, or burnt from polygons) and the pass that checks its codes
against the table; (2) export: each layer to the run folder as an ESRI ASCII grid of classes;
(3) the program's run; (4) its CN grid converted back to the output raster; (5) vornel.csv read
back as the basin table."""

import os
import shutil
import tempfile
from contextlib import contextmanager
from dataclasses import dataclass

from osgeo import gdal, gdal_array
from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsCsException,
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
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
    QgsRectangle,
    QgsUnitTypes,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant

from . import cn_table, fixed_text, grid_export, grid_stream, output_formats, polygon_layers
from . import program_run, run_folder, run_grid, value_survey
from .i18n import tr

# The progress of each stage ends at: the pass over the grid, the three exports, the program's
# run, the conversion of the CN grid.
SURVEY_END, EXPORTS_END, PROGRAM_END = 15, 60, 80
# GDAL's block cache while the algorithm reads, in bytes: reads go block by block, so a small
# cache serves them, and QGIS's own setting is put back afterwards.
GDAL_CACHE_BYTES = 64 << 20
# A basin is named in a warning when more than this share of its cells is empty.
EMPTY_SHARE = 0.5


@dataclass(frozen=True)
class Input:
    """One of the three input layers: its parameter's label, the layer, a polygon layer's field
    and its feature source."""

    label: str
    layer: object
    field: str = ""
    source: object = None

    @property
    def is_polygon(self):
        return self.source is not None

    def named(self):
        return "{} ({})".format(self.label, self.layer.name())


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
            "The run's grid is the land-use raster's, or the one that the cell size, extent and "
            "CRS give; every other layer is warped (nearest neighbour or mode) or burnt by cell "
            "centre onto it. A code of a cell in a basin that the table lacks stops the run, "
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
            grid, crs = self._run_grid(parameters, context, inputs)
        except grid_export.RasterError as error:
            raise QgsProcessingException(str(error))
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
            {} if want_polygons else None)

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
                program_run.ProgramError, run_folder.ReportError, OSError) as error:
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
        return Input(label, layer, field, source)

    def _run_grid(self, parameters, context, inputs):
        """The run's grid and its CRS: the land-use raster's, or the one that the cell size,
        extent and CRS parameters give, the missing ones from the layers."""
        land_use = inputs[0]
        land_crs = land_use.layer.crs()
        land_grid = None
        if not land_use.is_polygon:
            dataset = grid_export.open_raster(raster_path(land_use.layer))
            land_grid = run_grid.raster_grid(dataset, wkt_of(land_crs))
        cellsize = parameters.get(self.CELL_SIZE)
        cellsize = None if cellsize in (None, "") else \
            self.parameterAsDouble(parameters, self.CELL_SIZE, context)
        given_crs = self.parameterAsCrs(parameters, self.TARGET_CRS, context)
        extent_given = parameters.get(self.EXTENT) not in (None, "")
        if cellsize is None and not given_crs.isValid() and not extent_given:
            if land_grid is None:
                raise QgsProcessingException(needs_cell_size(land_use))
            return land_grid, land_crs
        crs = given_crs if given_crs.isValid() else land_crs
        if cellsize is None:
            if land_grid is None:
                raise QgsProcessingException(needs_cell_size(land_use))
            # The land use's cell size carries over to a CRS in the same units only.
            if land_crs.isValid() and land_crs.mapUnits() != crs.mapUnits():
                raise QgsProcessingException(
                    tr("{} has cells of {}, and the run's CRS ({}) is in {}: give the run's grid "
                       "a cell size (CELL_SIZE).").format(
                           land_use.named(), cell_text(land_grid.cellsize, land_crs),
                           crs_name(crs), QgsUnitTypes.toString(crs.mapUnits())))
            cellsize = land_grid.cellsize
        if cellsize <= 0:
            raise QgsProcessingException(tr("The cell size must be above 0."))
        if extent_given:
            extent = self.parameterAsExtent(parameters, self.EXTENT, context, crs)
        else:
            extent = extent_in(inputs[2], crs, context)
        origin = (0.0, 0.0)
        if land_grid is not None and land_crs == crs:
            origin = (land_grid.left, land_grid.top)
        bounds = (extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum())
        return run_grid.snapped_grid(bounds, cellsize, origin, wkt_of(crs)), crs


@dataclass
class RunOptions:
    resampling: int
    leave_missing_empty: bool
    geometries: object  # {basin ID: [geometry]} when the basin polygons are an output


@contextmanager
def bounded_gdal_cache():
    previous = gdal.GetCacheMax()
    gdal.SetCacheMax(min(previous, GDAL_CACHE_BYTES))
    try:
        yield
    finally:
        gdal.SetCacheMax(previous)


def wkt_of(crs):
    return crs.toWkt(QgsCoordinateReferenceSystem.WKT_PREFERRED_GDAL) if crs.isValid() else ""


def raster_path(layer):
    return layer.source().split("|")[0]


def needs_cell_size(land_use):
    return tr("{} is a polygon layer or a raster that is rotated, south up or of cells that are "
              "not square: give the run's grid a cell size (CELL_SIZE).").format(land_use.named())


def extent_in(item, crs, context):
    """An input layer's extent in crs, or a refusal naming the layer where it cannot be
    reprojected."""
    layer = item.layer
    extent = layer.extent()
    if layer.crs().isValid() and crs.isValid() and layer.crs() != crs:
        transform = QgsCoordinateTransform(layer.crs(), crs, context.transformContext())
        # QGIS hands coordinates on unchanged where it has no transformation.
        if not transform.isValid():
            raise QgsProcessingException(
                tr("{}: QGIS has no transformation from its CRS ({}) to the run's CRS ({}).")
                .format(item.named(), crs_name(layer.crs()), crs_name(crs)))
        try:
            extent = transform.transformBoundingBox(extent)
        except QgsCsException as error:
            raise QgsProcessingException(
                tr("{}: its extent cannot be reprojected from {} to the run's CRS ({}): {}")
                .format(item.named(), crs_name(layer.crs()), crs_name(crs), error)) from None
    return extent


def crs_name(crs):
    return crs.authid() or crs.description()


def check_layers(inputs, grid, crs, context):
    """What would make a layer meaningless on the run's grid, named before anything runs: no CRS
    beside one that has one, no overlap with the grid."""
    with_crs = [item.layer.crs().isValid() for item in inputs]
    if any(with_crs) and not all(with_crs):
        missing = inputs[with_crs.index(False)]
        raise QgsProcessingException(
            tr("{} has no CRS while another layer has one: give it its CRS.").format(
                missing.named()))
    if crs.isValid() and not any(with_crs):
        raise QgsProcessingException(
            tr("The run's grid is given a CRS ({}), and no layer has one: give the layers "
               "their CRS.").format(crs_name(crs)))
    xmin, ymin, xmax, ymax = grid.bounds()
    grid_extent = QgsRectangle(xmin, ymin, xmax, ymax)
    for item in inputs:
        extent = extent_in(item, crs, context)
        if not (extent.xMinimum() < xmax and extent.xMaximum() > xmin and
                extent.yMinimum() < ymax and extent.yMaximum() > ymin):
            raise QgsProcessingException(
                tr("{} does not overlap the run's grid ({}).").format(
                    item.named(), grid_extent.toString(6)))


def unit_of(crs):
    return QgsUnitTypes.toAbbreviatedString(crs.mapUnits()) if crs.isValid() else ""


def cell_text(size, crs):
    return "{:g} {}".format(size, unit_of(crs)).strip()


def prepared_layer(item, role, grid, crs, options, context, folder, feedback):
    """Stage 1 for one layer: the layer on the run's grid as a GridLayer, and the log says
    what was done."""
    if item.is_polygon:
        as_code = polygon_layers.basin_id if role == "basins" else polygon_layers.field_code
        geometries = options.geometries if role == "basins" else None
        layer, overlapping = polygon_layers.burnt_polygons(
            item.source, item.field, grid, crs, context, folder, role, as_code, geometries,
            feedback.isCanceled)
        feedback.pushInfo(tr("{}: burnt by cell centre from field {}, {} cells under more than "
                             "one polygon (the last one's value kept)").format(
                                 item.named(), item.field, overlapping))
        return layer
    dataset = grid_export.open_raster(raster_path(item.layer))
    nodata = dataset.GetRasterBand(1).GetNoDataValue()
    if item.layer.crs() == crs and run_grid.on_grid(dataset, grid):
        feedback.pushInfo(tr("{}: on the run's grid").format(item.named()))
        return grid_export.GridLayer(dataset, nodata, False)
    # The layer's CRS as QGIS has it, which a user may have set where the file has none.
    warped = run_grid.warped(dataset, wkt_of(item.layer.crs()), grid, options.resampling,
                             item.named(), os.path.join(folder, role + ".tif"),
                             feedback.isCanceled)
    source_size = abs(dataset.GetGeoTransform()[1])
    method = (tr("nearest"), tr("mode"))[options.resampling]
    feedback.pushInfo(tr("{}: warped {} \u2192 {}, {}").format(
        item.named(), cell_text(source_size, item.layer.crs()), cell_text(grid.cellsize, crs),
        method))
    return grid_export.GridLayer(warped, warped.GetRasterBand(1).GetNoDataValue(),
                                 warped.RasterCount > 1)


def missing_code_lines(inputs, survey):
    lines = []
    for item, missing in ((inputs[0], survey.missing_land_use),
                          (inputs[1], survey.missing_permeability)):
        for code in sorted(missing, key=cn_table.code_order):
            lines.append(tr("{} code {}: {:,} cells in basins, not in the CN table").format(
                item.named(), code, missing[code]))
    return lines


def ids_beyond_int64(basins, ids):
    """The refusal of basin IDs that the basin table's integer column cannot hold."""
    return tr("{} holds basin IDs above 9223372036854775807, the largest that the basin table's "
              "integer column holds: {}. Renumber the basins.").format(
                  basins.named(), cn_table.listed(sorted(ids)))


def run_stages(folder, program, table, inputs, grid, crs, options, paths, driver, log_path,
               context, feedback):
    """The stages of a run in folder; returns the basin IDs and the basin table's rows. paths:
    where the CN raster is written, and the output that it is moved to when all went well."""
    written, output = paths

    def stage(start, end):
        return lambda fraction: feedback.setProgress(start + (end - start) * fraction)

    cancelled = feedback.isCanceled
    busy = grid_stream.BusyTimes()
    with busy.stage("preparing"):
        layers = [prepared_layer(item, role, grid, crs, options, context, folder, feedback)
                  for item, role in zip(inputs, ("land_use", "permeability", "basins"))]
    land_use_lookup = grid_export.class_lookup(layers[0], table.land_use_classes())
    permeability_lookup = grid_export.class_lookup(layers[1], table.permeability_classes())
    with busy.stage("checks"):
        arguments = (layers[0], layers[1], layers[2], land_use_lookup, permeability_lookup,
                     grid.nrows, stage(0, SURVEY_END), cancelled)
        survey = (value_survey.survey(*arguments, busy=busy)
                  or grid_export.survey(*arguments))
    if survey.ids_beyond_int64:
        raise QgsProcessingException(ids_beyond_int64(inputs[2], survey.ids_beyond_int64))
    lines = missing_code_lines(inputs, survey)
    if lines and not options.leave_missing_empty:
        raise QgsProcessingException("\n".join(lines))
    for line in lines:
        feedback.pushWarning(line)
    ids = tuple(sorted(survey.basin_ids if layers[2].values is None else layers[2].values,
                       key=cn_table.code_order))
    basin_lookup = grid_export.class_lookup(layers[2], {basin: k + 1 for k, basin in
                                                        enumerate(ids)})

    # Stages 2 to 4: the exports, the program and the CN grid back, at once where they can.
    nodata = run_folder.land_use_nodata(table)
    streamed_output = grid_stream.can_stream_to(driver)
    grid_nodata = fixed_text.exported_nodata(table.values, nodata) if streamed_output else nodata
    geometry = grid.geometry()
    grids = {
        run_folder.LAND_USE_GRID: grid_stream.GridSource(
            layers[0], run_folder.grid_header(geometry, str(grid_nodata)), land_use_lookup,
            table.n1),
        run_folder.PERMEABILITY_GRID: grid_stream.GridSource(
            layers[1], run_folder.grid_header(geometry, str(run_folder.CLASS_NODATA)),
            permeability_lookup, table.n2),
        run_folder.BASIN_GRID: grid_stream.GridSource(
            layers[2], run_folder.grid_header(geometry, str(run_folder.CLASS_NODATA)),
            basin_lookup, len(ids)),
    }
    with open(os.path.join(folder, run_folder.CONTROL_FILE), "w", encoding="ascii",
              newline="\n") as control:
        control.write(run_folder.control_file(table, len(ids)))
    data_type = run_folder.cn_data_type(table, nodata)
    target = None
    if streamed_output and fixed_text.fixed_width_cns(table.values, grid_nodata):
        target = grid_stream.CnTarget(
            written, output, driver, data_type, nodata, grid.geotransform(), grid.wkt,
            fixed_text.CnDecoder(grid.ncols, table.values, grid_nodata, nodata,
                                 gdal_array.GDALTypeCodeToNumericTypeCode(
                                     gdal.GetDataTypeByName(data_type))),
            grid.nrows)
    ends = (SURVEY_END, EXPORTS_END, PROGRAM_END, 100)
    step = (EXPORTS_END - SURVEY_END) / len(grids)
    starts = [SURVEY_END + k * step for k in range(len(grids))] + list(ends[1:3])
    stops = [SURVEY_END + (k + 1) * step for k in range(len(grids))] + list(ends[2:])

    def progress(index, fraction):
        feedback.setProgress(starts[index] + (stops[index] - starts[index]) * fraction)

    streamed = grid_stream.run_streams(
        folder, grids, run_folder.CN_GRID, target,
        lambda stop, written: run_in(folder, program, stop, written, feedback), busy, progress,
        cancelled)
    # The program's log kept before anything after it can fail, and every failure from here on
    # says where the log is.
    run = streamed.run
    kept_log, log_note = keep_log(folder, log_path)
    if run.status != 0:
        raise program_run.ProgramError(
            program_failure(run, folder, inputs, crs) + "\n" + log_note)
    try:
        report_path = os.path.join(folder, run_folder.BASIN_REPORT)
        if not os.path.isfile(report_path):
            raise program_run.ProgramError(
                tr("The program {} wrote no vornel.csv: it is too old for this plugin; install "
                   "a newer VORNEL.").format(program.path))
        with busy.stage("basin table"):
            with open(report_path, "rb") as report:
                rows = [(ids[k],) + row[1:] for k, row in
                        enumerate(run_folder.read_basin_report(report.read()))]
        if streamed.failure is not None:
            raise streamed.failure
        if target is None:
            # Another format than GeoTIFF, or CN fields of more than one width: GDAL's copy.
            with busy.stage("conversion"):
                grid_export.convert_cn_grid(
                    os.path.join(folder, run_folder.CN_GRID), written, output, driver, data_type,
                    nodata, grid.geotransform(), grid.wkt,
                    lambda fraction: progress(4, fraction), cancelled)
        elif not streamed.converted:
            raise program_run.ProgramError(
                tr("The program {} wrote no CN grid.").format(program.path))
        if kept_log:
            grid_export.put_in_place(written, output)
    except (program_run.ProgramError, run_folder.ReportError, grid_export.RasterError,
            grid_stream.StreamError, OSError) as error:
        raise program_run.ProgramError("{}\n{}".format(error, log_note)) from None
    if not kept_log:
        raise program_run.ProgramError(log_note)
    feedback.pushDebugInfo(busy.text())
    return ids, rows


def run_in(folder, program, stop, written, feedback):
    """The program's run until it ends or stop() turns true, its progress followed by the share
    written() of its CN grid (its console is buffered in a pipe); the console echoed from the
    first file name on, the banner before it at the debug level."""
    def follow():
        feedback.setProgress(EXPORTS_END + (PROGRAM_END - EXPORTS_END) * min(0.99, written()))

    feedback.pushInfo(tr("Running {} (from {})").format(program.path, program.source))
    run = program_run.run_program(program.path, folder, stop, follow)
    files = {run_folder.LAND_USE_GRID, run_folder.PERMEABILITY_GRID, run_folder.BASIN_GRID,
             run_folder.CN_GRID}
    shown = False
    for line in run.console.splitlines():
        shown = shown or line.strip() in files
        (feedback.pushConsoleInfo if shown else feedback.pushDebugInfo)(line)
    return run


def keep_log(folder, log_path):
    """Copies the program's run log to the LOG output; whether it was copied, and the line that
    says where it is or why it is not there."""
    source = os.path.join(folder, run_folder.RUN_LOG)
    if not os.path.isfile(source):
        return False, tr("The program wrote no run log.")
    try:
        shutil.copyfile(source, log_path)
    except OSError as error:
        return False, tr("The run log cannot be copied to {}: {}").format(
            log_path, error.strerror or error)
    return True, tr("The run log is {}").format(log_path)


def program_failure(run, folder, inputs, crs):
    """The program's last line and what it means with the run's own layers."""
    message = tr("VORNEL ended with status {}: {}").format(run.status, run.last_line())
    meaning = run_folder.stop_meaning(run.last_line(), folder, [item.named() for item in inputs],
                                      unit_of(crs))
    if meaning:
        message += "\n" + meaning
    return message


def warn_of_empty_basins(ids, rows, feedback):
    for basin, row in zip(ids, rows):
        cells, valid, land_use_gaps, permeability_gaps = row[1:5]
        if cells == 0:
            feedback.pushWarning(tr("Basin {} has no cell on the run's grid.").format(basin))
        elif cells - valid > EMPTY_SHARE * cells:
            feedback.pushWarning(
                tr("Basin {}: {} of its {} cells are empty (nulle_uso {}, nulle_permeabilita "
                   "{}).").format(basin, cells - valid, cells, land_use_gaps, permeability_gaps))


def basin_fields(ids):
    """vornel.csv's columns; the basin's own, bacino, holds the IDs as the layer holds them."""
    text_ids = any(isinstance(basin, str) for basin in ids)
    fields = QgsFields()
    for name, integer in run_folder.BASIN_REPORT_COLUMNS:
        kind = QVariant.LongLong if integer else QVariant.Double
        if name == run_folder.BASIN_REPORT_COLUMNS[0][0] and text_ids:
            kind = QVariant.String
        fields.append(QgsField(name, kind))
    return fields
