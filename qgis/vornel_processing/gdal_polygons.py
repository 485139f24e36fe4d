"""Polygon layers of files that GDAL opens, burnt by GDAL from the file itself: one SQL query
(SQLite's, which every OGR source takes) gives each feature the index k of its code, its
filter is the layer's own, only the features that meet the run's grid are read (through the
source's spatial index where it has one), and GDAL's rasterizer reprojects them where their CRS
is not the grid's. No feature passes through QGIS or Python."""

from dataclasses import dataclass

from osgeo import gdal, ogr, osr

from .errors import VornelError
from .run_grid import burn_at_once

# The field types whose values the query compares as they are.
_PLAIN_TYPES = (ogr.OFTInteger, ogr.OFTInteger64, ogr.OFTReal, ogr.OFTString)
# Processing's invalid-geometry settings, as QgsFeatureRequest numbers them.
NO_CHECK, SKIP_INVALID, ABORT_ON_INVALID = 0, 1, 2


class QueryError(VornelError, ValueError):
    """A query that GDAL does not take on the layer (a filter in a syntax of another dialect),
    with GDAL's message: the layer is then read through QGIS."""


@dataclass(frozen=True)
class OgrLayer:
    """A polygon layer as GDAL opens it: the file, the layer's name, its filter (a WHERE clause,
    "" for none), its field's name, the name of its geometry column, and the condition that
    keeps the features whose bounding boxes meet a rectangle, its corners as {0} to {3}."""

    path: str
    name: str
    subset: str
    field: str
    geometry: str
    meets: str


def ogr_layer(path, layer_name, subset, field, wkt):
    """The OgrLayer of a file's layer (the first one when layer_name is ""), or None where GDAL
    cannot burn it as QGIS reads it: no such file or layer, a filter that is a whole query, a
    field of another type than integer, real or text, or a CRS other than wkt (the one QGIS
    gives the layer, which a user may have set)."""
    if subset.strip().lower().startswith("select"):
        return None
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        dataset = gdal.OpenEx(path, gdal.OF_VECTOR | gdal.OF_READONLY)
    finally:
        gdal.PopErrorHandler()
    if dataset is None:
        return None
    layer = dataset.GetLayerByName(layer_name) if layer_name else dataset.GetLayer(0)
    if layer is None:
        return None
    definition = layer.GetLayerDefn()
    index = definition.GetFieldIndex(field)
    if index < 0 or definition.GetFieldDefn(index).GetType() not in _PLAIN_TYPES:
        return None
    if not _same_crs(layer.GetSpatialRef(), wkt):
        return None
    geometry = layer.GetGeometryColumn() or "GEOMETRY"
    return OgrLayer(path, layer.GetName(), subset.strip(), field, geometry,
                    _meets(dataset, layer.GetName(), geometry))


def _meets(dataset, name, geometry):
    """The condition on a rectangle (xmin {0}, ymin {1}, xmax {2}, ymax {3}) that the features'
    bounding boxes meet: through a GeoPackage's spatial index where it has one (Spatialite's
    functions do not read a GeoPackage's geometries), by Spatialite's elsewhere."""
    if dataset.GetDriver().ShortName != "GPKG":
        return "MbrIntersects({}, BuildMbr({{0!r}}, {{1!r}}, {{2!r}}, {{3!r}}))".format(
            _quoted(geometry))
    index = "rtree_{}_{}".format(name, geometry)
    found = dataset.ExecuteSQL("SELECT name FROM sqlite_master WHERE type = 'table' AND name = "
                               "{}".format(_literal(index)), dialect="SQLITE")
    try:
        indexed = found is not None and found.GetFeatureCount() > 0
    finally:
        if found is not None:
            dataset.ReleaseResultSet(found)
    if indexed:
        return ("ROWID IN (SELECT id FROM {} WHERE minx <= {{2!r}} AND maxx >= {{0!r}} AND "
                "miny <= {{3!r}} AND maxy >= {{1!r}})".format(_quoted(index)))
    return "ST_EnvIntersects({}, {{0!r}}, {{1!r}}, {{2!r}}, {{3!r}})".format(_quoted(geometry))


def _same_crs(reference, wkt):
    if reference is None or not wkt:
        return reference is None and not wkt
    other = osr.SpatialReference()
    other.ImportFromWkt(wkt)
    return bool(reference.IsSame(other, ["IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES"]))


def _quoted(name):
    return '"{}"'.format(name.replace('"', '""'))


def _literal(value):
    if isinstance(value, str):
        return "'{}'".format(value.replace("'", "''"))
    return repr(value)


def _where(source, *conditions):
    parts = ["({})".format(source.subset)] if source.subset else []
    parts += list(conditions)
    return " WHERE " + " AND ".join(parts) if parts else ""


def _query(dataset, sql, bounds):
    """The result layer of sql on dataset, limited to the features that meet the rectangle
    bounds (in the layer's CRS) when it is given."""
    spatial = None
    if bounds is not None:
        xmin, ymin, xmax, ymax = bounds
        spatial = ogr.CreateGeometryFromWkt("POLYGON(({0} {1},{2} {1},{2} {3},{0} {3},{0} {1}))"
                                            .format(xmin, ymin, xmax, ymax))
    return dataset.ExecuteSQL(sql, spatialFilter=spatial, dialect="SQLITE")


