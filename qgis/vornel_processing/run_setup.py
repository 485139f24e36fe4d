"""What a run is made of before anything is exported: the three input layers, the run's options,
the run's grid chosen from the parameters and the layers, and the checks that name a layer that
cannot be used on it."""

from dataclasses import dataclass

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsCsException,
    QgsProcessingException,
    QgsRectangle,
    QgsUnitTypes,
)

from .i18n import tr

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



@dataclass
class RunOptions:
    resampling: int
    leave_missing_empty: bool
    geometries: object  # {basin ID: [geometry]} when the basin polygons are an output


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
