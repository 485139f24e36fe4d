"""The algorithm vornel:cnraster, "CN raster and basin means": the three layers exported to a
temporary run folder, vornel.dat written, the program run there, and its CN grid and vornel.csv
brought back as a raster and a table."""

import os
import shutil
import tempfile

from qgis.core import (
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFile,
    QgsProcessingParameterFileDestination,
    QgsProcessingParameterMatrix,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterDestination,
    QgsProcessingParameterRasterLayer,
    QgsCoordinateReferenceSystem,
    QgsRasterFileWriter,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant

from . import cn_table, grid_export, program_run, run_folder
from .i18n import tr

# Progress: the three exports, the program's run, the conversion of the CN grid.
STAGES = 5


class CnRasterAlgorithm(QgsProcessingAlgorithm):
    LAND_USE = "LAND_USE"
    PERMEABILITY = "PERMEABILITY"
    BASINS = "BASINS"
    TABLE = "TABLE"
    TABLE_FILE = "TABLE_FILE"
    BASIN_COUNT = "BASIN_COUNT"
    OUTPUT = "OUTPUT"
    BASIN_TABLE = "BASIN_TABLE"
    LOG = "LOG"

    def __init__(self, configured_program):
        super().__init__()
        self._configured_program = configured_program

    def createInstance(self):
        return CnRasterAlgorithm(self._configured_program)

    def name(self):
        return "cnraster"

    def displayName(self):
        return tr("CN raster and basin means")

    def shortHelpString(self):
        return tr(
            "Runs VORNEL on three raster layers (band 1 of each): land use, permeability class "
            "and basins. The CN table gives a CN for every pair of a land-use code and a "
            "permeability code, as a matrix or as a CSV file with a header row and the columns "
            "land-use code, permeability code, CN (separated by ',' or ';'; with ';' a decimal "
            "comma is accepted). Codes are integers of any sign, of up to 18 digits; the table "
            "must hold every pair of its codes exactly once. A cell whose code is not in the table is null.\n\n"
            "The number of basins is by default the basin layer's largest value. The outputs are "
            "the CN raster (the land-use layer's CRS), the basin table (vornel.csv's columns) and "
            "the program's run log.\n\n"
            "The program is the one set in Processing options, Providers, VORNEL, or else vornel "
            "on PATH. It runs in a temporary folder, which needs about four ASCII grids' worth of "
            "disk space (a few bytes per cell each) and is removed afterwards.")

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterRasterLayer(self.LAND_USE, tr("Land use")))
        self.addParameter(QgsProcessingParameterRasterLayer(
            self.PERMEABILITY, tr("Permeability class")))
        self.addParameter(QgsProcessingParameterRasterLayer(self.BASINS, tr("Basins")))
        self.addParameter(QgsProcessingParameterMatrix(
            self.TABLE, tr("CN table"), numberRows=0, hasFixedNumberRows=False,
            headers=[tr("Land-use code"), tr("Permeability code"), tr("CN")], optional=True))
        self.addParameter(QgsProcessingParameterFile(
            self.TABLE_FILE, tr("CN table as a CSV file"), optional=True,
            fileFilter=tr("CSV files (*.csv *.txt);;All files (*)")))
        self.addParameter(QgsProcessingParameterNumber(
            self.BASIN_COUNT, tr("Number of basins (empty: the basin layer's largest value)"),
            type=QgsProcessingParameterNumber.Integer, optional=True))
        self.addParameter(QgsProcessingParameterRasterDestination(self.OUTPUT, tr("CN raster")))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.BASIN_TABLE, tr("Basin table"), type=QgsProcessing.TypeVector))
        self.addParameter(QgsProcessingParameterFileDestination(
            self.LOG, tr("Run log"), fileFilter=tr("Log files (*.log);;All files (*)")))

    def processAlgorithm(self, parameters, context, feedback):
        table = self._table(parameters, context)
        layers = [self.parameterAsRasterLayer(parameters, name, context)
                  for name in (self.LAND_USE, self.PERMEABILITY, self.BASINS)]
        datasets, geometries = self._checked_layers(layers)
        try:
            program = program_run.find_program(self._configured_program())
        except program_run.ProgramError as error:
            raise QgsProcessingException(str(error))
        nbac = self._basin_count(parameters, context, datasets[2])
        output = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        log_path = self.parameterAsFileOutput(parameters, self.LOG, context)

        folder = tempfile.mkdtemp(prefix="vornel-")
        try:
            rows = self._run(folder, program, table, nbac, datasets, geometries, layers[0],
                             output, log_path, feedback)
        except program_run.Cancelled:
            raise QgsProcessingException(tr("Cancelled."))
        except (grid_export.RasterError, program_run.ProgramError,
                run_folder.ReportError, OSError) as error:
            raise QgsProcessingException(str(error))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

        sink, sink_id = self.parameterAsSink(
            parameters, self.BASIN_TABLE, context, basin_fields(), QgsWkbTypes.NoGeometry,
            QgsCoordinateReferenceSystem())
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.BASIN_TABLE))
        for row in rows:
            feature = QgsFeature(basin_fields())
            feature.setAttributes(list(row))
            sink.addFeature(feature, QgsFeatureSink.FastInsert)
        return {self.OUTPUT: output, self.BASIN_TABLE: sink_id, self.LOG: log_path}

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
        try:
            if matrix:
                return cn_table.build_table(cn_table.rows_from_matrix(matrix))
            with open(path, "rb") as csv_file:
                rows, decimal_comma = cn_table.rows_from_csv(csv_file.read())
            return cn_table.build_table(rows, decimal_comma)
        except OSError as error:
            raise QgsProcessingException(
                tr("The CN table file cannot be read: {}").format(error))
        except cn_table.TableError as error:
            raise QgsProcessingException(str(error))

    def _checked_layers(self, layers):
        """What the program cannot see for itself: a layer GDAL cannot read, another CRS, a
        rotation, cells that are not square."""
        names = (tr("land-use"), tr("permeability"), tr("basin"))
        crs = [layer.crs() for layer in layers]
        with_crs = [c.isValid() for c in crs]
        if any(with_crs) and not all(with_crs):
            raise QgsProcessingException(
                tr("The {} layer has no CRS while another layer has one: the three layers must "
                   "share one CRS.").format(names[with_crs.index(False)]))
        for name, other in zip(names[1:], crs[1:]):
            if other != crs[0]:
                raise QgsProcessingException(
                    tr("The {} layer's CRS ({}) is not the land-use layer's ({}): reproject it "
                       "first.").format(name, other.authid() or other.description(),
                                        crs[0].authid() or crs[0].description()))
        datasets, geometries = [], []
        for name, layer in zip(names, layers):
            if layer.providerType() != "gdal":
                raise QgsProcessingException(
                    tr("The {} layer is not a raster that GDAL reads (its provider is {}).")
                    .format(name, layer.providerType()))
            try:
                dataset = grid_export.open_raster(layer.source().split("|")[0])
                geometries.append(grid_export.grid_geometry(dataset, name))
            except grid_export.RasterError as error:
                raise QgsProcessingException(str(error))
            datasets.append(dataset)
        return datasets, geometries

    def _basin_count(self, parameters, context, basin_dataset):
        value = parameters.get(self.BASIN_COUNT)
        if value is None or value == "" or (hasattr(value, "isNull") and value.isNull()):
            return grid_export.largest_basin(basin_dataset)
        return self.parameterAsInt(parameters, self.BASIN_COUNT, context)

    def _run(self, folder, program, table, nbac, datasets, geometries, land_use_layer, output,
             log_path, feedback):
        def stage(index):
            return lambda fraction: feedback.setProgress(100.0 * (index + fraction) / STAGES)

        cancelled = feedback.isCanceled
        nodata = run_folder.land_use_nodata(table)
        exports = (
            (run_folder.LAND_USE_GRID, str(nodata), grid_export.class_rows(table.land_use_codes)),
            (run_folder.PERMEABILITY_GRID, str(run_folder.CLASS_NODATA),
             grid_export.class_rows(table.permeability_codes)),
            (run_folder.BASIN_GRID, str(run_folder.CLASS_NODATA), grid_export.basin_rows),
        )
        for index, (name, nodata_text, rows) in enumerate(exports):
            feedback.pushInfo(tr("Writing {}").format(name))
            grid_export.export_grid(datasets[index], os.path.join(folder, name),
                                    geometries[index], nodata_text, rows, stage(index), cancelled)
        with open(os.path.join(folder, run_folder.CONTROL_FILE), "w", encoding="ascii",
                  newline="\n") as control:
            control.write(run_folder.control_file(table, nbac))

        feedback.pushInfo(tr("Running {}").format(program))
        run = program_run.run_program(program, folder, cancelled)
        for line in run.console.splitlines():
            feedback.pushConsoleInfo(line)
        if run.status != 0:
            raise program_run.ProgramError(
                tr("VORNEL ended with status {}: {}").format(run.status, run.last_line()))
        stage(3)(1.0)
        report_path = os.path.join(folder, run_folder.BASIN_REPORT)
        if not os.path.isfile(report_path):
            raise program_run.ProgramError(
                tr("The program {} wrote no vornel.csv: it is too old for this plugin; install "
                   "a newer VORNEL.").format(program))
        with open(report_path, "rb") as report:
            rows = run_folder.read_basin_report(report.read())

        cn_path = os.path.join(folder, run_folder.CN_GRID)
        with open(cn_path, "r", encoding="latin-1", newline="") as cn_grid:
            header = "".join(cn_grid.readline() for _ in range(6))
        cn_nodata = run_folder.header_nodata(header)
        driver = QgsRasterFileWriter.driverForExtension(os.path.splitext(output)[1]) or "GTiff"
        grid_export.convert_cn_grid(
            cn_path, output, driver, run_folder.cn_data_type(table, cn_nodata), cn_nodata,
            datasets[0].GetGeoTransform(),
            land_use_layer.crs().toWkt(QgsCoordinateReferenceSystem.WKT_PREFERRED_GDAL),
            stage(4), cancelled)
        shutil.copyfile(os.path.join(folder, run_folder.RUN_LOG), log_path)
        return rows


def basin_fields():
    fields = QgsFields()
    for name, integer in run_folder.BASIN_REPORT_COLUMNS:
        fields.append(QgsField(name, QVariant.LongLong if integer else QVariant.Double))
    return fields