def _filters(source, check, bounds):
    """The conditions that keep the features that meet bounds (by their bounding boxes, as
    QGIS's filter rectangle does) and, with SKIP_INVALID, have a valid geometry."""
    geometry = _quoted(source.geometry)
    kept = []
    if bounds is not None:  # first: the bounding box is cheap, a validity check is not
        kept.append(source.meets.format(*bounds))
    return kept + (["ST_IsValid({})".format(geometry)] if check == SKIP_INVALID else [])


def _checked_query(dataset, sql, bounds):
    """_query's result layer, or QueryError with GDAL's message."""
    gdal.ErrorReset()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        result = _query(dataset, sql, bounds)
    except RuntimeError as error:  # where GDAL's exceptions are on
        raise QueryError(str(error)) from None
    finally:
        gdal.PopErrorHandler()
    if result is None:
        raise QueryError(gdal.GetLastErrorMsg())
    return result


def field_values(source, check, bounds):
    """Every distinct value of the layer's field among the features that its filter keeps and
    that meet bounds, the invalid ones left out with SKIP_INVALID."""
    dataset = gdal.OpenEx(source.path, gdal.OF_VECTOR | gdal.OF_READONLY)
    result = _checked_query(dataset, "SELECT DISTINCT {} FROM {}{}".format(
        _quoted(source.field), _quoted(source.name),
        _where(source, *_filters(source, check, bounds))), None)
    try:
        return [feature.GetField(0) for feature in result]
    finally:
        dataset.ReleaseResultSet(result)


def first_invalid(source, bounds):
    """The id of the first feature that meets bounds and has an invalid geometry, or None."""
    geometry = _quoted(source.geometry)
    dataset = gdal.OpenEx(source.path, gdal.OF_VECTOR | gdal.OF_READONLY)
    # The bounding boxes first, so that only the features near the grid are checked.
    result = _checked_query(dataset, "SELECT ROWID + 0 AS vornel_id, {} FROM {}{}".format(
        geometry, _quoted(source.name), _where(source, *_filters(source, NO_CHECK, bounds),
                                               "NOT ST_IsValid({})".format(geometry))), bounds)
    try:
        feature = result.GetNextFeature()
        return None if feature is None else feature.GetField(0)
    finally:
        dataset.ReleaseResultSet(result)


def index_query(source, indices, check):
    """The query that gives each feature the index k of its field's value (indices: {value:
    k}; any other value, and NULL, 0) in the layer's order, the invalid ones left out when
    check is SKIP_INVALID; with indices None, the geometries alone."""
    geometry = _quoted(source.geometry)
    selected = geometry
    if indices is not None:
        cases = " ".join("WHEN {} = {} THEN {}".format(_quoted(source.field), _literal(value),
                                                       k) for value, k in indices.items())
        selected = "{} AS k, {}".format("CASE {} ELSE 0 END".format(cases) if cases else "0",
                                        geometry)
    valid = ["ST_IsValid({})".format(geometry)] if check == SKIP_INVALID else []
    return "SELECT {} FROM {}{}".format(selected, _quoted(source.name), _where(source, *valid))


def _burn(source, sql, raster, arguments, bounds, cancelled):
    """Burns the features of sql into raster with gdal.RasterizeLayer's arguments, on a dataset
    of its own (each thread opens one); None, or GDAL's message when it failed."""
    gdal.ErrorReset()
    # Quiet: a failure's message is returned, and a cancel is no error.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        dataset = gdal.OpenEx(source.path, gdal.OF_VECTOR | gdal.OF_READONLY)
        result = _query(dataset, sql, bounds)
        if result is None:
            return gdal.GetLastErrorMsg()
        try:
            status = gdal.RasterizeLayer(
                raster, [1], result,
                callback=lambda fraction, message, data: 0 if cancelled() else 1, **arguments)
        finally:
            dataset.ReleaseResultSet(result)
        return None if status == 0 else gdal.GetLastErrorMsg() or "stopped"
    except RuntimeError as error:  # where GDAL's exceptions are on
        return str(error)
    finally:
        gdal.PopErrorHandler()


def burn_indices(source, indices, check, bounds, cancelled):
    """A burn for run_grid.burnt: into target each cell's index k of the last feature over its
    centre, into coverage how many features lie over it, at once. Raises Cancelled once
    cancelled() turns true, or ValueError with GDAL's message."""
    sql, counting = index_query(source, indices, check), index_query(source, None, check)

    def burn(target, coverage):
        burns = ((sql, target, dict(options=["ATTRIBUTE=k"])),
                 (counting, coverage, dict(burn_values=[1], options=["MERGE_ALG=ADD"])))
        burn_at_once(lambda *item: _burn(source, *item, bounds, cancelled), burns, cancelled)

    return burn


def layer_bounds(bounds, grid_wkt, layer_wkt):
    """The grid's bounds (xmin, ymin, xmax, ymax) as a rectangle in the layer's CRS, which
    holds every feature that meets the grid; None where a CRS is missing or the rectangle
    cannot be worked out (then every feature is read)."""
    if not grid_wkt or not layer_wkt:
        return bounds
    grid_reference, layer_reference = osr.SpatialReference(), osr.SpatialReference()
    grid_reference.ImportFromWkt(grid_wkt)
    layer_reference.ImportFromWkt(layer_wkt)
    if grid_reference.IsSame(layer_reference, ["IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES"]):
        return bounds
    for reference in (grid_reference, layer_reference):
        reference.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    try:
        transform = osr.CoordinateTransformation(grid_reference, layer_reference)
        return tuple(transform.TransformBounds(*bounds, 21))
    except (RuntimeError, TypeError):
        return None
