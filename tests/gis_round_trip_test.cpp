// Round trips through the GIS clients' own ESRI ASCII grid writers and readers: SAGA and GRASS
// write the three input grids from rasters of their own, the program runs on them, and the same
// client reads the CN grid back. Its cells, extent and no-data value must be the client's
// reading of the inputs under the cell rules; where the client reads a .prj, its coordinate
// system too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "gis_support.h"
#include "program_run.h"
#include "test_support.h"

namespace vornel::test {
namespace {

namespace fs = std::filesystem;

constexpr double kEmpty = NAN;  // a cell without data

// 4 x 3 cells, land use in whole classes or with fractions, permeability and basins.
const std::vector<double> kLandUseCells = {1, 2, 3, kEmpty, 2, 2, 1, 3, 3, 1, kEmpty, 2};
const std::vector<double> kFractionalCells = {1.5,  2, 1.25, kEmpty, 2.75,   2,
                                              3.25, 3, 3.5,  1.9,    kEmpty, 2};
const std::vector<double> kPermeabilityCells = {1, 2, 1, 2, kEmpty, 1, 2, 2, 1, 2, 1, 1};
const std::vector<double> kBasinCells = {1, 1, 2, 2, 1, 3, 2, kEmpty, 3, 3, 2, 2};

const char* const kGridNames[] = {"uso", "perm", "bac"};

enum class Client { kSaga, kGrass };

/// One writer with its options, for all three grids.
struct WriterCase {
  const char* name;
  Client client;
  bool fractions;  ///< land use with fractions, as a floating-point raster
  /// SAGA: the grid type and no-data value of io_grid 1, and the georeference of io_grid 0 for
  /// each grid. GRASS: the export command and its options, for each map.
  const char* storage;
  const char* exportOptions[3];
  const char* refusal = nullptr;  ///< the program's stop, when the writer's format is refused
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

// SAGA's own no-data values: -32767 for 2-byte, -2147483647 for 4-byte integers, -99999 for
// floating point.
const WriterCase kWriterCases[] = {
    {"SagaInt16ByCorner",
     Client::kSaga,
     false,
     "-GRID_TYPE 0 -NODATA 1 -NODATA_VAL -32767",
     {"-GEOREF 0", "-GEOREF 0", "-GEOREF 0"}},
    {"SagaInt32ByCentreBesideCorners",
     Client::kSaga,
     false,
     "-GRID_TYPE 1 -NODATA 1 -NODATA_VAL -2147483647",
     {"-GEOREF 1", "-GEOREF 0", "-GEOREF 1"}},
    {"SagaFloat32ByCentre",
     Client::kSaga,
     true,
     "-GRID_TYPE 2 -NODATA 1 -NODATA_VAL -99999",
     {"-GEOREF 1", "-GEOREF 1", "-GEOREF 1"}},
    {"GrassCellAsGdalChoosesIt",
     Client::kGrass,
     false,
     "CELL",
     {"r.out.gdal format=AAIGrid", "r.out.gdal format=AAIGrid", "r.out.gdal format=AAIGrid"}},
    {"GrassCellAsUInt32",
     Client::kGrass,
     false,
     "CELL",
     {"r.out.gdal format=AAIGrid type=UInt32", "r.out.gdal format=AAIGrid type=UInt32",
      "r.out.gdal format=AAIGrid type=UInt32"}},
    {"GrassCellWithNoData",
     Client::kGrass,
     false,
     "CELL",
     {"r.out.gdal format=AAIGrid type=Int16 nodata=-9999",
      "r.out.gdal format=AAIGrid type=Int16 nodata=-9999",
      "r.out.gdal format=AAIGrid type=Int16 nodata=-9999"}},
    {"GrassFcellWithNanNoData",
     Client::kGrass,
     true,
     "FCELL",
     {"r.out.gdal format=AAIGrid", "r.out.gdal format=AAIGrid", "r.out.gdal format=AAIGrid"}},
    {"GrassFcellWithNoData",
     Client::kGrass,
     true,
     "FCELL",
     {"r.out.gdal format=AAIGrid nodata=-9999", "r.out.gdal format=AAIGrid nodata=-9999",
      "r.out.gdal format=AAIGrid nodata=-9999"}},
    {"GrassOwnAsciiFormatIsRefused",
     Client::kGrass,
     false,
     "CELL",
     {"r.out.ascii", "r.out.ascii", "r.out.ascii"},
     "ERRORE 7 - intestazione non valida nel file uso.asc alla voce ncols\n"},
};

/// A plain source grid of the cells, corner-registered, empty cells as -9999.
std::string sourceGrid(const std::vector<double>& cells) {
  std::ostringstream text;
  text << "ncols 4\nnrows 3\nxllcorner 600000\nyllcorner 4650000\ncellsize 25\n"
          "NODATA_value -9999\n";
  for (size_t k = 0; k < cells.size(); ++k)
    text << (std::isnan(cells[k]) ? -9999.0 : cells[k]) << (k % 4 == 3 ? "\n" : " ");
  return text.str();
}

/// The numbers of a text, with "*" (GRASS's empty cell) as a NaN.
std::vector<double> numbersIn(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  for (std::string token; in >> token;)
    numbers.push_back(token == "*" ? NAN : std::strtod(token.c_str(), nullptr));
  return numbers;
}

class GisRoundTrip : public ::testing::TestWithParam<WriterCase> {
 protected:
  void SetUp() override {
    const WriterCase& c = GetParam();
    if (c.client == Client::kSaga && !commandExists("saga_cmd"))
      GTEST_SKIP() << "saga_cmd not found: SAGA GIS (Debian package saga) is not installed";
    if (c.client == Client::kGrass && !commandExists("grass"))
      GTEST_SKIP() << "grass not found: GRASS GIS (Debian package grass-core) is not installed";
    if (c.client == Client::kGrass)
      run("grass -c EPSG:32632 " + quoted(dir_.file("grassdata/utm")) + " -e");
    const std::vector<double>* cells[] = {c.fractions ? &kFractionalCells : &kLandUseCells,
                                          &kPermeabilityCells, &kBasinCells};
    for (int i = 0; i < 3; ++i) {
      const std::string name = kGridNames[i];
      writeFile(dir_.file("source_" + name + ".asc"), sourceGrid(*cells[i]));
      if (c.client == Client::kSaga)
        writeWithSaga(name, c.storage, c.exportOptions[i]);
      else
        writeWithGrass(name, c.storage, c.exportOptions[i]);
    }
    writeFile(dir_.file("vornel.dat"), kControl);
  }

