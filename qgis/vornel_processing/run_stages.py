"""The stages of a run in its folder: (1) each layer on the run's grid (as it is, warped, or burnt
from polygons) and the pass that checks its codes against the table; (2) each layer exported to
the folder as an ESRI ASCII grid of classes; (3) the program's run; (4) its CN grid converted
back to the output raster; (5) vornel.csv read back as the basin table's rows."""

import os
import shutil
from contextlib import contextmanager
from dataclasses import dataclass

from osgeo import gdal, gdal_array
from qgis.core import QgsField, QgsFields, QgsProcessingException
from qgis.PyQt.QtCore import QVariant

from . import cn_conversion, cn_table, fixed_text, grid_export, grid_stream, grid_texts
from . import polygon_layers, program_run, run_folder, run_grid, stage_times, storm
from . import value_survey
from .cancelling import cancel_check
from .errors import VornelError
from .i18n import count_text, tr
from .run_checks import NoCnError, no_cn_reason
from .run_setup import cell_text, raster_path, unit_of, wkt_of

# The progress of each stage ends at: the pass over the grid, the three exports, the program's
# run, the conversion of the CN grid (100). Through pipes, the program's run and the conversion
# share EXPORTS_END..100.
SURVEY_END, EXPORTS_END, PROGRAM_END = 15, 60, 80
# GDAL's block cache while the algorithm reads, in bytes: reads go block by block, so a small
# cache serves them, and QGIS's own setting is put back afterwards.
GDAL_CACHE_BYTES = 64 << 20
# A basin is named in a warning when more than this share of its cells is empty.
EMPTY_SHARE = 0.5
# The lines of the program's run log that a failure quotes where no LOG output keeps it.
QUOTED_LOG_LINES = 5


@contextmanager
def bounded_gdal_cache():
    previous = gdal.GetCacheMax()
    gdal.SetCacheMax(min(previous, GDAL_CACHE_BYTES))
    try:
        yield
    finally:
        gdal.SetCacheMax(previous)


def prepared_layer(item, role, grid, crs, options, context, folder, feedback, cancelled):
    """Stage 1 for one layer: the layer on the run's grid as a GridLayer, and the log says
    what was done."""
    if item.is_polygon:
        as_code = polygon_layers.basin_id if role == "basins" else polygon_layers.field_code
        geometries = options.geometries if role == "basins" else None
        layer, overlapping, from_file = polygon_layers.burnt_polygons(
            item, grid, crs, context, folder, role, as_code, geometries, cancelled)
        feedback.pushInfo(tr("{}: burnt by cell centre from field {}{}, {} cells under more "
                             "than one polygon (the last one's value kept)").format(
                                 item.named(), item.field,
                                 tr(" of its file") if from_file else "",
                                 count_text(overlapping)))
        return layer
    path = raster_path(item.layer)
    dataset = grid_export.open_raster(path)
    nodata = dataset.GetRasterBand(1).GetNoDataValue()
    if item.layer.crs() == crs and run_grid.on_grid(dataset, grid):
        feedback.pushInfo(tr("{}: on the run's grid").format(item.named()))
        return grid_export.GridLayer(dataset, nodata, False, source=path)
    window = run_grid.window_on_grid(dataset, grid, path) if item.layer.crs() == crs else None
    if window is not None:
        feedback.pushInfo(tr("{}: on the run's cells, read as a window of its own").format(
            item.named()))
        return window
    # The layer's CRS as QGIS has it, which a user may have set where the file has none.
    warped = run_grid.warped(dataset, wkt_of(item.layer.crs()), grid, options.resampling,
                             item.named(), os.path.join(folder, role + ".tif"),
                             cancelled)
    source_size = abs(dataset.GetGeoTransform()[1])
    method = (tr("nearest"), tr("mode"))[options.resampling]
    feedback.pushInfo(tr("{}: warped {} \u2192 {}, {}").format(
        item.named(), cell_text(source_size, item.layer.crs()), cell_text(grid.cellsize, crs),
        method))
    return grid_export.GridLayer(warped, warped.GetRasterBand(1).GetNoDataValue(),
                                 warped.RasterCount > 1)


def missing_code_lines(inputs, survey, table):
    lines = []
    for item, missing, table_codes in (
            (inputs[0], survey.missing_land_use, table.land_use_codes),
            (inputs[1], survey.missing_permeability, table.permeability_codes)):
        for code in sorted(missing, key=cn_table.code_order):
            lines.append(tr("{} code {}: {} cells in basins, not in the CN table").format(
                item.named(), code, count_text(missing[code])) + near_code(code, table_codes))
    return lines


