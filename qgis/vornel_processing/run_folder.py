"""The files of a run folder as the provider writes and reads them: the grid headers and
vornel.dat it writes, the CN grid's header and vornel.csv it reads back, and the choices that
follow from the table (the no-data value and the output data type). Plain Python, no QGIS."""

import math
import os
import re
from dataclasses import dataclass
from decimal import Decimal

from .cn_table import to_single
from .errors import VornelError
from .i18n import tr

# The run folder's file names, short and ASCII, so that no path reaches vornel.dat.
LAND_USE_GRID = "uso.asc"
PERMEABILITY_GRID = "perm.asc"
BASIN_GRID = "bacini.asc"
CN_GRID = "cn.asc"
CONTROL_FILE = "vornel.dat"
BASIN_REPORT = "vornel.csv"
RUN_LOG = "vornel.log"

# The no-data value of the permeability and basin grids that the provider writes: their
# classes are 1..n2 and the basin numbers, both above it.
CLASS_NODATA = -9999

BASIN_REPORT_HEADER = "bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio"
# vornel.csv's columns as integers (True) and reals (False).
BASIN_REPORT_COLUMNS = (
    ("bacino", True),
    ("celle", True),
    ("celle_valide", True),
    ("nulle_uso", True),
    ("nulle_permeabilita", True),
    ("area", False),
    ("cn_medio", False),
)
# The columns that follow them with a storm's runoff (the program's --storm), all reals.
RUNOFF_COLUMNS = tuple((name, False) for name in (
    "cn_convertito", "s_mm", "ia_mm", "deflusso_cn_medio_mm", "deflusso_mm", "cn_deflusso",
    "volume_m3"))
RUNOFF_HEADER = BASIN_REPORT_HEADER + "".join("," + name for name, _ in RUNOFF_COLUMNS)
_REAL_WORDS = {"+INF": math.inf, "-INF": -math.inf, "+NAN": math.nan, "-NAN": math.nan}

# The integer data types of the CN raster, smallest first, with their ranges.
_INTEGER_TYPES = (("Byte", 0, 255), ("Int16", -32768, 32767), ("Int32", -2**31, 2**31 - 1))


class ReportError(VornelError, ValueError):
    """A file of the run that does not read as the program writes it."""


@dataclass(frozen=True)
class GridGeometry:
    ncols: int
    nrows: int
    xllcorner: float
    yllcorner: float
    cellsize: float


def plain_number(value):
    """The shortest text that reads back as the double value, without an exponent."""
    text = format(Decimal(repr(float(value))), "f")
    return text if "." in text else text + ".0"


def single_text(value):
    """The shortest text without an exponent that reads back, in single precision, as the
    single-precision value."""
    for digits in range(1, 10):
        text = "%.*g" % (digits, value)
        if to_single(float(text)) == value:
            break
    text = format(Decimal(text), "f")
    return text


def grid_header(geometry, nodata):
    """The six header lines of an ESRI ASCII grid, coordinates written to read back exactly."""
    return ("ncols {}\nnrows {}\nxllcorner {}\nyllcorner {}\ncellsize {}\nNODATA_value {}\n"
            .format(geometry.ncols, geometry.nrows, plain_number(geometry.xllcorner),
                    plain_number(geometry.yllcorner), plain_number(geometry.cellsize), nodata))


def control_file(table, nbac):
    """vornel.dat for the run folder's grids, the table renumbered, a row per land-use class."""
    lines = [LAND_USE_GRID, PERMEABILITY_GRID, BASIN_GRID, str(nbac), CN_GRID,
             str(table.n1), str(table.n2)]
    for i in range(1, table.n1 + 1):
        lines.append(", ".join(single_text(table.cn(i, j)) for j in range(1, table.n2 + 1)))
    return "\n".join(lines) + "\n"


def written_cn(value):
    """A table value as the CN grid holds it: rounded to a whole number, halves to even."""
    return round(value)


def land_use_nodata(table):
    """The land-use grid's no-data value, which the CN grid's header and null cells take: one
    that no class 1..n1 and no written CN equals, 255 where a Byte raster can then hold it all."""
    written = {written_cn(value) for value in table.values}
    if table.n1 < 255 and all(0 <= cn <= 254 for cn in written):
        return 255
    if CLASS_NODATA not in written:
        return CLASS_NODATA
    return min(min(written), 0) - 1