  /// Runs a shell command in the test's folder, which must succeed; its standard output, and
  /// with `errors` its error output too.
  std::string run(const std::string& command, const char* errors = "2>&1") {
    const CommandOutput output =
        capture("cd " + quoted(dir_.path().string()) + " && " + command + " " + errors);
    EXPECT_EQ(output.exitCode, 0) << command << "\n" << output.text;
    return output.text;
  }
  std::string saga(const std::string& arguments) { return run("saga_cmd " + arguments); }
  /// A GRASS command in the test's location: only what it prints on standard output, without
  /// the session's messages on its error output.
  std::string grass(const std::string& command) {
    return run("grass " + quoted(dir_.file("grassdata/utm/PERMANENT")) + " --exec " + command,
               "2> /dev/null");
  }

  void writeWithSaga(const std::string& name, const std::string& storage,
                     const std::string& exportOptions) {
    saga("io_grid 1 -FILE source_" + name + ".asc -GRID " + name + ".sgrd " + storage);
    saga("io_grid 0 -GRID " + name + ".sgrd -FILE " + name + ".asc -FORMAT 1 " + exportOptions);
  }

  void writeWithGrass(const std::string& name, const std::string& storage,
                      const std::string& exportCommand) {
    const std::string source = storage == "FCELL" ? name + "_source" : name;
    grass("r.in.gdal -o input=source_" + name + ".asc output=" + source);
    grass("g.region raster=" + source);  // the region that map algebra and exports work in
    if (storage == "FCELL") grass("r.mapcalc expression=\"" + name + " = float(" + source + ")\"");
    grass(exportCommand + " input=" + name + " output=" + quoted(dir_.file(name + ".asc")));
  }

  /// SAGA's cell values of the four grids of a run, from one XYZ export, no-data cells with
  /// their value.
  std::vector<double> sagaCells(int grid) {
    if (!fs::exists(dir_.file("grids.xyz")))
      saga(
          "io_grid 5 -GRIDS \"uso.sgrd;perm.sgrd;bac.sgrd;cn.sgrd\" -FILENAME grids.xyz "
          "-HEADER 0 -NODATA 1");
    const std::vector<double> numbers = numbersIn(readFile(dir_.file("grids.xyz")));
    std::vector<double> values;
    for (size_t k = 2 + static_cast<size_t>(grid); k < numbers.size(); k += 6)
      values.push_back(numbers[k]);
    return values;
  }
  /// One entry of a SAGA grid's header file, as written there.
  std::string sagaHeader(const std::string& grid, const std::string& key) {
    const std::string header = readFile(dir_.file(grid + ".sgrd"));
    const size_t at = header.find(key + "\t= ");
    if (at == std::string::npos) return "<no " + key + ">";
    const size_t value = at + key.size() + 3;
    return header.substr(value, header.find_first_of(";\r\n", value) - value);
  }
  double sagaNoData(const std::string& grid) {
    return std::strtod(sagaHeader(grid, "NODATA_VALUE").c_str(), nullptr);
  }

