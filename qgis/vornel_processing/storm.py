"""A design storm's runoff: the program's options that the algorithm's parameters give, the CN
table's checks that the runoff method expects, and the runoff raster made from the program's
runoff grid. The plugin computes no runoff: every figure is the program's."""

from dataclasses import dataclass

from .i18n import tr

# The program's --arc and --ia-ratio values, by the parameters' enum index.
CONDITIONS = ("I", "II", "III")
RATIOS = ("0.2", "0.05")
# The program's runoff grid in the run folder.
RUNOFF_GRID = "deflusso.asc"
# The runoff raster's no-data value: no runoff is negative.
RUNOFF_NODATA = -9999.0
# Rows of the runoff raster read and written at a time.
STRIP_ROWS = 256
# Hydrologic soil groups, whose CNs grow from A to D.
SOIL_GROUPS = ("A", "B", "C", "D")


@dataclass(frozen=True)
class StormRun:
    """The program's options for a storm, and the runoff raster: written at `written` (beside
    `output`, its final name) with the GDAL driver `driver`; no raster when output is None."""

    arguments: tuple
    output: object = None
    written: object = None
    driver: str = "GTiff"


def program_arguments(depth, condition, ratio, runoff_grid):
    """The program's command line for a storm of depth mm, with the parameters' enum indices."""
    arguments = ["--storm", repr(float(depth)), "--arc", CONDITIONS[condition],
                 "--ia-ratio", RATIOS[ratio]]
    if runoff_grid:
        arguments += ["--runoff-grid", RUNOFF_GRID]
    return tuple(arguments)


def table_warnings(table):
    """What the CN table holds that the runoff method would not expect: a CN of 0, which gives
    no runoff at any storm and often stands for "no value"; for the soil groups A to D, a
    land-use code whose CN falls from one group to a later one."""
    warnings = []
    zeros = [(land_use, permeability)
             for i, land_use in enumerate(table.land_use_codes, start=1)
             for j, permeability in enumerate(table.permeability_codes, start=1)
             if table.cn(i, j) == 0]
    if zeros:
        warnings.append(tr("The CN table gives CN 0, no runoff at any storm (often a stand-in for "
                           "\"no value\"), to: {}.").format(", ".join(
                               "{}/{}".format(*pair) for pair in zeros)))
    groups = [(code, j) for j, code in enumerate(table.permeability_codes, start=1)
              if isinstance(code, str) and code.upper() in SOIL_GROUPS]
    groups.sort(key=lambda group: SOIL_GROUPS.index(group[0].upper()))
    for i, land_use in enumerate(table.land_use_codes, start=1):
        for (earlier, j), (later, k) in ((a, b) for n, a in enumerate(groups)
                                         for b in groups[n + 1:]):
            if table.cn(i, k) < table.cn(i, j):
                warnings.append(tr("Land-use code {}: CN {} for soil group {} is below CN {} for "
                                   "soil group {}; the CN grows from A to D.").format(
                                       land_use, number_text(table.cn(i, k)), later,
                                       number_text(table.cn(i, j)), earlier))
    return warnings


def number_text(value):
    return "{:g}".format(value)


def write_runoff_raster(runoff_grid, cn_raster, run, cancelled):
    """The runoff raster at run.written, from the program's runoff grid, on the CN raster's
    grid and CRS, Float32, its null cells those of the CN raster (the runoff grid marks them
    with the land use's no-data value, which a runoff may equal)."""
    import numpy
    from osgeo import gdal

    source = gdal.Open(runoff_grid)
    cn = gdal.Open(cn_raster)
    if source is None or cn is None:
        raise OSError(tr("The program's runoff grid cannot be read: {}").format(
            gdal.GetLastErrorMsg()))
    plain = run.driver == "GTiff"
    path = run.written if plain else run.written + ".tif"
    target = gdal.GetDriverByName("GTiff").Create(
        path, cn.RasterXSize, cn.RasterYSize, 1, gdal.GDT_Float32,
        ["COMPRESS=DEFLATE", "TILED=YES", "NUM_THREADS=ALL_CPUS"])
    target.SetGeoTransform(cn.GetGeoTransform())
    target.SetProjection(cn.GetProjection())
    band = target.GetRasterBand(1)
    band.SetNoDataValue(RUNOFF_NODATA)
    cn_band, runoff_band = cn.GetRasterBand(1), source.GetRasterBand(1)
    cn_nodata = cn_band.GetNoDataValue()
    for row in range(0, cn.RasterYSize, STRIP_ROWS):
        if cancelled():
            break
        rows = min(STRIP_ROWS, cn.RasterYSize - row)
        values = runoff_band.ReadAsArray(0, row, cn.RasterXSize, rows).astype(numpy.float32)
        null = cn_band.ReadAsArray(0, row, cn.RasterXSize, rows) == cn_nodata
        values[null] = RUNOFF_NODATA
        band.WriteArray(values, 0, row)
    target = None
    if not plain:
        copied = gdal.GetDriverByName(run.driver).CreateCopy(run.written, gdal.Open(path))
        copied = None
        gdal.GetDriverByName("GTiff").Delete(path)
