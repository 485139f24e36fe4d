// The CN grid as GIS tools see it: GDAL's command-line tools read the program's output and its
// inputs with a reader of their own, so a grid that only this program can read fails here.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "gis_support.h"
#include "program_run.h"
#include "test_support.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"
#include "textio/token_parser.h"

namespace vornel::test {
namespace {

constexpr int kColumns = 6;
constexpr int kRows = 5;

// Land use with plain LF lines, a row broken over two lines, tabs, and number spellings that a
// hand-typed or exported grid may hold (+2, 1e0, 2.99999999, .5, 2., 3E0, six decimals).
const char* const kLandUse =
    "ncols 6\n"
    "nrows 5\n"
    "xllcorner 612345.67\n"
    "yllcorner 4650123.4\n"
    "cellsize 25\n"
    "NODATA_value -9999\n"
    "1 2 3 3 2 1\n"
    "3 3.9 -9999\n"
    "1 2 4\n"
    "+2\t1e0\t2.99999999 -0.5 3 2\n"
    "1.636944 1 2.779858 2 3.017501 3\n"
    "1.0 16777217 .5 2. 3E0 -1.5\n";

// Permeability with CR LF lines and a space before each line end, as the program writes.
const char* const kPermeability =
    "ncols 6 \r\n"
    "nrows 5 \r\n"
    "xllcorner 612345.67 \r\n"
    "yllcorner 4650123.4 \r\n"
    "cellsize 25 \r\n"
    "NODATA_value -9999 \r\n"
    "1 1 1 2 2 2 \r\n"
    "1 2 1 -9999 1 1 \r\n"
    "2 2 2 1 1 0 \r\n"
    "1 2 1 2 1 2 \r\n"
    "1 1 2.5 1 2 2 \r\n";

// Basins 1, 2, 3 and 30 (valid but not reported with nbac 3), 0 and 31 (null), with a header
// in capitals.
const char* const kBasins =
    "NCOLS 6\r\n"
    "NROWS 5\r\n"
    "XLLCORNER 612345.670\r\n"
    "YLLCORNER 4650123.40\r\n"
    "CELLSIZE 25.0\r\n"
    "NODATA_VALUE -9999\r\n"
    "1 1 1 2 2 2\r\n"
    "1 1 2 2 2 3\r\n"
    "1 3 3 3 -9999 3\r\n"
    "31 3 3 3 0 3\r\n"
    "30 2 3 1 2 3\r\n";

/// The CN grid of the sample, worked out by hand: 72.5 shows as 72 and 73.5 as 74.
const std::vector<double> kExpectedCn = {
    70,      60,      72,      90,      74,      80,       //
    72,      90,      kNoData, kNoData, 60,      kNoData,  //
    74,      80,      90,      kNoData, kNoData, kNoData,  //
    kNoData, 80,      60,      74,      kNoData, 90,       //
    70,      kNoData, kNoData, 60,      90,      kNoData,
};

bool gdalInstalled() { return commandExists("gdalinfo"); }

/// The numbers after the first "key": in GDAL's JSON, an array's items or the single value.
std::vector<double> jsonNumbers(const std::string& json, const std::string& key) {
  std::vector<double> numbers;
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return numbers;
  const char* cursor = json.c_str() + at + key.size() + 3;
  const bool isArray = *cursor == '[';
  if (isArray) ++cursor;
  for (;;) {
    char* end = nullptr;
    const double value = std::strtod(cursor, &end);
    if (end == cursor) break;
    numbers.push_back(value);
    cursor = end;
    while (*cursor == ' ' || *cursor == '\n' || *cursor == '\r') ++cursor;
    if (!isArray || *cursor != ',') break;
    ++cursor;
  }
  return numbers;
}

/// What gdalinfo reports of a grid's geometry.
struct GdalGeometry {
  std::vector<double> size;          ///< columns, rows
  std::vector<double> geoTransform;  ///< left x, cell width, 0, top y, 0, -cell height
  std::vector<double> noData;
};

GdalGeometry gdalGeometry(const std::string& path) {
  const CommandOutput info = capture("gdalinfo -json " + quoted(path) + " 2>&1");
  EXPECT_EQ(info.exitCode, 0) << info.text;
  return {jsonNumbers(info.text, "size"), jsonNumbers(info.text, "geoTransform"),
          jsonNumbers(info.text, "noDataValue")};
}

/// One cell as gdal_translate's XYZ output gives it: its centre and its value, from the top row.
struct XyzCell {
  double x = 0.0;
  double y = 0.0;
  double value = 0.0;
};

std::vector<XyzCell> gdalCells(const std::string& path) {
  const CommandOutput xyz =
      capture("gdal_translate -q -of XYZ " + quoted(path) + " /vsistdout/ 2>&1");
  EXPECT_EQ(xyz.exitCode, 0) << xyz.text;
  std::vector<XyzCell> cells;
  const char* cursor = xyz.text.c_str();
  for (;;) {
    XyzCell cell;
    char* end = nullptr;
    cell.x = std::strtod(cursor, &end);
    if (end == cursor) break;
    cell.y = std::strtod(end, &end);
    cell.value = std::strtod(end, &end);
    cells.push_back(cell);
    cursor = end;
  }
  return cells;
}

std::vector<double> gdalValues(const std::string& path) {
  std::vector<double> values;
  for (const XyzCell& cell : gdalCells(path)) values.push_back(cell.value);
  return values;
}

/// The cell values of a grid as the program's own "%f" reads take them, after the header's
/// twelve words.
std::vector<float> programValues(const std::string& path) {
  ByteSource grid;
  EXPECT_TRUE(grid.open(path)) << path;
  for (int i = 0; i < 12; ++i) nextToken(grid);
  std::vector<float> values(kColumns * kRows);
  for (float& value : values)
    EXPECT_EQ(parseNextToken(grid, parseFloat, value), ParseCode::kOk) << path;
  return values;
}

class GdalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gdalInstalled()) {
      GTEST_SKIP() << "gdalinfo not found: GDAL's command-line tools (Debian package gdal-bin) "
                      "are not installed, so the grids cannot be read by GDAL";
    }
    writeFile(dir_.file("uso.asc"), kLandUse);
    writeFile(dir_.file("perm.asc"), kPermeability);
    writeFile(dir_.file("bac.asc"), kBasins);
    writeFile(dir_.file("vornel.dat"), kControl);
    const RunResult run = runVornel(dir_.path(), "\n\n");
    ASSERT_EQ(run.exitCode, 0) << run.console;
  }

  TempDir dir_;
};

