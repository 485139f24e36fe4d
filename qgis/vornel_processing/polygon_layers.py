"""Polygon layers onto the run's grid, burnt by GDAL's rasterizer: a layer of a file that GDAL
opens from the file itself (gdal_polygons); any other (a memory layer, the selected features
only, another provider) as Processing hands it over (its filter and its invalid-geometry
setting applied, in the run's CRS), its features that meet the grid copied into a GeoPackage of
the run folder with each field value's index k."""

import os

from osgeo import ogr, osr
from qgis.core import (QgsFeatureRequest, QgsProcessingFeatureSource,
                       QgsProcessingFeatureSourceDefinition, QgsProviderRegistry, QgsRectangle)

from . import cn_table, gdal_polygons, run_grid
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


def gdal_source(layer, value, field, wkt):
    """The gdal_polygons.OgrLayer of a polygon layer that GDAL can burn from its file, or None:
    a layer of another provider than OGR, or handed over as its selected features only or a
    number of them (value: the parameter's value); wkt: its CRS as QGIS has it."""
    if isinstance(value, QgsProcessingFeatureSourceDefinition) and (
            value.selectedFeaturesOnly or getattr(value, "featureLimit", -1) != -1):
        return None
    if layer.providerType() != "ogr":
        return None
    parts = QgsProviderRegistry.instance().decodeUri("ogr", layer.source())
    if parts.get("layerId") not in (None, "", 0, "0") and not parts.get("layerName"):
        return None  # a layer by its number, which the name lookup does not take
    return gdal_polygons.ogr_layer(parts.get("path", ""), parts.get("layerName") or "",
                                   layer.subsetString() or "", field, wkt)


def burnt_polygons(item, grid, crs, context, folder, name, as_code, geometries, cancelled):
    """A polygon input (run_setup.Input) on the grid as a GridLayer, the number of cells that
    more than one polygon covers, and whether GDAL read the features from the file itself. Each
    feature's field value is as_code(value), a code or None (no-data, burnt as 0); when
    geometries is a dict, each code's geometries are kept in it (from the features as QGIS reads
    them). Cancelled is raised as soon as cancelled() returns true."""
    path = os.path.join(folder, name + ".tif")
    burn = None
    if item.ogr is not None and geometries is None:
        try:
            burn, indices = _gdal_burn(item, grid, context, as_code, cancelled)
        except gdal_polygons.QueryError:
            pass  # a filter that SQLite does not read: the features come through QGIS
    from_file = burn is not None
    if not from_file:
        vector_path = os.path.join(folder, name + ".gpkg")
        dataset = ogr.GetDriverByName("GPKG").CreateDataSource(vector_path)
        indices, stop = _copy_features(item.source, item.source.fields().lookupField(item.field),
                                       grid, crs, context, dataset, name, as_code, geometries,
                                       cancelled)
        dataset = None  # closed before the run folder can be removed
        if stop:
            raise stop
        burn = run_grid.copied_burn(vector_path, name, cancelled)
    raster, overlapping = run_grid.burnt(burn, item.named(), grid, path, len(indices))
    values = tuple(sorted(indices, key=indices.get))
    return GridLayer(raster, 0, False, values), overlapping, from_file


def _gdal_burn(item, grid, context, as_code, cancelled):
    """The burn of a layer from its file and {code: k}: k numbers the codes of the field's
    distinct values; the invalid-geometry setting applied to the features that meet the grid."""
    source = item.ogr
    bounds = gdal_polygons.layer_bounds(grid.bounds(), grid.wkt, item.wkt)
    check = int(context.invalidGeometryCheck())
    if check == gdal_polygons.ABORT_ON_INVALID:
        invalid = gdal_polygons.first_invalid(source, bounds)
        if invalid is not None:
            raise invalid_feature(invalid, item.layer.name())
    indices, by_value = {}, {}
    for value in gdal_polygons.field_values(source, check, bounds):
        code = as_code(value)
        if code is not None:
            by_value[value] = indices.setdefault(code, len(indices) + 1)
    return gdal_polygons.burn_indices(source, by_value, check, bounds, cancelled), indices


def invalid_feature(feature_id, layer_name):
    return run_grid.GridError(tr(
        "Feature {} of {} has an invalid geometry: fix it, or set Processing's invalid "
        "features filtering to skip or not to check such features.").format(
            feature_id, layer_name))


def _copy_features(source, field_index, grid, crs, context, dataset, name, as_code, geometries,
                   cancelled):
    """Copies the features into a new layer of dataset with the index k of each one's code;
    returns {code: k} and the exception that stopped the copy (None when none did)."""
    request = QgsFeatureRequest().setDestinationCrs(crs, context.transformContext())
    request.setSubsetOfAttributes([field_index])
    request.setFilterRect(QgsRectangle(*grid.bounds()))  # in the destination CRS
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
            return indices, invalid_feature(feature.id(), source.sourceName())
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
