"""The CN raster's formats: those in which GDAL writes files of their own that keep every cell,
the geotransform, the CRS and the no-data value as the run has them, each checked by a round trip
without GDAL's .aux.xml side files. Any other format is refused before the run: a VRT would
point at the removed run folder, and the rest lose cells (PCRaster's boolean maps), the
georeferencing (BMP, FITS), or cannot take the raster at all (read-only drivers)."""

from osgeo import gdal

from .i18n import tr

# (extension, GDAL driver), GeoTIFF first; a driver that this GDAL lacks is left out.
ALLOWED = (
    ("tif", "GTiff"),
    ("asc", "AAIGrid"),
    ("bil", "EHdr"),
    ("img", "HFA"),
    ("mrf", "MRF"),
    ("nc", "netCDF"),
    ("sdat", "SAGA"),
)


def _available():
    return [(extension, driver) for extension, driver in ALLOWED
            if gdal.GetDriverByName(driver) is not None]


def extensions():
    """The file extensions of the formats that the CN raster can be written in, GeoTIFF first."""
    return [extension for extension, _ in _available()]


def refusal(driver):
    """Why the CN raster cannot be written with a GDAL driver, or "" when it can."""
    if driver in {name for _, name in _available()}:
        return ""
    message = tr("The CN raster cannot be written as {}: that format does not keep its cells, "
                 "georeferencing and no-data value in files of its own. Formats that work: {}.")
    return message.format(driver, ", ".join(extensions()))