TEST_F(GdalTest, CnGridOpensWithTheLandUseGridsGeometry) {
  ASSERT_NE(readFile(dir_.file("cn.asc")).find("\r\nxllcorner 612345.670000 \r\n"),
            std::string::npos);
  const GdalGeometry landUse = gdalGeometry(dir_.file("uso.asc"));
  const GdalGeometry cn = gdalGeometry(dir_.file("cn.asc"));

  EXPECT_EQ(cn.size, (std::vector<double>{kColumns, kRows}));
  EXPECT_EQ(cn.size, landUse.size);
  EXPECT_EQ(cn.noData, (std::vector<double>{kNoData}));
  EXPECT_EQ(cn.noData, landUse.noData);
  // Origin at the top-left corner, the land-use grid's to the last bit.
  ASSERT_EQ(landUse.geoTransform.size(), 6u);
  EXPECT_EQ(landUse.geoTransform[0], 612345.67);
  EXPECT_EQ(cn.geoTransform, landUse.geoTransform);
}

TEST_F(GdalTest, CnGridCellsReadBackAsTheTableValues) {
  const std::vector<XyzCell> cells = gdalCells(dir_.file("cn.asc"));
  const std::vector<XyzCell> landUse = gdalCells(dir_.file("uso.asc"));
  ASSERT_EQ(cells.size(), kExpectedCn.size());
  ASSERT_EQ(landUse.size(), kExpectedCn.size());
  for (size_t k = 0; k < cells.size(); ++k) {
    SCOPED_TRACE("cell " + std::to_string(k + 1));
    EXPECT_EQ(cells[k].value, kExpectedCn[k]);
    EXPECT_EQ(cells[k].x, landUse[k].x);  // the same cell centres
    EXPECT_EQ(cells[k].y, landUse[k].y);
  }
}

