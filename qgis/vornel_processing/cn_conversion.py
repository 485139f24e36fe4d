"""The program's CN grid converted into the output raster as it is read, block by block, each
field checked to be one of the table's CNs or the no-data value. GDAL's Python bindings and
numpy, no QGIS."""

from dataclasses import dataclass

from osgeo import gdal

from . import fixed_text, grid_export
from .errors import GdalError, StreamError
from .grid_texts import in_order, processors, use_each
from .i18n import tr
from .program_run import Cancelled

# The threads that read the CN grid's fields back: about as many as keep up with the program.
DECODING_THREADS = 4


@dataclass(frozen=True)
class CnTarget:
    """The output raster that the program's CN grid becomes: the path that it is written to,
    the output's own path that messages name, GDAL driver and data type, the land-use layer's
    geotransform and CRS, and the decoder of the grid's fields."""

    path: str
    name: str
    driver: str
    data_type: str
    nodata: float
    geotransform: tuple
    wkt: str
    decoder: object
    nrows: int


def can_stream_to(driver):
    """Whether the CN grid can become an output of the driver's format block by block: GeoTIFF.
    Other drivers' Create can lose what a copy keeps (MRF's the CRS), so they take GDAL's copy."""
    return driver == "GTiff"


def _read_exactly(source, size):
    data = bytearray(size)
    view, done = memoryview(data), 0
    while done < size:
        got = source.readinto(view[done:])
        if not got:
            break
        done += got
    return data if done == size else data[:done]


def _read_header(source):
    """The grid's six header lines, read a byte at a time: nothing beyond them is taken."""
    header, lines = bytearray(), 0
    while lines < 6:
        byte = source.read(1)
        if not byte:
            raise StreamError(tr("The program's CN grid ends within its header."))
        header += byte
        lines += byte == b"\n"
    return bytes(header)


def convert_grid(source, target, busy, progress, stopped, ahead=False):
    """Reads the program's CN grid from the binary file source into target's raster, block by
    block (with ahead, the next blocks are read while one is written). Raises StreamError when
    the grid is not the one expected; the raster is then removed, as it is when stopped() ends
    the conversion."""
    header = _read_header(source)
    ncols = target.decoder.ncols
    if not header.startswith(b"ncols %d \r\n" % ncols):
        raise StreamError(tr("The program's CN grid does not have {} columns.").format(ncols))
    with busy.stage("conversion"):
        driver = gdal.GetDriverByName(target.driver)
        gdal.PushErrorHandler("CPLQuietErrorHandler")
        try:
            output = driver.Create(target.path, ncols, target.nrows, 1,
                                   gdal.GetDataTypeByName(target.data_type),
                                   grid_export.creation_options(target.driver))
        finally:
            gdal.PopErrorHandler()
        if output is None:
            raise GdalError(tr("GDAL cannot write the CN raster {}: {}").format(
                target.name, gdal.GetLastErrorMsg()))
    try:
        _fill(output, source, target, busy, progress, stopped, ahead)
        if source.read(1):
            raise StreamError(tr("The program's CN grid has more rows than {}.").format(
                target.nrows))
        with busy.stage("conversion"):
            output.FlushCache()
            failed = gdal.GetLastErrorType() >= gdal.CE_Failure
            message = gdal.GetLastErrorMsg()
            output = None
        if failed:
            raise GdalError(tr("GDAL cannot write the CN raster {}: {}").format(
                target.name, message))
    except BaseException:
        output = None
        grid_export.remove_raster(target.path, target.driver)
        raise


def _cell_blocks(source, decoder, nrows, busy, stopped):
    """The CN grid's rows as (first row, cells) blocks, each field read back by decoder, on a
    few threads at once: one thread alone reads back less than the program writes."""
    return in_order(_text_blocks(source, decoder, nrows, stopped),
                    lambda block: _decoded(decoder, block, busy),
                    min(DECODING_THREADS, processors()))


def _text_blocks(source, decoder, nrows, stopped):
    """The CN grid's rows as (first row, text) blocks."""
    rows = grid_export.block_rows(decoder.ncols)
    for top in range(0, nrows, rows):
        count = min(rows, nrows - top)
        text = _read_exactly(source, count * decoder.row_bytes)
        if stopped():
            raise Cancelled()
        if len(text) < count * decoder.row_bytes:
            raise StreamError(tr("The program's CN grid ends at row {} of {}.").format(
                top + len(text) // decoder.row_bytes, nrows))
        yield top, text


def _decoded(decoder, block, busy):
    top, text = block
    with busy.stage("conversion"):
        try:
            return top, decoder.rows(text)
        except fixed_text.FieldError as error:
            raise StreamError(tr("The program's CN grid cannot be read from row {}: "
                                 "{}").format(top + 1, error)) from None


def _fill(output, source, target, busy, progress, stopped, ahead):
    output.SetGeoTransform(target.geotransform)
    if target.wkt:
        output.SetProjection(target.wkt)
    band = output.GetRasterBand(1)
    band.SetNoDataValue(target.nodata)

    def write(block):
        top, cells = block
        with busy.stage("conversion"):
            gdal.ErrorReset()
            band.WriteArray(cells, 0, top)
            band.FlushCache()
        progress((top + len(cells)) / target.nrows)

    use_each(_cell_blocks(source, target.decoder, target.nrows, busy, stopped), write, ahead)
