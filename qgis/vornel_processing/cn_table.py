"""The CN table of the provider: rows of (land-use code, permeability code, CN) read from a
matrix parameter or a CSV file, checked, and renumbered to the classes 1..n1 and 1..n2 that
vornel.dat holds. Plain Python, no QGIS."""

import csv
import io
import math
import re
import struct
from dataclasses import dataclass

from .errors import VornelError
from .i18n import tr

# How many offending pairs or rows an error names before it counts the rest.
NAMED_AT_MOST = 20

# Codes of at most 18 digits: every one fits the 64 bits in which cells are compared. A code
# may be written as a real with a zero fraction, as spreadsheets and attribute tables give it.
_INTEGER = re.compile(r"[+-]?0*([0-9]{1,18})(\.0*)?")
# The method's range of a CN.
CN_RANGE = (0.0, 100.0)
_DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"


class TableError(VornelError, ValueError):
    """A table that cannot be used, with the reason in its message."""


@dataclass(frozen=True)
class TableRow:
    where: str  # "line 4" of a CSV file, "row 2" of a matrix
    land_use: str
    permeability: str
    cn: str


def code_order(code):
    """Classes are numbered integers first, in order, then text codes, in order."""
    return (1, code) if isinstance(code, str) else (0, code)


@dataclass(frozen=True)
class CnTable:
    """Class i of vornel.dat is land-use code land_use_codes[i - 1], class j permeability code
    permeability_codes[j - 1]; values[(i - 1) * n2 + (j - 1)] is their CN, in single precision
    as the program holds it."""

    land_use_codes: tuple
    permeability_codes: tuple
    values: tuple

    @property
    def n1(self):
        return len(self.land_use_codes)

    @property
    def n2(self):
        return len(self.permeability_codes)

    def cn(self, i, j):
        return self.values[(i - 1) * self.n2 + (j - 1)]

    def land_use_classes(self):
        """{land-use code: its class}."""
        return {code: k + 1 for k, code in enumerate(self.land_use_codes)}

    def permeability_classes(self):
        """{permeability code: its class}."""
        return {code: k + 1 for k, code in enumerate(self.permeability_codes)}


def listed(items):
    """The first NAMED_AT_MOST items, then how many more there are."""
    items = list(items)
    text = ", ".join(str(item) for item in items[:NAMED_AT_MOST])
    if len(items) > NAMED_AT_MOST:
        text += tr(" and {} more").format(len(items) - NAMED_AT_MOST)
    return text


def to_single(value):
    """The single-precision value nearest to value, as a Python float; an infinity when value
    lies beyond the single-precision range."""
    try:
        return struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        return math.copysign(math.inf, value)


def cell_text(value):
    """A matrix cell as text. QGIS hands the cells over as numbers (1.0 for a typed 1) or as
    text, and an empty cell as None or a null QVariant."""
    if value is None or (hasattr(value, "isNull") and value.isNull()):
        return ""
    if isinstance(value, float):
        return str(int(value)) if value.is_integer() else repr(value)
    return str(value).strip()


