"""The outputs all or nothing: each file that an output makes whole (the CN raster, a CSV with its
CSVT, a new GeoPackage, a shapefile's files) is written under a name of its own beside its final
one and renamed into place once every output is complete; a layer added to a database (an "ogr:"
destination, a memory layer) is written last, once every file is in place. Before anything
runs, each output's folder must take a new file, and no output may be an input's file or
another output's."""

import os
import re
import tempfile
from dataclasses import dataclass

from qgis.core import (QgsFeature, QgsFeatureSink, QgsProcessingContext, QgsProcessingException,
                       QgsProcessingOutputLayerDefinition)

from . import grid_export
from .errors import VornelError
from .i18n import tr
from .leftovers import remove_temporary

# A destination that names a provider ("ogr:", "memory:", "postgres:"), not a file; a Windows
# drive has one letter.
_PROVIDER_URI = re.compile(r"^[A-Za-z][A-Za-z0-9_]+:")


class OutputError(VornelError, ValueError):
    """An output that cannot be written where it is asked for, with the reason in its message."""


@dataclass(frozen=True)
class SinkPlan:
    """Where a feature sink output goes: its parameter's name, its file ("" for a layer written
    in place: a memory layer, a database's), the hidden name it is written under, and the
    parameter's definition (which says whether it loads into a project)."""

    name: str
    final: str
    temporary: str
    definition: object


def sink_plan(parameters, name):
    value = parameters.get(name)
    definition = value if isinstance(value, QgsProcessingOutputLayerDefinition) else None
    target = definition.sink.staticValue() if definition is not None else value
    target = "" if target is None else str(target)
    if (not target or target == "TEMPORARY_OUTPUT" or _PROVIDER_URI.match(target)
            or "|" in target):
        return SinkPlan(name, "", "", definition)
    return SinkPlan(name, target, grid_export.temporary_beside(target, hidden=False), definition)


def _same(first, second):
    return os.path.normcase(os.path.realpath(first)) == os.path.normcase(
        os.path.realpath(second))


def _folder_refusal(label, path):
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        return tr("The folder of {} does not exist: {}").format(label, folder)
    if os.path.isdir(path):
        return tr("{} names a folder, not a file: {}").format(label, path)
    try:
        descriptor, probe = tempfile.mkstemp(dir=folder, prefix=".vornel-probe-")
    except OSError as error:
        return tr("{} cannot be written in {}: {}").format(label, folder,
                                                             error.strerror or error)
    os.close(descriptor)
    os.remove(probe)
    return ""


def _files_of(path):
    """path and the files of the dataset that GDAL opens there: a shapefile's .shp, .shx and
    .dbf for any of them. An output put in place removes the files of what was at its path."""
    return {os.path.normcase(os.path.realpath(name))
            for name in [path] + grid_export.dataset_files(path)}


def check_outputs(outputs, inputs):
    """Raises OutputError for the first output (label, path) whose folder does not take a new
    file, that names a file of an input's dataset (inputs: (named, path)) or another output's."""
    inputs = [(named, source, _files_of(source)) for named, source in inputs]
    for k, (label, path) in enumerate(outputs):
        refusal = _folder_refusal(label, path)
        if refusal:
            raise OutputError(refusal)
        at_stake = _files_of(path)
        for named, _, files in inputs:
            if at_stake & files:
                raise OutputError(tr("{} would replace the file of {}: {}").format(
                    label, named, path))
        for other_label, other in outputs[:k]:
            if _same(path, other):
                raise OutputError(tr("{} and {} name the same file: {}").format(
                    other_label, label, path))


def write_rows(algorithm, parameters, context, plan, fields, geometry_type, crs, rows):
    """Writes rows (attributes, geometry or None) into the sink output of plan, under its
    hidden name for a file, and closes it; returns the sink's id."""
    if plan.temporary:
        parameters = dict(parameters, **{plan.name: plan.temporary})
    # A CSV keeps its numbers as numbers when read back through its .csvt file.
    path = plan.final or ""
    # Its integers unquoted, as its reals are: GDAL's default quotes them.
    layer_options = (["CREATE_CSVT=YES", "STRING_QUOTING=IF_NEEDED"]
                     if path.lower().endswith(".csv") else [])
    try:
        sink, sink_id = algorithm.parameterAsSink(
            parameters, plan.name, context, fields, geometry_type, crs,
            layerOptions=layer_options)
    except QgsProcessingException as error:
        if not plan.temporary:
            raise
        # QGIS's message names the file it was asked for: the user's, not the hidden one.
        raise OutputError(str(error).replace(plan.temporary, plan.final)) from None
    if sink is None:
        raise QgsProcessingException(algorithm.invalidSinkError(parameters, plan.name))
    for row, geometry in rows:
        feature = QgsFeature(fields)
        feature.setAttributes(list(row))
        if geometry is not None:
            geometry.convertToMultiType()
            feature.setGeometry(geometry)
        if not sink.addFeature(feature, QgsFeatureSink.FastInsert):
            raise OutputError(tr("The basin table {} cannot be written: {}").format(
                path or sink_id, sink.lastError()))
    if not sink.flushBuffer():
        raise OutputError(tr("The basin table {} cannot be written: {}").format(
            path or sink_id, sink.lastError()))
    del sink  # closed: its file complete
    return sink_id


def check_replaceable(paths):
    """Raises OutputError for the first existing file of paths that Windows would not let a
    rename replace (a CSV open in a spreadsheet), before any file is put in place. Elsewhere a
    rename replaces any file, open or read-only."""
    if os.name != "nt":
        return
    for path in paths:
        if not os.path.exists(path):
            continue
        try:
            with open(path, "r+b"):
                pass
        except OSError as error:
            raise OutputError(tr("{} cannot be replaced: {} (is it open in another program?)")
                              .format(path, error.strerror or error)) from None


def put_sinks_in_place(plans, context):
    """Renames each file sink into place, and has it loaded on completion where its definition
    asks for a project."""
    for plan in plans:
        if not plan.temporary:
            continue
        grid_export.put_in_place(plan.temporary, plan.final)
        definition = plan.definition
        if definition is not None and definition.destinationProject is not None:
            context.addLayerToLoadOnCompletion(plan.final, QgsProcessingContext.LayerDetails(
                definition.destinationName or plan.name, definition.destinationProject,
                plan.name))


def remove_temporaries(paths):
    for path in paths:
        if path:
            remove_temporary(path)