def near_code(code, table_codes):
    """For a text code that the table lacks, the table's codes that differ from it only in
    letter case or spaces, as a hint: codes match exactly."""
    if not isinstance(code, str):
        return ""
    folded = "".join(code.split()).casefold()
    near = [other for other in table_codes if isinstance(other, str)
            and "".join(other.split()).casefold() == folded]
    if not near:
        return ""
    return " " + tr("(the table has {}: codes match exactly, letter case and spaces "
                    "included)").format(", ".join(repr(other) for other in near))


def ids_beyond_int64(basins, ids):
    """The refusal of basin IDs that the basin table's integer column cannot hold."""
    return tr("{} holds basin IDs above 9223372036854775807, the largest that the basin table's "
              "integer column holds: {}. Renumber the basins.").format(
                  basins.named(), cn_table.listed(sorted(ids)))


@dataclass(frozen=True)
class RunContext:
    """What every stage of a run reads: its folder, the run's request (run_request.Request),
    Processing's context and feedback, the cancel check, the busy times."""

    folder: str
    request: object
    context: object
    feedback: object
    cancelled: object
    busy: object


@dataclass(frozen=True)
class Prepared:
    """The layers on the run's grid (grid_export.GridLayer), each one's class lookup, and the
    basin IDs, whose classes are 1..len(ids) in order."""

    layers: list
    lookups: list
    ids: tuple


def run_context(folder, request, context, feedback):
    return RunContext(folder, request, context, feedback, cancel_check(feedback),
                      stage_times.BusyTimes())


def stop_for_codes(run, survey):
    """The stops that the pass over the grid finds: IDs no integer column holds, codes that the
    table lacks (warnings where such cells are left empty), no cell that would get a CN."""
    inputs, options = run.request.inputs, run.request.options
    if survey.ids_beyond_int64:
        raise QgsProcessingException(ids_beyond_int64(inputs[2], survey.ids_beyond_int64))
    lines = missing_code_lines(inputs, survey, run.request.table)
    if lines and not options.leave_missing_empty:
        raise QgsProcessingException("\n".join(lines + [tr(
            "Give the CN table these codes, or set \"{}\" (LEAVE_MISSING_CODES_EMPTY) to leave "
            "their cells empty.").format(options.leave_missing_label)]))
    reason = no_cn_reason(survey.cells, inputs, options.leave_missing_label)
    if reason:
        raise NoCnError(reason)
    for line in lines:
        run.feedback.pushWarning(line)


def prepare(run):
    """Stage 1: each layer on the run's grid, and the pass over it that checks the codes."""
    busy, request, table = run.busy, run.request, run.request.table
    with busy.stage("preparing"):
        layers = [prepared_layer(item, role, request.grid, request.crs, request.options,
                                 run.context, run.folder, run.feedback, run.cancelled)
                  for item, role in zip(request.inputs, ("land_use", "permeability", "basins"))]
    lookups = [grid_export.class_lookup(layers[0], table.land_use_classes()),
               grid_export.class_lookup(layers[1], table.permeability_classes())]
    with busy.stage("checks"):
        arguments = (layers[0], layers[1], layers[2], lookups[0], lookups[1], request.grid.nrows,
                     lambda fraction: run.feedback.setProgress(SURVEY_END * fraction),
                     run.cancelled)
        survey = value_survey.survey(*arguments, busy=busy)
    stop_for_codes(run, survey)
    ids = tuple(sorted(survey.basin_ids if layers[2].values is None else layers[2].values,
                       key=cn_table.code_order))
    lookups.append(grid_export.class_lookup(layers[2], {basin: k + 1 for k, basin in
                                                        enumerate(ids)}))
    return Prepared(layers, lookups, ids)


def program_grids(run, prepared, grid_nodata):
    """The program's three input grids as grid_texts.GridSource, by file name."""
    geometry = run.request.grid.geometry()
    nodata_texts = (str(grid_nodata), str(run_folder.CLASS_NODATA), str(run_folder.CLASS_NODATA))
    counts = (run.request.table.n1, run.request.table.n2, len(prepared.ids))
    names = (run_folder.LAND_USE_GRID, run_folder.PERMEABILITY_GRID, run_folder.BASIN_GRID)
    return {name: grid_texts.GridSource(layer, run_folder.grid_header(geometry, text), lookup,
                                         count)
            for name, layer, text, lookup, count in zip(names, prepared.layers, nodata_texts,
                                                        prepared.lookups, counts)}


