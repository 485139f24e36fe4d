"""The CN raster's formats: those in which GDAL writes a self-contained file that keeps every
cell as the program wrote it. A VRT would only point at the run folder's grid, which is removed
after the run; the others below are read-only or compress with losses."""

from qgis.core import QgsRasterFileWriter

from .i18n import tr

# GDAL's drivers of rasters that are not self-contained files or lose cell values.
REFUSED_DRIVERS = frozenset((
    "VRT", "JPEG", "JP2OpenJPEG", "JP2ECW", "JP2KAK", "JP2MrSID", "ECW", "WEBP",
    "KMLSUPEROVERLAY", "MBTiles", "PDF", "Rasterlite", "WMS", "WMTS", "PostGISRaster", "MEM"))


def extensions():
    """The file extensions of the formats that the CN raster can be written in, GeoTIFF first."""
    found = []
    for extension in QgsRasterFileWriter.supportedFormatExtensions():
        if QgsRasterFileWriter.driverForExtension(extension) not in REFUSED_DRIVERS:
            found.append(extension)
    return sorted(found, key=lambda extension: (extension != "tif", extension))


def refusal(driver):
    """Why the CN raster cannot be written with a GDAL driver, or "" when it can."""
    if driver not in REFUSED_DRIVERS:
        return ""
    return tr("The CN raster cannot be written as {}: that format does not hold the cells in a "
              "file of their own without losses. Formats that work: {}.").format(
                  driver, ", ".join(extensions()))
