"""Polygon layers onto the run's grid: the features, as Processing hands them over (its filter and
its invalid-geometry setting applied, in the run's CRS), copied into a GeoPackage of the run
folder with each field value's index k, then burnt by GDAL's rasterizer."""

import os

from osgeo import ogr, osr
from qgis.core import QgsFeatureRequest, QgsProcessingFeatureSource

from . import cn_table, run_grid
from .grid_export import GridLayer
from .i18n import tr
from .program_run import Cancelled


def field_code(value):
    """A field value as a code: an integer for integers, integer-valued reals and text that
    reads as one, the trimmed text for other text, None for NULL and an empty text."""
    if value is None or (hasattr(value, "isNull") and value.isNull()):
        return None
    if isinstance(value, bool):
        return str(value)
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return int(value) if value.is_integer() else repr(value)
    code = cn_table.parse_code(str(value).strip())
    return code if code is not None else (str(value).strip() or None)


def basin_id(value):
    """A field value as a basin ID: a positive integer or a text; None for no basin."""
    code = field_code(value)
    if isinstance(code, int) and code <= 0:
        return None
    return code


def burnt_polygons(source, field, grid, crs, context, folder, name, as_code, geometries,
                   cancelled):
    """The polygon feature source on the grid as a GridLayer, and the number of cells that more
    than one polygon covers. Each feature's field value is as_code(value), a code or None
    (no-data, burnt as 0); when geometries is a dict, each code's geometries are kept in it.
    Cancelled is raised as soon as cancelled() returns true."""
    field_index = source.fields().lookupField(field)  # checked before the run
    vector_path = os.path.join(folder, name + ".gpkg")
    dataset = ogr.GetDriverByName("GPKG").CreateDataSource(vector_path)
    indices, stop = _copy_features(source, field_index, grid, crs, context, dataset, name,
                                   as_code, geometries, cancelled)
    dataset = None  # closed before the run folder can be removed
    if stop:
        raise stop
    raster, overlapping = run_grid.burnt(vector_path, name, grid,
                                         os.path.join(folder, name + ".tif"), len(indices),
                                         cancelled)
    values = tuple(sorted(indices, key=indices.get))
    return GridLayer(raster, 0, False, values), overlapping


def _copy_features(source, field_index, grid, crs, context, dataset, name, as_code, geometries,
                   cancelled):
    """Copies the features into a new layer of dataset with the index k of each one's code;
    returns {code: k} and the exception that stopped the copy (None when none did)."""
    request = QgsFeatureRequest().setDestinationCrs(crs, context.transformContext())
    request.setSubsetOfAttributes([field_index])
    # The context's invalid-geometry setting, applied here: QGIS's own check stops an
    # iteration from Python by an exception that crashes it.
    check = context.invalidGeometryCheck()
    reference = None
    if grid.wkt:
        reference = osr.SpatialReference()
        reference.ImportFromWkt(grid.wkt)
    layer = dataset.CreateLayer(name, reference, ogr.wkbUnknown)
    layer.CreateField(ogr.FieldDefn("k", ogr.OFTInteger))
    definition = layer.GetLayerDefn()
    indices = {}
    layer.StartTransaction()
    for feature in source.getFeatures(request,
                                      QgsProcessingFeatureSource.FlagSkipGeometryValidityChecks):
        if cancelled():
            layer.CommitTransaction()
            return indices, Cancelled()
        geometry = feature.geometry()
        if geometry.isNull() or geometry.isEmpty():
            continue
        if check != QgsFeatureRequest.GeometryNoCheck and not geometry.isGeosValid():
            if check == QgsFeatureRequest.GeometrySkipInvalid:
                continue
            layer.CommitTransaction()  # what was copied is left with the run folder
            return indices, run_grid.GridError(tr(
                "Feature {} of {} has an invalid geometry: fix it, or set Processing's invalid "
                "features filtering to skip or not to check such features.").format(
                    feature.id(), source.sourceName()))
        code = as_code(feature.attributes()[field_index])
        if code is not None and code not in indices:
            indices[code] = len(indices) + 1
        if code is not None and geometries is not None:
            geometries.setdefault(code, []).append(geometry)
        copied = ogr.Feature(definition)
        copied.SetField(0, indices.get(code, 0))
        copied.SetGeometry(ogr.CreateGeometryFromWkb(bytes(geometry.asWkb())))
        layer.CreateFeature(copied)
    layer.CommitTransaction()
    return indices, None
