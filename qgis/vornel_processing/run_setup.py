"""What a run is made of before anything is exported: the three input layers, the run's options,
the run's grid chosen from the parameters and the layers, and the checks that name a layer that
cannot be used on it."""

from dataclasses import dataclass

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsCsException,
    QgsProcessingException,
    QgsProviderRegistry,
    QgsRectangle,
    QgsUnitTypes,
)

from . import grid_export, run_grid
from .i18n import tr

@dataclass(frozen=True)
class Input:
    """One of the three input layers: its parameter's label, the layer, a polygon layer's field,
    its feature source, and where GDAL burns it from its file, that file's layer
    (gdal_polygons.OgrLayer)."""

    label: str
    layer: object
    field: str = ""
    source: object = None
    ogr: object = None

    @property
    def wkt(self):
        return wkt_of(self.layer.crs())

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
    leave_missing_label: str = ""  # the label of LEAVE_MISSING_CODES_EMPTY, which stops name
    storm: object = None  # storm.StormRun with a storm depth


def wkt_of(crs):
    return crs.toWkt(QgsCoordinateReferenceSystem.WKT_PREFERRED_GDAL) if crs.isValid() else ""


def raster_path(layer):
    return layer.source().split("|")[0]


def input_file(layer):
    """The file that a layer reads, "" for none (a memory layer, a database's)."""
    if layer.providerType() == "gdal":
        return raster_path(layer)
    if layer.providerType() == "ogr":
        return QgsProviderRegistry.instance().decodeUri("ogr", layer.source()).get("path", "")
    return ""


def needs_cell_size(land_use):
    return tr("{} is a polygon layer or a raster that is rotated, south up or of cells that are "
              "not square: give the run's grid a cell size (CELL_SIZE).").format(land_use.named())


def extent_in(item, crs, context, extent=None):
    """An input layer's extent (or the rectangle extent in its CRS) in crs, or a refusal naming
    the layer where it cannot be reprojected."""
    layer = item.layer
    extent = layer.extent() if extent is None else extent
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


def basins_extent(basins, crs, context, cancelled):
    """The extent in crs of the basins: of a polygon layer's features, of a raster's cells that
    hold a basin ID. A raster without such a cell is refused: no cell would get a CN."""
    if basins.is_polygon:
        # The extent of the source as Processing hands it over, its filter applied.
        return extent_in(basins, crs, context, basins.source.sourceExtent())
    bounds = run_grid.id_cells_bounds(raster_path(basins.layer), cancelled)
    if bounds is None:
        raise QgsProcessingException(
            tr("{} holds no basin: none of its cells has a basin ID (a positive value that is "
               "not no-data), so no cell would get a CN.").format(basins.named()))
    return extent_in(basins, crs, context, QgsRectangle(*bounds))


@dataclass(frozen=True)
class GridChoice:
    grid: object  # a run_grid.RunGrid
    crs: object
    note: str  # what the log says of the grid


def choose_grid(inputs, cellsize, given_crs, extent, context, cancelled):
    """The run's grid: the cell size given or the land-use raster's, the CRS given or the land
    use's, over the extent given or the basins' (basins_extent), snapped outward to whole cells:
    on the land-use raster's own cell edges when it is in the grid's CRS, else on the multiples
    of the cell size from the CRS's origin. Not clipped to the land use: its cells beyond it
    are null."""
    land_use = inputs[0]
    land_crs = land_use.layer.crs()
    land_grid = None
    if not land_use.is_polygon:
        dataset = grid_export.open_raster(raster_path(land_use.layer))
        land_grid = run_grid.raster_grid(dataset, wkt_of(land_crs))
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
    given_extent = extent is not None
    if not given_extent:
        extent = basins_extent(inputs[2], crs, context, cancelled)
    origin = (0.0, 0.0)
    if land_grid is not None and land_crs == crs:
        origin = (land_grid.left, land_grid.top)
    bounds = (extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum())
    grid = run_grid.snapped_grid(bounds, cellsize, origin, wkt_of(crs))
    return GridChoice(grid, crs, grid_note(grid, crs, given_extent, land_grid, land_crs == crs,
                                           land_use))


def grid_note(grid, crs, given_extent, land_grid, same_crs, land_use):
    """The log's line on the run's grid: its size, where its extent comes from, and whether it
    reaches beyond the land-use raster, whose cells there are null."""
    note = tr("The run's grid: {} \u00d7 {} cells of {}, over {}.").format(
        grid.ncols, grid.nrows, cell_text(grid.cellsize, crs),
        tr("the extent given") if given_extent else tr("the basins' extent"))
    if land_grid is not None and same_crs:
        xmin, ymin, xmax, ymax = grid.bounds()
        lxmin, lymin, lxmax, lymax = land_grid.bounds()
        tolerance = run_grid.ON_GRID_TOLERANCE * grid.cellsize
        if (xmin < lxmin - tolerance or ymin < lymin - tolerance or xmax > lxmax + tolerance
                or ymax > lymax + tolerance):
            note += " " + tr("It reaches beyond {}: its cells there are null (nulle_uso).").format(
                land_use.named())
    return note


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
                tr("{} does not overlap the run's grid: the grid covers {}, the layer {} (in "
                   "the grid's CRS).").format(item.named(), grid_extent.toString(6),
                                             extent.toString(6)))


def unit_of(crs):
    return QgsUnitTypes.toAbbreviatedString(crs.mapUnits()) if crs.isValid() else ""


def cell_text(size, crs):
    return "{:g} {}".format(size, unit_of(crs)).strip()
