"""The run of a request (run_request.Request) in a folder of its own, then its outputs: every
output file is written beside its final one under a hidden name and renamed into place once all
are complete, so that a failure or a cancel leaves what was there."""

import shutil
import tempfile

from qgis.core import QgsCoordinateReferenceSystem, QgsGeometry, QgsWkbTypes

from . import grid_export, leftovers
from .outputs import check_replaceable, put_sinks_in_place, remove_temporaries, write_rows
from .run_stages import (basin_fields, bounded_gdal_cache, run_context, run_stages,
                         warn_of_empty_basins)


def run_request(algorithm, parameters, context, feedback, request):
    """The run and its outputs; returns the algorithm's results, by output parameter."""
    options = request.options
    folder = tempfile.mkdtemp(prefix=leftovers.RUN_FOLDER_PREFIX)
    written = grid_export.temporary_beside(request.output)
    temporaries = [written] + [plan.temporary for plan in request.plans.values()
                               if plan.temporary]
    if options.storm and options.storm.written:
        temporaries.append(options.storm.written)
    try:
        leftovers.mark(folder, temporaries)
        with bounded_gdal_cache():
            run = run_context(folder, request, context, feedback)
            ids, rows = run_stages(run, written, request.output, request.log_path)
        warn_of_empty_basins(ids, rows, feedback)
        results = write_outputs(algorithm, parameters, context, request, ids, rows, written)
        feedback.setProgress(100)  # every output in place, whichever callback a stage ended on
        return results
    finally:
        remove_temporaries(temporaries)  # nothing is left of them once in place
        shutil.rmtree(folder, ignore_errors=True)


def write_outputs(algorithm, parameters, context, request, ids, rows, written):
    """The basin table and polygons written beside their final names, then every file put in
    place, the CN raster (written whole at written) first; a layer written in place (a
    database's) comes last."""
    plans, options, output = request.plans, request.options, request.output
    fields = basin_fields(ids, options.storm is not None)
    contents = {algorithm.BASIN_TABLE: (QgsWkbTypes.NoGeometry, QgsCoordinateReferenceSystem(),
                                        [(row, None) for row in rows])}
    if algorithm.BASIN_POLYGONS in plans:
        dissolved = [QgsGeometry.unaryUnion(options.geometries.get(basin, [])) for basin in ids]
        contents[algorithm.BASIN_POLYGONS] = (QgsWkbTypes.MultiPolygon, request.crs,
                                              list(zip(rows, dissolved)))
    results = {algorithm.OUTPUT: output}
    if request.log_path:
        results[algorithm.LOG] = request.log_path
    for name, plan in plans.items():
        if plan.temporary:
            write_rows(algorithm, parameters, context, plan, fields, *contents[name])
            results[name] = plan.final
    check_replaceable([output] + [plan.final for plan in plans.values() if plan.temporary])
    grid_export.put_in_place(written, output)
    if options.storm and options.storm.output:
        grid_export.put_in_place(options.storm.written, options.storm.output)
        results[algorithm.RUNOFF] = options.storm.output
    put_sinks_in_place(plans.values(), context)
    for name, plan in plans.items():
        if not plan.temporary:
            results[name] = write_rows(algorithm, parameters, context, plan, fields,
                                       *contents[name])
    return results