def cn_target(run, written, output, nodata, grid_nodata):
    """The CN raster that the program's grid becomes as it is read (cn_conversion.CnTarget), or
    None where GDAL's copy of cn.asc makes it: another format than GeoTIFF, or CN fields of more
    than one width."""
    table, grid = run.request.table, run.request.grid
    if not (cn_conversion.can_stream_to(run.request.driver) and
            fixed_text.fixed_width_cns(table.values, grid_nodata)):
        return None
    data_type = run_folder.cn_data_type(table, nodata)
    return cn_conversion.CnTarget(
        written, output, run.request.driver, data_type, nodata, grid.geotransform(), grid.wkt,
        fixed_text.CnDecoder(grid.ncols, table.values, grid_nodata, nodata,
                             gdal_array.GDALTypeCodeToNumericTypeCode(
                                 gdal.GetDataTypeByName(data_type))),
        grid.nrows)


def stage_progress(feedback, exports):
    """progress(stage, fraction) for grid_stream.run_streams: the exports (stages 0 to
    exports - 1) share SURVEY_END..EXPORTS_END, the program runs to PROGRAM_END, the
    conversion to 100; the two at once (through pipes) from EXPORTS_END to 100."""
    step = (EXPORTS_END - SURVEY_END) / exports
    starts = ([SURVEY_END + k * step for k in range(exports)] +
              [EXPORTS_END, PROGRAM_END, EXPORTS_END])
    stops = [SURVEY_END + (k + 1) * step for k in range(exports)] + [PROGRAM_END, 100, 100]

    def progress(index, fraction):
        feedback.setProgress(starts[index] + (stops[index] - starts[index]) * fraction)

    return progress


@dataclass(frozen=True)
class ProgramRun:
    """The program's run on the exported grids (grid_stream's outcome), the CN raster it was
    streamed into (cn_conversion.CnTarget, None where GDAL converts cn.asc afterwards), the
    raster's no-data value and the stages' progress (stage_progress), which a conversion
    afterwards goes on with."""

    streamed: object
    target: object
    nodata: object
    progress: object


def run_program(run, prepared, written, output):
    """Stages 2 to 4: the exports, the program and the CN grid back, at once where they can."""
    nodata = run_folder.land_use_nodata(run.request.table)
    grid_nodata = (fixed_text.exported_nodata(run.request.table.values, nodata)
                   if cn_conversion.can_stream_to(run.request.driver) else nodata)
    grids = program_grids(run, prepared, grid_nodata)
    with open(os.path.join(run.folder, run_folder.CONTROL_FILE), "w", encoding="ascii",
              newline="\n") as control:
        control.write(run_folder.control_file(run.request.table, len(prepared.ids)))
    target = cn_target(run, written, output, nodata, grid_nodata)
    progress = stage_progress(run.feedback, len(grids))
    streamed = grid_stream.run_streams(
        run.folder, grids, run_folder.CN_GRID, target,
        lambda stop, follow: run_in(run, stop, follow),
        run.busy, progress, run.cancelled)
    if run.cancelled():
        raise program_run.Cancelled()
    return ProgramRun(streamed, target, nodata, progress)


def program_outputs(run, prepared, ran, written, output, log_path):
    """Stage 5: the basin table's rows; the CN raster converted where it was not streamed, and
    the runoff raster, at written and beside it."""
    streamed = ran.streamed
    rows = program_results(run, streamed, prepared.ids, log_path)
    if ran.target is None:
        with run.busy.stage("conversion"):
            grid_export.convert_cn_grid(
                os.path.join(run.folder, run_folder.CN_GRID), written, output, run.request.driver,
                run_folder.cn_data_type(run.request.table, ran.nodata), ran.nodata,
                run.request.grid.geotransform(), run.request.grid.wkt,
                lambda fraction: ran.progress(grid_stream.CONVERSION_STAGE, fraction),
                run.cancelled)
    elif not streamed.converted:
        raise program_run.ProgramError(
            tr("The program {} wrote no CN grid.").format(run.request.program.path))
    if run.request.options.storm and run.request.options.storm.output:
        with run.busy.stage("runoff raster"):
            storm.write_runoff_raster(os.path.join(run.folder, storm.RUNOFF_GRID), written,
                                      run.request.options.storm, run.cancelled)
    return rows


def run_stages(run, written, output, log_path):
    """The stages of a run in its folder; returns the basin IDs and the basin table's rows, the
    CN raster written whole at written (output: the name that messages give it). The program's
    log is copied to log_path (None: not kept) before anything after the program can fail."""
    prepared = prepare(run)
    ran = run_program(run, prepared, written, output)
    kept_log, log_note = keep_log(run.folder, log_path)
    try:
        rows = program_outputs(run, prepared, ran, written, output, log_path)
    except (VornelError, OSError) as error:
        if log_note:
            error.add_note(log_note)  # a failure after the program's run tells where its log is
        raise
    if not kept_log:
        raise program_run.ProgramError(log_note)
    run.feedback.pushDebugInfo(run.busy.text())
    return prepared.ids, rows