TEST_F(GdalTest, CnGridFollowsTheInputCellsAsGdalReadsThem) {
  const std::vector<double> landUse = gdalValues(dir_.file("uso.asc"));
  const std::vector<double> permeability = gdalValues(dir_.file("perm.asc"));
  const std::vector<double> basins = gdalValues(dir_.file("bac.asc"));
  const std::vector<double> cn = gdalValues(dir_.file("cn.asc"));
  ASSERT_EQ(landUse.size(), kExpectedCn.size());
  ASSERT_EQ(permeability.size(), kExpectedCn.size());
  ASSERT_EQ(basins.size(), kExpectedCn.size());
  ASSERT_EQ(cn.size(), kExpectedCn.size());
  for (size_t k = 0; k < cn.size(); ++k) {
    EXPECT_EQ(cn[k], std::nearbyint(cnOfCell(landUse[k], permeability[k], basins[k])))
        << "cell " << k + 1 << ": GDAL reads " << landUse[k] << ", " << permeability[k] << ", "
        << basins[k];
  }
}

TEST_F(GdalTest, ProgramReadsTheInputCellsAsGdalDoes) {
  for (const char* name : {"uso.asc", "perm.asc", "bac.asc"}) {
    SCOPED_TRACE(name);
    const std::vector<double> byGdal = gdalValues(dir_.file(name));
    const std::vector<float> byProgram = programValues(dir_.file(name));
    ASSERT_EQ(byGdal.size(), byProgram.size());
    for (size_t k = 0; k < byGdal.size(); ++k) {
      // GDAL prints each single-precision value in full, so the bits must match.
      EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(byGdal[k])),
                std::bit_cast<uint32_t>(byProgram[k]))
          << "cell " << k + 1 << ": GDAL " << byGdal[k] << ", program " << byProgram[k];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rasters as a GIS user has them: GeoTIFFs made with GDAL's own tools, written out as ASCII
// grids by GDAL's AAIGrid driver, run through the program, and the CN grid and the means
// checked against GDAL's reading of the GeoTIFFs.

constexpr double kEmpty = NAN;  // a cell without data, written with the raster's no-data value

/// One input raster: GDAL's data type, its no-data value (nullptr: none) and its 4 x 3 cells.
struct Raster {
  const char* type;
  const char* noData;
  std::vector<double> cells;
};

struct GeoTiffCase {
  const char* name;
  const char* srs;
  const char* xllcorner;
  const char* yllcorner;
  const char* cellsize;
  Raster landUse, permeability, basins;
};

void PrintTo(const GeoTiffCase& c, std::ostream* out) { *out << c.name; }

const std::vector<double> kLandUseCells = {1, 2, 3, kEmpty, 2, 2, 1, 3, 3, 1, kEmpty, 2};
const std::vector<double> kPermeabilityCells = {1, 2, 1, 2, kEmpty, 1, 2, 2, 1, 2, 1, 1};
const std::vector<double> kFractionalCells = {1.5, 2, 1.25, 2.75, kEmpty, 1, 2.5, 2, 1, 2, 1, 1.9};
const std::vector<double> kBasinCells = {1, 1, 2, 2, 1, 3, 2, kEmpty, 3, 3, 2, 2};

const GeoTiffCase kGeoTiffCases[] = {
    {"ByteFloat32AndInt16WithTheirOwnNoDataValues",
     "EPSG:32632",
     "600000",
     "4650000",
     "25",
     {"Byte", "255", kLandUseCells},
     {"Float32", "-3.4028234663852886e+38", kFractionalCells},
     {"Int16", "-9999", kBasinCells}},
    {"ARasterWithoutANoDataValue",
     "EPSG:32632",
     "600000",
     "4650000",
     "25",
     {"Int16", "-9999", kLandUseCells},
     {"Int16", nullptr, kPermeabilityCells},
     {"Int32", "0", kBasinCells}},
    {"AFractionalUtmOriginAndNoDataValue",
     "EPSG:32633",
     "612345.67",
     "4650123.4",
     "5",
     {"Float32", "-1.5", kLandUseCells},
     {"Byte", "0", kPermeabilityCells},
     {"Int16", "-9999", kBasinCells}},
    {"AGridInDegrees",
     "EPSG:4326",
     "12.5",
     "41.9",
     "0.0000833333333333333333",
     {"Int32", "-9999", kLandUseCells},
     {"Int32", "-9999", kPermeabilityCells},
     {"Int32", "-9999", kBasinCells}},
};

class GeoTiffRoundTrip : public ::testing::TestWithParam<GeoTiffCase> {
 protected:
  void SetUp() override {
    if (!gdalInstalled()) GTEST_SKIP() << "gdal_translate not found (Debian package gdal-bin)";
  }

  /// Makes name.tif from the raster, then name.asc (and name.prj) from it with GDAL's AAIGrid
  /// driver.
  void makeGrid(const GeoTiffCase& c, const std::string& name, const Raster& raster) {
    const std::string empty = raster.noData ? raster.noData : "-9999";
    std::string text = std::string("ncols 4\nnrows 3\nxllcorner ") + c.xllcorner + "\nyllcorner " +
                       c.yllcorner + "\ncellsize " + c.cellsize + "\nNODATA_value " + empty + "\n";
    for (size_t k = 0; k < raster.cells.size(); ++k) {
      text += std::isnan(raster.cells[k]) ? empty : formatted(raster.cells[k]);
      text += k % 4 == 3 ? "\n" : " ";
    }
    writeFile(dir_.file("source_" + name + ".asc"), text);
    const std::string noData = raster.noData ? raster.noData : "none";
    run("gdal_translate -q -of GTiff -ot " + std::string(raster.type) + " -a_srs " + c.srs +
        " -a_nodata " + noData + " " + quoted(dir_.file("source_" + name + ".asc")) + " " +
        quoted(dir_.file(name + ".tif")));
    run("gdal_translate -q -of AAIGrid " + quoted(dir_.file(name + ".tif")) + " " +
        quoted(dir_.file(name + ".asc")));
  }

  static std::string formatted(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
  }

  static void run(const std::string& command) {
    const CommandOutput output = capture(command + " 2>&1");
    ASSERT_EQ(output.exitCode, 0) << command << "\n" << output.text;
  }

  /// A raster's no-data value as GDAL reads it from the GeoTIFF; the ASCII grid's default when
  /// the raster has none.
  double noDataOf(const std::string& tif) {
    const std::vector<double> noData = gdalGeometry(tif).noData;
    return noData.empty() ? kNoData : noData[0];
  }

  /// vornel.ris as it must read: each basin's mean of the table values of its cells, in the
  /// number field; a basin without a valid cell shows the CN grid's no-data value.
  static std::string expectedResults(const std::vector<double>& cn,
                                     const std::vector<double>& basins, double noData) {
    std::string results = "\r\nBACINI E CN \r\n";
    for (int basin = 1; basin <= 3; ++basin) {
      double sum = 0;
      int count = 0;
      for (size_t k = 0; k < cn.size(); ++k)
        if (cn[k] != noData && std::trunc(basins[k]) == basin) sum += cn[k], ++count;
      char field[kNumberTextCapacity];
      const float mean = count > 0 ? static_cast<float>(sum / count) : static_cast<float>(noData);
      results += ' ' + std::to_string(basin) + ' ';
      results.append(field, formatNumberField(mean, field)).append("\r\n");
    }
    return results;
  }

  TempDir dir_;
};

TEST_P(GeoTiffRoundTrip, CnCellsMeansGeometryAndCoordinateSystemFollowGdalsReading) {
  const GeoTiffCase& c = GetParam();
  makeGrid(c, "uso", c.landUse);
  makeGrid(c, "perm", c.permeability);
  makeGrid(c, "bac", c.basins);
  writeFile(dir_.file("vornel.dat"), kControl);
  const RunResult program = runVornel(dir_.path());
  ASSERT_EQ(program.exitCode, 0) << program.console;

  const NoData noData{noDataOf(dir_.file("uso.tif")), noDataOf(dir_.file("perm.tif")),
                      noDataOf(dir_.file("bac.tif"))};
  const std::vector<double> landUse = gdalValues(dir_.file("uso.tif"));
  const std::vector<double> permeability = gdalValues(dir_.file("perm.tif"));
  const std::vector<double> basins = gdalValues(dir_.file("bac.tif"));
  const std::vector<double> cn = gdalValues(dir_.file("cn.asc"));
  ASSERT_EQ(cn.size(), landUse.size());
  std::vector<double> exact;  // with the table's fractions, as the means take them
  for (size_t k = 0; k < cn.size(); ++k) {
    exact.push_back(cnOfCell(landUse[k], permeability[k], basins[k], noData));
    const double written = exact[k] == noData.landUse ? exact[k] : std::nearbyint(exact[k]);
    EXPECT_EQ(cn[k], written) << "cell " << k + 1;
  }
  EXPECT_EQ(readFile(dir_.file("vornel.ris")), expectedResults(exact, basins, noData.landUse));

  const GdalGeometry landUseGrid = gdalGeometry(dir_.file("uso.asc"));
  const GdalGeometry cnGrid = gdalGeometry(dir_.file("cn.asc"));
  EXPECT_EQ(cnGrid.geoTransform, landUseGrid.geoTransform);
  EXPECT_EQ(cnGrid.noData, (std::vector<double>{noData.landUse}));
  const std::string srs = capture("gdalsrsinfo -o wkt " + quoted(dir_.file("uso.asc"))).text;
  EXPECT_NE(srs.find("CRS["), std::string::npos) << srs;  // PROJCRS or GEOGCRS
  EXPECT_EQ(capture("gdalsrsinfo -o wkt " + quoted(dir_.file("cn.asc"))).text, srs);
  EXPECT_EQ(readFile(dir_.file("cn.prj")), readFile(dir_.file("uso.prj")));
}

INSTANTIATE_TEST_SUITE_P(Rasters, GeoTiffRoundTrip, ::testing::ValuesIn(kGeoTiffCases),
                         [](const ::testing::TestParamInfo<GeoTiffCase>& rasterCase) {
                           return std::string(rasterCase.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The basin report of a large run on grids that GDAL made as real ones are made: basins, land
// use and soils drawn as polygons and burnt into rasters that are null where no polygon lies.

/// A polygon with the value it burns, its corners in order, the first not repeated.
struct Polygon {
  int value;
  std::vector<std::pair<int, int>> corners;
};

std::string geoJson(const std::vector<Polygon>& polygons) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (const Polygon& polygon : polygons) {
    if (&polygon != &polygons.front()) text += ',';
    text.append(R"({"type":"Feature","properties":{"v":)")
        .append(std::to_string(polygon.value))
        .append(R"(},"geometry":{"type":"Polygon","coordinates":[[)");
    for (const auto& [x, y] : polygon.corners)
      text.append("[").append(std::to_string(x)).append(",").append(std::to_string(y)).append("],");
    const auto& [x0, y0] = polygon.corners.front();
    text.append("[").append(std::to_string(x0)).append(",").append(std::to_string(y0));
    text.append("]]]}}");
  }
  return text + "]}";
}

// 500 x 400 cells of 25 m from (600000, 4650000), burnt in order, a later polygon over an
// earlier one. Basins 1 to 4 (nbac 5: basin 5 has no cell), none in the north-east.
const std::vector<Polygon> kBasinPolygons = {
    {1, {{600000, 4650000}, {606000, 4650000}, {605000, 4656000}, {600500, 4655000}}},
    {2, {{606000, 4650000}, {612000, 4651000}, {611000, 4658000}, {605000, 4656000}}},
    {3, {{600500, 4655000}, {605000, 4656000}, {604000, 4660000}, {600000, 4659000}}},
    {4, {{607000, 4658500}, {607400, 4658500}, {607400, 4658900}, {607000, 4658900}}},
};
// Land-use classes 1 to 3 and 9, which the table lacks; none east of 611000.
const std::vector<Polygon> kLandUsePolygons = {
    {1, {{600000, 4650000}, {604000, 4650000}, {604000, 4660000}, {600000, 4660000}}},
    {2, {{604000, 4650000}, {608000, 4650000}, {609000, 4660000}, {604000, 4660000}}},
    {3, {{608000, 4650000}, {611000, 4650000}, {611000, 4656000}, {608500, 4656000}}},
    {9, {{608500, 4656000}, {611000, 4656000}, {611000, 4660000}, {609000, 4660000}}},
};
// Soil classes 1 and 2, class 3 (beyond the table) in a patch, none north of 4659000.
const std::vector<Polygon> kPermeabilityPolygons = {
    {1, {{600000, 4650000}, {612500, 4650000}, {612500, 4654000}, {600000, 4654500}}},
    {2, {{600000, 4654500}, {612500, 4654000}, {612500, 4659000}, {600000, 4659000}}},
    {3, {{603000, 4653000}, {605500, 4653000}, {605500, 4655500}, {603000, 4655500}}},
};

class BasinReportOfBurntPolygons : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gdalInstalled()) GTEST_SKIP() << "gdal_rasterize not found (Debian package gdal-bin)";
  }

  /// name.tif burnt from the polygons, null elsewhere, and name.asc written from it by GDAL.
  void burn(const std::string& name, const std::vector<Polygon>& polygons, const char* type,
            const char* noData) {
    writeFile(dir_.file(name + ".geojson"), geoJson(polygons));
    run(std::string("gdal_rasterize -q -a v -te 600000 4650000 612500 4660000 -tr 25 25 -ot ") +
        type + " -init " + noData + " -a_nodata " + noData + " -a_srs EPSG:32632 " +
        quoted(dir_.file(name + ".geojson")) + " " + quoted(dir_.file(name + ".tif")));
    run("gdal_translate -q -of AAIGrid " + quoted(dir_.file(name + ".tif")) + " " +
        quoted(dir_.file(name + ".asc")));
  }

  static void run(const std::string& command) {
    const CommandOutput output = capture(command + " 2>&1");
    ASSERT_EQ(output.exitCode, 0) << command << "\n" << output.text;
  }

  TempDir dir_;
};

