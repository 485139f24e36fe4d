// The CN grid as GIS tools see it: GDAL's command-line tools read the program's output and its
// inputs with a reader of their own, so a grid that only this program can read fails here.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_support.h"
#include "textio/text_reader.h"

namespace vornel::test {
namespace {

constexpr int kColumns = 6;
constexpr int kRows = 5;
constexpr double kNoData = -9999.0;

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

const char* const kControl =
    "uso.asc\nperm.asc\nbac.asc\n3\ncn.asc\n3\n2\n"
    "70, 80\n"
    "60, 73.5\n"
    "72.5, 90\n";

/// The CN table of kControl, land-use class by land-use class.
constexpr double kTable[3][2] = {{70.0, 80.0}, {60.0, 73.5}, {72.5, 90.0}};

/// The CN grid of the sample, worked out by hand: 72.5 shows as 72 and 73.5 as 74.
const std::vector<double> kExpectedCn = {
    70,      60,      72,      90,      74,      80,       //
    72,      90,      kNoData, kNoData, 60,      kNoData,  //
    74,      80,      90,      kNoData, kNoData, kNoData,  //
    kNoData, 80,      60,      74,      kNoData, 90,       //
    70,      kNoData, kNoData, 60,      90,      kNoData,
};

bool gdalInstalled() { return std::system("gdalinfo --version > /dev/null 2>&1") == 0; }

std::string quoted(const std::string& path) { return "'" + path + "'"; }

/// What a shell command printed on standard output, and its exit status.
struct CommandOutput {
  int exitCode = -1;
  std::string text;
};

CommandOutput capture(const std::string& command) {
  CommandOutput output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.text.append(chunk, got);
  const int status = ::pclose(pipe);
  output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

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
  TextReader grid;
  EXPECT_TRUE(grid.open(path)) << path;
  std::string word;
  for (int i = 0; i < 12; ++i) grid.readName(word);
  std::vector<float> values(kColumns * kRows);
  for (float& value : values) EXPECT_TRUE(grid.readFloat(value)) << path;
  return values;
}

/// The CN that the cell rules give for one cell's three values, or the no-data value.
double cnOfCell(double landUse, double permeability, double basin) {
  const double i = std::trunc(landUse);
  const double j = std::trunc(permeability);
  const double b = std::trunc(basin);
  const bool valid = i != kNoData && j != kNoData && b != kNoData && i >= 1 && i <= 3 && j >= 1 &&
                     j <= 2 && b >= 1 && b <= 30;
  return valid ? std::nearbyint(kTable[static_cast<int>(i) - 1][static_cast<int>(j) - 1])
               : kNoData;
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
  // GDAL takes "xllcorner 612345.687500 " with its trailing space and CR LF as the x origin
  // 612345.6875: the land-use grid's 612345.67 held in single precision, as the header writes it.
  ASSERT_NE(readFile(dir_.file("cn.asc")).find("\r\nxllcorner 612345.687500 \r\n"),
            std::string::npos);
  const GdalGeometry landUse = gdalGeometry(dir_.file("uso.asc"));
  const GdalGeometry cn = gdalGeometry(dir_.file("cn.asc"));

  EXPECT_EQ(cn.size, (std::vector<double>{kColumns, kRows}));
  EXPECT_EQ(cn.size, landUse.size);
  EXPECT_EQ(cn.noData, (std::vector<double>{kNoData}));
  EXPECT_EQ(cn.noData, landUse.noData);
  // Origin at the top-left corner: yllcorner 4650123.4 is held as 4650123.5, plus 5 rows of 25.
  EXPECT_EQ(cn.geoTransform, (std::vector<double>{612345.6875, 25.0, 0.0, 4650248.5, 0.0, -25.0}));
  ASSERT_EQ(landUse.geoTransform.size(), 6u);
  EXPECT_EQ(landUse.geoTransform[0], 612345.67);
  EXPECT_EQ(cn.geoTransform[0], static_cast<float>(landUse.geoTransform[0]));
  const double landUseBottom = landUse.geoTransform[3] + kRows * landUse.geoTransform[5];
  EXPECT_EQ(cn.geoTransform[3] - kRows * 25.0, static_cast<float>(landUseBottom));
  EXPECT_EQ(cn.geoTransform[1], landUse.geoTransform[1]);
  EXPECT_EQ(cn.geoTransform[5], landUse.geoTransform[5]);
}

TEST_F(GdalTest, CnGridCellsReadBackAsTheTableValues) {
  const std::vector<XyzCell> cells = gdalCells(dir_.file("cn.asc"));
  ASSERT_EQ(cells.size(), kExpectedCn.size());
  for (size_t k = 0; k < cells.size(); ++k) {
    const int row = static_cast<int>(k) / kColumns;
    const int column = static_cast<int>(k) % kColumns;
    SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1));
    EXPECT_EQ(cells[k].value, kExpectedCn[k]);
    EXPECT_EQ(cells[k].x, 612345.6875 + (column + 0.5) * 25.0);
    EXPECT_EQ(cells[k].y, 4650248.5 - (row + 0.5) * 25.0);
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
    EXPECT_EQ(cn[k], cnOfCell(landUse[k], permeability[k], basins[k]))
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

}  // namespace
}  // namespace vornel::test