  /// The lines of r.info that give a map's extent and cells.
  std::string grassExtent(const std::string& map) {
    std::istringstream info(grass("r.info -g map=" + map));
    std::string extent;
    for (std::string line; std::getline(info, line);)
      for (const char* key :
           {"north=", "south=", "east=", "west=", "nsres=", "ewres=", "rows=", "cols="})
        if (line.starts_with(key)) extent += line + "\n";
    return extent;
  }

  /// GRASS's cells of a map, empty cells as NaN.
  std::vector<double> grassCells(const std::string& map) {
    return numbersIn(grass("r.out.ascii -h input=" + map));
  }

  TempDir dir_;
};

TEST_P(GisRoundTrip, TheClientReadsTheCnGridAsTheCellRulesGiveIt) {
  const WriterCase& c = GetParam();
  const RunResult program = runVornel(dir_.path());
  if (c.refusal != nullptr) {
    EXPECT_EQ(program.exitCode, 1);
    EXPECT_NE(program.console.find(crlf(c.refusal)), std::string::npos) << program.console;
    return;
  }
  ASSERT_EQ(program.exitCode, 0) << program.console;

  std::vector<double> landUse, permeability, basins, cn;
  NoData noData;
  double cnNoData = 0.0;
  if (c.client == Client::kSaga) {
    // SAGA's own reader takes no grid by its centre, not even one it wrote: those go through
    // its GDAL import.
    if (std::string(c.exportOptions[0]) == "-GEOREF 1")
      saga("io_gdal 0 -FILES cn.asc -GRIDS cn.sgrd");
    else
      saga("io_grid 1 -FILE cn.asc -GRID cn.sgrd -GRID_TYPE 3");
    for (const char* entry :
         {"POSITION_XMIN", "POSITION_YMIN", "CELLSIZE", "CELLCOUNT_X", "CELLCOUNT_Y"})
      EXPECT_EQ(sagaHeader("cn", entry), sagaHeader("uso", entry)) << entry;
    noData = {sagaNoData("uso"), sagaNoData("perm"), sagaNoData("bac")};
    cnNoData = sagaNoData("cn");
    // GDAL takes a grid whose header has a decimal point for Float32, and its no-data value in
    // single precision with it.
    if (std::string(c.exportOptions[0]) == "-GEOREF 1")
      EXPECT_EQ(static_cast<float>(cnNoData), static_cast<float>(noData.landUse));
    else
      EXPECT_EQ(cnNoData, noData.landUse);
    landUse = sagaCells(0), permeability = sagaCells(1), basins = sagaCells(2), cn = sagaCells(3);
    EXPECT_EQ(readFile(dir_.file("cn.prj")), readFile(dir_.file("uso.prj")));
  } else {
    // Without -o, the import checks the copied .prj against the location's coordinate system.
    grass("r.in.gdal input=cn.asc output=cn");
    EXPECT_EQ(grassExtent("cn"), grassExtent("uso"));
    landUse = grassCells("uso"), permeability = grassCells("perm"), basins = grassCells("bac");
    cn = grassCells("cn");
    noData = {NAN, NAN, NAN};  // an empty cell is no class
    cnNoData = NAN;
  }
  ASSERT_EQ(cn.size(), kLandUseCells.size());
  ASSERT_EQ(landUse.size(), cn.size());
  ASSERT_EQ(permeability.size(), cn.size());
  ASSERT_EQ(basins.size(), cn.size());
  for (size_t k = 0; k < cn.size(); ++k) {
    SCOPED_TRACE("cell " + std::to_string(k + 1) + ": " + std::to_string(landUse[k]) + ", " +
                 std::to_string(permeability[k]) + ", " + std::to_string(basins[k]));
    const bool anyEmpty =
        std::isnan(landUse[k]) || std::isnan(permeability[k]) || std::isnan(basins[k]);
    const double expected =
        anyEmpty ? noData.landUse : cnOfCell(landUse[k], permeability[k], basins[k], noData);
    if (std::isnan(expected) || expected == noData.landUse)
      EXPECT_TRUE(std::isnan(cnNoData) ? std::isnan(cn[k]) : cn[k] == cnNoData) << cn[k];
    else
      EXPECT_EQ(cn[k], std::nearbyint(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, GisRoundTrip, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& writer) {
                           return std::string(writer.param.name);
                         });

}  // namespace
}  // namespace vornel::test
