"""The stages of a run in its folder: (1) each layer on the run's grid (as it is, warped, or burnt
from polygons) and the pass that checks its codes against the table; (2) each layer exported to
the folder as an ESRI ASCII grid of classes; (3) the program's run; (4) its CN grid converted
back to the output raster; (5) vornel.csv read back as the basin table's rows."""

import os
import shutil
from contextlib import contextmanager

from osgeo import gdal, gdal_array
from qgis.core import QgsField, QgsFields, QgsProcessingException
from qgis.PyQt.QtCore import QVariant

from . import cn_table, fixed_text, grid_export, grid_stream, polygon_layers
from . import program_run, run_folder, run_grid, value_survey
from .i18n import count_text, tr
from .run_checks import NoCnError, no_cn_reason
from .run_setup import cell_text, raster_path, unit_of, wkt_of

# The progress of each stage ends at: the pass over the grid, the three exports, the program's
# run, the conversion of the CN grid.
SURVEY_END, EXPORTS_END, PROGRAM_END = 15, 60, 80
# GDAL's block cache while the algorithm reads, in bytes: reads go block by block, so a small
# cache serves them, and QGIS's own setting is put back afterwards.
GDAL_CACHE_BYTES = 64 << 20
# A basin is named in a warning when more than this share of its cells is empty.
EMPTY_SHARE = 0.5


@contextmanager
def bounded_gdal_cache():
    previous = gdal.GetCacheMax()
    gdal.SetCacheMax(min(previous, GDAL_CACHE_BYTES))
    try:
        yield
    finally:
        gdal.SetCacheMax(previous)


def prepared_layer(item, role, grid, crs, options, context, folder, feedback):
    """Stage 1 for one layer: the layer on the run's grid as a GridLayer, and the log says
    what was done."""
    if item.is_polygon:
        as_code = polygon_layers.basin_id if role == "basins" else polygon_layers.field_code
        geometries = options.geometries if role == "basins" else None
        layer, overlapping, from_file = polygon_layers.burnt_polygons(
            item, grid, crs, context, folder, role, as_code, geometries, feedback.isCanceled)
        feedback.pushInfo(tr("{}: burnt by cell centre from field {}{}, {} cells under more "
                             "than one polygon (the last one's value kept)").format(
                                 item.named(), item.field,
                                 tr(" of its file") if from_file else "", overlapping))
        return layer
    dataset = grid_export.open_raster(raster_path(item.layer))
    nodata = dataset.GetRasterBand(1).GetNoDataValue()
    if item.layer.crs() == crs and run_grid.on_grid(dataset, grid):
        feedback.pushInfo(tr("{}: on the run's grid").format(item.named()))
        return grid_export.GridLayer(dataset, nodata, False)
    window = run_grid.window_on_grid(dataset, grid) if item.layer.crs() == crs else None
    if window is not None:
        feedback.pushInfo(tr("{}: on the run's cells, read as a window of its own").format(
            item.named()))
        return grid_export.GridLayer(window, nodata, False)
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
            lines.append(tr("{} code {}: {} cells in basins, not in the CN table").format(
                item.named(), code, count_text(missing[code])))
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
        raise QgsProcessingException("\n".join(lines + [tr(
            "Give the CN table these codes, or set \"{}\" (LEAVE_MISSING_CODES_EMPTY) to leave "
            "their cells empty.").format(options.leave_missing_label)]))
    reason = no_cn_reason(survey.cells, inputs, options.leave_missing_label)
    if reason:
        raise NoCnError(reason)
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