TEST_F(BasinReportOfBurntPolygons, CellsAreaGapsAndMeansFollowGdalsReading) {
  burn("uso", kLandUsePolygons, "Byte", "255");
  burn("perm", kPermeabilityPolygons, "Int16", "-9999");
  burn("bac", kBasinPolygons, "Int16", "-9999");
  writeFile(dir_.file("vornel.dat"), Control{.nbac = "5", .table = kTableText}.text());
  const RunResult program = runVornel(dir_.path());
  ASSERT_EQ(program.exitCode, 0) << program.console;

  const std::vector<double> landUse = gdalValues(dir_.file("uso.tif"));
  const std::vector<double> permeability = gdalValues(dir_.file("perm.tif"));
  const std::vector<double> basins = gdalValues(dir_.file("bac.tif"));
  ASSERT_EQ(basins.size(), 500u * 400u);
  ASSERT_EQ(landUse.size(), basins.size());
  ASSERT_EQ(permeability.size(), basins.size());
  const GdalGeometry geometry = gdalGeometry(dir_.file("uso.tif"));
  ASSERT_EQ(geometry.geoTransform.size(), 6u);
  const double cellWidth = geometry.geoTransform[1], cellHeight = -geometry.geoTransform[5];

  struct Counts {
    int64_t cells = 0, valid = 0, landUseNulls = 0, permeabilityNulls = 0;
    double sum = 0;
  };
  std::vector<Counts> byBasin(6);
  for (size_t k = 0; k < basins.size(); ++k) {
    if (basins[k] == -9999) continue;  // GDAL's values are whole numbers here
    Counts& counts = byBasin.at(static_cast<size_t>(basins[k]));
    ++counts.cells;
    const bool landUseValid = landUse[k] >= 1 && landUse[k] <= 3;  // 255, 9 and none fail
    const bool permeabilityValid = permeability[k] >= 1 && permeability[k] <= 2;
    if (!landUseValid) {
      ++counts.landUseNulls;
    } else if (!permeabilityValid) {
      ++counts.permeabilityNulls;
    } else {
      ++counts.valid;
      counts.sum += kTable[static_cast<int>(landUse[k]) - 1][static_cast<int>(permeability[k]) - 1];
    }
  }
  std::string expected = "bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio\r\n";
  for (int basin = 1; basin <= 5; ++basin) {
    const Counts& c = byBasin[static_cast<size_t>(basin)];
    char mean[64] = "";
    if (c.valid > 0) std::snprintf(mean, sizeof mean, "%.2f", c.sum / static_cast<double>(c.valid));
    char row[256];
    std::snprintf(row, sizeof row, "%d,%lld,%lld,%lld,%lld,%.6f,%s\r\n", basin,
                  static_cast<long long>(c.cells), static_cast<long long>(c.valid),
                  static_cast<long long>(c.landUseNulls),
                  static_cast<long long>(c.permeabilityNulls),
                  static_cast<double>(c.cells) * cellWidth * cellHeight, mean);
    expected += row;
  }
  EXPECT_EQ(readFile(dir_.file("vornel.csv")), expected);
  // Every kind of gap is there, and basin 4 is the small square.
  EXPECT_EQ(byBasin[4].cells, 16 * 16);
  EXPECT_EQ(byBasin[5].cells, 0);
  int64_t landUseGaps = 0, permeabilityGaps = 0;
  for (const Counts& c : byBasin)
    landUseGaps += c.landUseNulls, permeabilityGaps += c.permeabilityNulls;
  EXPECT_GT(landUseGaps, 0);
  EXPECT_GT(permeabilityGaps, 0);
}

}  // namespace
}  // namespace vornel::test
