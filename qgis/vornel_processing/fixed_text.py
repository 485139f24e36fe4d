"""Grid cells as text of one field width, both ways, with numpy alone: class numbers written
through a table of pre-formatted fields (a block is one gather), and the program's CN grid read
back as an array of fixed-width fields. No GDAL, no QGIS."""

import math

import numpy

from .errors import VornelError

# Each CN field of the program's grid: a space, then the whole number right-aligned in four.
CN_FIELD_WIDTH = 5
CN_ROW_END = b"\r\n"
# The exported land-use no-data value when 255 cannot be used: it fills a field of the width of
# the CNs, and no class (1..n1) or CN of such a table (0..9999) equals it.
FIXED_WIDTH_NODATA = -999
# A decoded field of four characters, digits, spaces or a minus, is below this.
_DECODED_RANGE = 16 * 1111


def exported_nodata(values, nodata):
    """The exported land-use grid's no-data value, which the CN grid takes: the CN raster's own
    (nodata) when its field is as wide as the CNs', else FIXED_WIDTH_NODATA when that makes
    every field of the CN grid one width, else nodata again."""
    if not fixed_width_cns(values, nodata) and fixed_width_cns(values, FIXED_WIDTH_NODATA):
        return FIXED_WIDTH_NODATA
    return nodata


class FieldError(VornelError, ValueError):
    """Text that is not the fixed-width grid it should be."""


def class_fields(count):
    """The fields of the class numbers 0..count, indexed by class, each spaces and the number
    right-aligned, in 4 or 8 bytes (an unsigned integer each: numpy gathers those fastest).
    Class 0, a cell without a class, is written 0, which the program takes as a null cell of
    any grid, as it takes the no-data value."""
    width = 1 + len(str(count))
    size = next((size for size in (4, 8) if width <= size), width)
    numbers = numpy.char.rjust(numpy.arange(count + 1).astype(bytes), size)
    return numbers.view("<u{}".format(size)) if size <= 8 else numbers


def _line_end(fields):
    """The field that ends a row: spaces, then the line feed."""
    return numpy.frombuffer(b" " * (fields.itemsize - 1) + b"\n", dtype=fields.dtype)[0]


def block_text(fields, indices, empty=None, empty_field=None):
    """The rows of a block as text, each cell as fields[index] (class_fields, or those fields
    looked up by a band's value), and as empty_field where the mask empty is set: a buffer of
    indices.shape[0] lines."""
    rows, columns = indices.shape
    text = numpy.empty((rows, columns + 1), dtype=fields.dtype)
    cells = text[:, :columns]
    cells[...] = fields[indices]
    if empty is not None:
        cells[empty] = empty_field
    text[:, columns] = _line_end(fields)
    return text.view(numpy.uint8).reshape(-1)


def unsigned_of(dtype):
    """The unsigned integer type of dtype's size: a band's values viewed as indices into a table
    of one field per value."""
    return numpy.dtype("u{}".format(numpy.dtype(dtype).itemsize))


def cn_field_text(value):
    """A CN as the program's field holds it: rounded to a whole number, halves to even."""
    return " " + str(round(value)).rjust(CN_FIELD_WIDTH - 1)


def fixed_width_cns(values, nodata):
    """Whether every field of the program's CN grid has CN_FIELD_WIDTH characters and reads
    back here: every CN written as 0..9999 (no minus, not even -0) and the no-data value's
    field as wide."""
    written = all(math.copysign(1, value) > 0 and 0 <= round(value) <= 9999 for value in values)
    return written and len(cn_field_text(nodata)) == CN_FIELD_WIDTH


def _decoded(keys):
    """The number of each field's last four characters taken as digits, a space counting 0: the
    four characters little-endian in a 32-bit key, two digits combined at a time. keys, an
    array of its own, is overwritten with the numbers: a block's steps then allocate one
    array, not one each."""
    shifted = keys >> numpy.uint32(8)
    shifted &= numpy.uint32(0x000F0F0F)
    keys &= numpy.uint32(0x0F0F0F0F)
    keys *= numpy.uint32(10)
    keys += shifted
    keys &= numpy.uint32(0x00FF00FF)
    numpy.right_shift(keys, numpy.uint32(16), out=shifted)
    keys &= numpy.uint32(0xFF)
    keys *= numpy.uint32(100)
    keys += shifted
    return keys


def _key(field):
    return numpy.frombuffer(field[1:].encode("ascii"), dtype="<u4")


class CnDecoder:
    """Reads rows of the program's CN grid, each ncols fields and CN_ROW_END, into an array of
    dtype: every field one of the table's CNs, or the grid's no-data value, which becomes
    output_nodata. Anything else is a FieldError, never a number."""

    def __init__(self, ncols, values, grid_nodata, output_nodata, dtype):
        self.ncols = ncols
        self.row_bytes = ncols * CN_FIELD_WIDTH + len(CN_ROW_END)
        self.dtype = numpy.dtype(dtype)
        # Indexed by a field's decoded number: its value, and the one text that gives it.
        self._cells = numpy.zeros(_DECODED_RANGE, dtype=numpy.int64)
        self._keys = numpy.zeros(_DECODED_RANGE, dtype=numpy.uint32)
        fields = [(cn_field_text(value), round(value)) for value in values]
        for text, cell in fields + [(cn_field_text(grid_nodata), output_nodata)]:
            key = _key(text)
            self._cells[_decoded(key.copy())] = cell
            self._keys[_decoded(key.copy())] = key[0]
        self._cells = self._cells.astype(self.dtype)  # a block's cells taken in their type

    def rows(self, text):
        """The rows in text (a whole number of them) as an array of shape (rows, ncols)."""
        count = len(text) // self.row_bytes
        raw = numpy.frombuffer(text, dtype=numpy.uint8, count=count * self.row_bytes)
        raw = raw.reshape(count, self.row_bytes)
        ends = raw[:, -len(CN_ROW_END):]
        if not (numpy.all(ends == numpy.frombuffer(CN_ROW_END, dtype=numpy.uint8))
                and numpy.all(raw[:, 0:-len(CN_ROW_END):CN_FIELD_WIDTH] == ord(" "))):
            raise FieldError("not a grid of {} fields of {} characters".format(
                self.ncols, CN_FIELD_WIDTH))
        keys = numpy.ndarray((count, self.ncols), dtype="<u4", buffer=raw, offset=1,
                             strides=(self.row_bytes, CN_FIELD_WIDTH))
        decoded = _decoded(keys.copy())  # contiguous: the steps that follow run twice as fast
        if not numpy.array_equal(self._keys[decoded], keys):
            raise FieldError("a field that is neither a CN of the table nor the no-data value")
        return self._cells[decoded]