def program_results(run, streamed, ids, log_path):
    """The basin table's rows from the program's vornel.csv, each with its basin's own ID, once
    the program has run; its failure, or the conversion's, raised as ProgramError or as it
    came."""
    if streamed.run.status != 0:
        raise program_run.ProgramError(program_failure(
            streamed.run, run.folder, run.request.inputs, run.request.crs, quoted=log_path is None))
    report_path = os.path.join(run.folder, run_folder.BASIN_REPORT)
    if not os.path.isfile(report_path):
        raise program_run.ProgramError(
            tr("The program {} wrote no vornel.csv: it is too old for this plugin; install "
               "a newer VORNEL.").format(run.request.program.path))
    with run.busy.stage("basin table"):
        with open(report_path, "rb") as report:
            rows = [(ids[k],) + row[1:] for k, row in
                    enumerate(run_folder.read_basin_report(report.read()))]
    if streamed.failure is not None:
        raise streamed.failure
    return rows


def run_in(context, stop, follow):
    """The program's run until it ends or stop() turns true, follow() called at each check to
    tell its progress (its console is buffered in a pipe); the console echoed from the
    first file name on, but for the rows' dots (the progress bar shows them). The banner and
    the licence before it are left out: qgis_process prints even the debug level. With a
    storm, the program gets its options."""
    folder, program, feedback = context.folder, context.request.program, context.feedback
    arguments = context.request.options.storm.arguments if context.request.options.storm else ()
    feedback.pushInfo(tr("Running {} (from {}){}").format(
        program.path, program.source, "".join(" " + argument for argument in arguments)))
    run = program_run.run_program(program.path, folder, stop, follow, arguments)
    files = {run_folder.LAND_USE_GRID, run_folder.PERMEABILITY_GRID, run_folder.BASIN_GRID,
             run_folder.CN_GRID}
    shown = False
    for line in run.console.splitlines():
        shown = shown or line.strip() in files
        if shown and not (line.strip() and line.strip().strip(".") == ""):
            feedback.pushConsoleInfo(line)
    return run


def keep_log(folder, log_path):
    """Copies the program's run log to the LOG output; whether it was copied, and the line that
    says where it is or why it is not there. With no LOG (log_path None), nothing is copied and
    nothing is said."""
    if log_path is None:
        return True, ""
    source = os.path.join(folder, run_folder.RUN_LOG)
    if not os.path.isfile(source):
        return False, tr("The program wrote no run log.")
    try:
        shutil.copyfile(source, log_path)
    except OSError as error:
        return False, tr("The run log cannot be copied to {}: {}").format(
            log_path, error.strerror or error)
    return True, tr("The run log is {}").format(log_path)


def program_failure(run, folder, inputs, crs, quoted=False):
    """The program's last line and what it means with the run's own layers; quoted: the last
    lines of its run log too, where no LOG output keeps the log to tell them."""
    message = tr("VORNEL ended with status {}: {}").format(run.status, run.last_line())
    meaning = run_folder.stop_meaning(run.last_line(), folder, [item.named() for item in inputs],
                                      unit_of(crs))
    if meaning:
        message += "\n" + meaning
    if quoted:
        try:
            with open(os.path.join(folder, run_folder.RUN_LOG), encoding="latin-1") as log:
                lines = [line.rstrip() for line in log if line.strip()]
        except OSError:
            lines = []
        if lines:
            message += "\n" + tr("The program's run log ends with:") + "".join(
                "\n> " + line for line in lines[-QUOTED_LOG_LINES:])
    return message


def warn_of_empty_basins(ids, rows, feedback):
    for basin, row in zip(ids, rows):
        cells, valid, land_use_gaps, permeability_gaps = row[1:5]
        if cells == 0:
            feedback.pushWarning(tr("Basin {} has no cell on the run's grid.").format(basin))
        elif cells - valid > EMPTY_SHARE * cells:
            feedback.pushWarning(
                tr("Basin {}: {} of its {} cells are empty (nulle_uso {}, nulle_permeabilita "
                   "{}).").format(basin, *(count_text(number) for number in (
                       cells - valid, cells, land_use_gaps, permeability_gaps))))


def basin_fields(ids, runoff=False):
    """vornel.csv's columns, with a storm's runoff columns; the basin's own, bacino, holds the
    IDs as the layer holds them."""
    text_ids = any(isinstance(basin, str) for basin in ids)
    fields = QgsFields()
    columns = run_folder.BASIN_REPORT_COLUMNS + (run_folder.RUNOFF_COLUMNS if runoff else ())
    for name, integer in columns:
        kind = QVariant.LongLong if integer else QVariant.Double
        if name == run_folder.BASIN_REPORT_COLUMNS[0][0] and text_ids:
            kind = QVariant.String
        fields.append(QgsField(name, kind))
    return fields