def cn_data_type(table, nodata):
    """The GDAL data type of the CN raster: the smallest integer type that holds every written
    CN and the no-data value; Float32 for a no-data value with a fraction; Float64 beyond Int32."""
    if nodata != math.floor(nodata):
        return "Float32"
    values = {written_cn(value) for value in table.values} | {int(nodata)}
    for name, low, high in _INTEGER_TYPES:
        if low <= min(values) and max(values) <= high:
            return name
    return "Float64"


def _report_value(text, integer):
    if integer:
        return int(text)
    if text == "":
        return None
    return _REAL_WORDS[text] if text in _REAL_WORDS else float(text)


def read_basin_report(data):
    """vornel.csv's rows, each a tuple in the order of BASIN_REPORT_COLUMNS, then of
    RUNOFF_COLUMNS where the program computed a storm's runoff; cn_medio and the runoff's figures
    are None for a basin without a valid cell, cn_deflusso for one without runoff."""
    lines = data.decode("ascii", errors="replace").split("\r\n")
    if len(lines) < 2 or lines[0] not in (BASIN_REPORT_HEADER, RUNOFF_HEADER) or lines[-1] != "":
        raise ReportError(tr("The program's vornel.csv does not start with its header row."))
    columns = BASIN_REPORT_COLUMNS + (RUNOFF_COLUMNS if lines[0] == RUNOFF_HEADER else ())
    rows = []
    for number, line in enumerate(lines[1:-1], start=2):
        fields = line.split(",")
        try:
            if len(fields) != len(columns):
                raise ValueError
            rows.append(tuple(_report_value(text, integer)
                              for text, (_, integer) in zip(fields, columns)))
        except (ValueError, KeyError):
            raise ReportError(
                tr("The program's vornel.csv cannot be read at line {}: {!r}").format(
                    number, line)) from None
    return rows


# The program's stop for two grids over different cells, with the files and the header entry.
_GRIDS_DIFFER = re.compile(r"ERRORE 8 - le intestazioni dei file (\S+) e (\S+) non coincidono "
                           r"alla voce (\S+)")


def _stop_causes():
    """What each of the program's stops means, by its number."""
    return {
        "0": tr("vornel.dat cannot be opened"),
        "1": tr("the land-use grid cannot be opened"),
        "2": tr("the permeability grid cannot be opened"),
        "3": tr("the basin grid cannot be opened"),
        "4": tr("the CN grid cannot be created"),
        "5": tr("an item of vornel.dat is missing or not of its kind"),
        "6": tr("the CN grid would overwrite another file of the run"),
        "7": tr("a grid header cannot be read"),
        "9": tr("a grid has a missing or invalid value"),
        "10": tr("a file of the run could not be written in full (a full disk?)"),
    }


def grid_description(path, unit):
    """An exported grid as its header gives it, its cell size in the CRS's unit ("" for none):
    "512 × 480 cells of 10.0 m at (612345.0, 4650120.0)"."""
    try:
        with open(path, "r", encoding="latin-1") as grid:
            entries = dict(grid.readline().split()[:2] for _ in range(5))
        entries = {key.lower(): value for key, value in entries.items()}
        return tr("{} \u00d7 {} cells of {} at ({}, {})").format(
            entries["ncols"], entries["nrows"], "{} {}".format(entries["cellsize"], unit).strip(),
            entries["xllcorner"], entries["yllcorner"])
    except (OSError, ValueError, KeyError):
        return tr("unreadable")


def stop_meaning(line, folder, labels, unit):
    """The program's stop (its console's last line) in the user's words, the run folder's grids
    named by their layers' labels, land use first, their cell sizes in unit; "" for a line that
    is no stop of it."""
    grids = (LAND_USE_GRID, PERMEABILITY_GRID, BASIN_GRID)
    names = dict(zip(grids, labels))
    differ = _GRIDS_DIFFER.search(line)
    if differ:
        first, second, entry = differ.groups()
        described = "; ".join("{}: {}".format(names.get(grid, grid), grid_description(
            os.path.join(folder, grid), unit)) for grid in (first, second))
        return tr("The grids of {} and {} do not lie over the same cells (they differ at "
                  "{}): {}.").format(names.get(first, first), names.get(second, second), entry,
                                     described)
    stop = re.match(r"ERRORE (\d+)", line)
    causes = _stop_causes()
    if stop and stop.group(1) in causes:
        return tr("The program stopped: {}.").format(causes[stop.group(1)])
    return ""