def rows_from_matrix(values):
    """The rows of a matrix parameter, given as its flat list of cells, three to a row."""
    cells = [cell_text(value) for value in values]
    if len(cells) % 3 != 0:
        raise TableError(
            tr("The CN table matrix has {} cells: it needs three per row "
               "(land-use code, permeability code, CN).").format(len(cells)))
    return [
        TableRow(tr("row {}").format(k // 3 + 1), cells[k], cells[k + 1], cells[k + 2])
        for k in range(0, len(cells), 3)
    ]


def _column_indices(header, names):
    """The indices of the table's three columns in a CSV header: each named one found by its
    name (trimmed, in any letter case), the first three columns for those not named."""
    found = [field.strip().lower() for field in header]
    indices = []
    for default, name in enumerate(names):
        if not name:
            indices.append(default)
        elif name.strip().lower() in found:
            indices.append(found.index(name.strip().lower()))
        else:
            raise TableError(tr("The CN table file has no column {!r}; its columns are: {}.")
                             .format(name, ", ".join(field.strip() for field in header)))
    return indices


def rows_from_csv(data, columns=(None, None, None)):
    """The rows of a CSV file's bytes after its header row, and whether the file's fields are
    separated by ';' (where a decimal comma is accepted). The separator is the header row's.
    columns names the land-use, permeability and CN columns; other columns are ignored."""
    if data.startswith(_BYTE_ORDER_MARK):
        data = data[len(_BYTE_ORDER_MARK):]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")  # a spreadsheet's own code page: the fields are ASCII
    header = text.splitlines()[0] if text else ""
    delimiter = ";" if ";" in header else ","
    reader = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, quotechar='"')
    rows = []
    indices = None
    for record in reader:
        if indices is None:
            header, indices = record, _column_indices(record, columns)
            continue
        if all(not field.strip() for field in record):
            continue
        where = tr("line {}").format(reader.line_num)
        # As many fields as the header: "1,1,72,5" is a decimal comma, not a fourth column.
        if len(record) != len(header):
            message = tr("The CN table file has {} fields at {}: its header row has {}.").format(
                len(record), where, len(header))
            if delimiter == "," and len(record) == len(header) + 1:
                message += " " + tr("A CN with a decimal comma (72,5) needs the fields separated "
                                    "by ';', as a spreadsheet set to Italian saves them; with ',' "
                                    "write 72.5.")
            raise TableError(message)
        rows.append(TableRow(where, *(record[index].strip() for index in indices)))
    return rows, delimiter == ";"


def parse_code(text):
    """An integer code of at most 18 digits (111 or 111.0), a text code (A, A/D) for any text
    that is not a number, or None for an empty field or another number."""
    match = _INTEGER.fullmatch(text)
    if match:
        return int(text.split(".")[0])
    if text == "" or _DECIMAL.fullmatch(text):
        return None
    return text


def parse_cn(text, decimal_comma):
    """The CN in single precision, or None when the text is not a finite number."""
    if decimal_comma and text.count(",") == 1 and "." not in text:
        text = text.replace(",", ".")
    if not _DECIMAL.fullmatch(text):
        return None
    value = to_single(float(text))
    return value if math.isfinite(value) else None


def build_table(rows, decimal_comma=False):
    """The renumbered table, or a TableError naming every fault: codes that are numbers but not
    integers of at most 18 digits, CNs that are not finite numbers or lie outside CN_RANGE, and
    pairs missing or given more than once."""
    if not rows:
        raise TableError(tr("The CN table has no rows."))
    bad_codes, bad_values, out_of_range, cells = [], [], [], {}
    repeated = []
    for row in rows:
        land_use, permeability = parse_code(row.land_use), parse_code(row.permeability)
        cn = parse_cn(row.cn, decimal_comma)
        for text, code in ((row.land_use, land_use), (row.permeability, permeability)):
            if code is None:
                bad_codes.append("{} ({!r})".format(row.where, text))
        if cn is None:
            bad_values.append("{} ({!r})".format(row.where, row.cn))
        if land_use is None or permeability is None:
            continue
        pair = (land_use, permeability)
        if cn is not None and not CN_RANGE[0] <= cn <= CN_RANGE[1]:
            out_of_range.append("({}, {}, {})".format(land_use, permeability, row.cn))
        if pair in cells and pair not in repeated:
            repeated.append(pair)
        cells[pair] = cn
    land_use_codes = tuple(sorted({pair[0] for pair in cells}, key=code_order))
    permeability_codes = tuple(sorted({pair[1] for pair in cells}, key=code_order))
    missing = [(a, b) for a in land_use_codes for b in permeability_codes if (a, b) not in cells]
    faults = []
    if bad_codes:
        faults.append(
            tr("codes that are not integers of at most 18 digits: {}").format(listed(bad_codes)))
    if bad_values:
        faults.append(tr("CN values that are not finite numbers: {}").format(listed(bad_values)))
    if out_of_range:
        faults.append(tr("CN values outside 0 to 100 (land-use code, permeability code, CN): {}")
                      .format(listed(out_of_range)))
    if missing:
        faults.append(
            tr("missing pairs (land-use code, permeability code): {}").format(listed(missing)))
    if repeated:
        faults.append(
            tr("pairs given more than once (land-use code, permeability code): {}").format(
                listed(repeated)))
    if faults:
        raise TableError(tr("The CN table cannot be used: {}.").format("; ".join(faults)))
    values = tuple(cells[(a, b)] for a in land_use_codes for b in permeability_codes)
    return CnTable(land_use_codes, permeability_codes, values)
