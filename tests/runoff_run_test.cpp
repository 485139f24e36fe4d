// The program with a storm's runoff: its command line, its log and its table check, run from
// outside.

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace vornel::test {
namespace {

namespace fs = std::filesystem;

// The three grids of a single row of cells of 10 m: land use, permeability and basins.
void writeRow(const TempDir& dir, const Control& control, const std::string& landUse,
              const std::string& permeability, const std::string& basins) {
  const std::string ncols = std::to_string(std::count(basins.begin(), basins.end(), ' ') + 1);
  const std::string header = "ncols " + ncols +
                             "\nnrows 1\nxllcorner 500000\nyllcorner 4600000\ncellsize 10\n"
                             "NODATA_value -9999\n";
  writeFile(dir.file("vornel.dat"), control.text());
  writeFile(dir.file("uso.asc"), header + landUse + "\n");
  writeFile(dir.file("perm.asc"), header + permeability + "\n");
  writeFile(dir.file("bac.asc"), header + basins + "\n");
}

// --help, --version and a refusal: the text alone on standard output, no banner, no pause, no
// file, even in a folder ready for a run.
TEST(CommandLine, HelpVersionAndRefusalsWriteOnlyTheirText) {
  TempDir dir;
  writeRow(dir, Control{}, "1 2", "1 1", "1 2");
  const struct {
    std::string arguments;
    int exitCode;
    std::string consoleStart;
  } cases[] = {
      {"--help", 0, "uso: vornel [--storm MM [--arc I|II|III] [--ia-ratio 0.2|0.05]"},
      {"cartella --version", 0, "vornel " VORNEL_VERSION "\r\n"},
      {"--storm 50 --arc IV", 1,
       "ERRORE 11 - valore mancante o non valido per l'opzione --arc\r\n"},
      {"--runoff", 1, "ERRORE 11 - argomento non valido: --runoff\r\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = runVornel(dir.path(), "", c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_TRUE(run.console.starts_with(c.consoleStart)) << run.console;
    EXPECT_EQ(run.console.find("premere Enter"), std::string::npos);
    EXPECT_TRUE(endsWith(run.console, "\r\n"));
    for (const char* output : {"vornel.log", "cn.asc", "vornel.ris", "vornel.csv"})
      EXPECT_FALSE(fs::exists(dir.file(output))) << c.arguments << " wrote " << output;
  }
  EXPECT_EQ(runVornel(dir.path(), "", "--version").console, "vornel " VORNEL_VERSION "\r\n");
  // A text that standard output did not take is a failure.
  for (const char* arguments : {"--help", "--version", "--bogus"}) {
    const std::string command = "cd '" + dir.path().string() + "' && " + programCommand() + " " +
                                arguments + " < /dev/null > /dev/full";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << arguments;
  }
}

// The README quotes the help as the program prints it.
TEST(CommandLine, TheReadmeQuotesTheHelp) {
  TempDir dir;
  std::string help = runVornel(dir.path(), "", "--help").console;
  std::erase(help, '\r');
  EXPECT_NE(readFile(fs::path(VORNEL_SOURCE_DIR) / "README.md").find("```\n" + help + "```\n"),
            std::string::npos);
}

// The README's storm on the sample is the program's, row for row.
TEST(StormRun, TheSampleGivesTheRowsTheReadmeShows) {
  TempDir dir;
  for (const char* name : {"vornel.dat", "uso.asc", "perm.asc", "bacini.asc"})
    fs::copy_file(fs::path(VORNEL_SOURCE_DIR) / "examples" / name, dir.path() / name);
  ASSERT_EQ(runVornel(dir.path(), "", "--storm 50.8 --runoff-grid deflusso.asc").exitCode, 0);
  const std::string readme = readFile(fs::path(VORNEL_SOURCE_DIR) / "README.md");
  std::string report = readFile(dir.file("vornel.csv"));
  std::erase(report, '\r');
  EXPECT_NE(readme.find("```\n" + report + "```\n"), std::string::npos) << report;
  std::string runoffGrid = readFile(dir.file("deflusso.asc"));
  std::erase(runoffGrid, '\r');
  const std::string body = runoffGrid.substr(runoffGrid.find("\n     "));  // after the header
  EXPECT_NE(readme.find("```" + body + "```\n"), std::string::npos) << body;
}

// Every option given has its line after the table; the table's own lines stay as they are.
TEST(StormRun, TheLogHasALinePerOptionAfterTheTable) {
  TempDir dir;
  writeRow(dir, Control{}, "1 2", "1 1", "1 2");
  const std::string table = "MATRICE DEI PESI \r\n \r\n   70   80\r\n   60   75\r\n   85   90\r\n";
  const RunResult plain = runVornel(dir.path());
  const std::string plainLog = readFile(dir.file("vornel.log"));

  ASSERT_EQ(runVornel(dir.path(), "", "--storm 50.80").exitCode, 0);
  const std::string stormLog = readFile(dir.file("vornel.log"));
  EXPECT_NE(stormLog.find(table + "\r\naltezza di pioggia P: 50.8 mm \r\n\r\nINTESTAZIONE"),
            std::string::npos);

  ASSERT_EQ(runVornel(dir.path(), "", "--ia-ratio 0.05 --storm 25 --arc I").exitCode, 0);
  EXPECT_NE(readFile(dir.file("vornel.log"))
                .find(table +
                      "\r\naltezza di pioggia P: 25 mm \r\ncondizione di umidita' antecedente: I "
                      "\r\nrapporto Ia/S: 0.05 \r\n\r\nINTESTAZIONE"),
            std::string::npos);
  // Nothing else of the log changes.
  const std::string stormLine = "\r\naltezza di pioggia P: 50.8 mm \r\n";
  EXPECT_EQ(std::string(stormLog).erase(stormLog.find(stormLine), stormLine.size()), plainLog);
  EXPECT_EQ(plain.exitCode, 0);
}

// A storm's runoff takes a CN of 0 to 100: any other table value is named, as an invalid item.
TEST(StormRun, ATableValueOutsideZeroToHundredStopsAStormRun) {
  for (const char* value : {"100.5", "-1", "+INF", "-NAN"}) {
    TempDir dir;
    writeRow(dir, Control{.table = std::string("0, 100\n60, ") + value + "\n85, 90\n"}, "1 2",
             "1 1", "1 2");
    ASSERT_EQ(runVornel(dir.path()).exitCode, 0) << value;  // without a storm, as before
    const RunResult run = runVornel(dir.path(), "", "--storm 50");
    const std::string stop =
        "ERRORE 5 - valore mancante o non valido per MM(2,2) nel file vornel.dat\r\n";
    EXPECT_EQ(run.exitCode, 1) << value;
    EXPECT_TRUE(endsWith(run.console, stop)) << run.console;
    EXPECT_TRUE(endsWith(readFile(dir.file("vornel.log")), "   85   90\r\n" + stop));
  }
}

// The columns of a vornel.csv row up to `columns`.
std::string firstColumns(const std::string& report, size_t columns) {
  std::string kept;
  for (const std::string& row : crlfLines(report)) {
    size_t end = 0;
    for (size_t column = 0; column < columns && end != std::string::npos; ++column)
      end = row.find(',', end == 0 ? 0 : end + 1);
    kept += row.substr(0, end) + "\n";
  }
  return kept;
}

// A grid of 300 x 400 cells in 8 basins (basin 9 has no cell), null cells of both grids, a
// basin of CNs too low to run off: the runoff figures are the same to the byte on one thread and
// side by side with one or two mappers, and everything but the new columns is as without a storm.
TEST(StormRun, EveryFigureIsTheSameAtEveryThreadCount) {
  TempDir dir;
  std::string landUse, permeability, basins;
  for (int row = 0; row < 300; ++row) {
    for (int column = 0; column < 400; ++column) {
      const int cell = row * 400 + column;
      const int basin = row / 75 * 2 + column / 200 + 1;
      landUse += std::to_string(basin == 8 ? 4 : cell * 7 % 11 % 5) + " ";  // 0 and 5: no class
      permeability += std::to_string(cell % 13 == 0 ? -9999 : cell % 3 + 1) + " ";
      basins += std::to_string(basin) + " ";
    }
    landUse += "\n", permeability += "\n", basins += "\n";
  }
  const std::string header =
      "ncols 400\nnrows 300\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n";
  writeFile(dir.file("vornel.dat"), Control{.nbac = "9",
                                            .n1 = "4",
                                            .n2 = "3",
                                            .table = "61 73 80\n70 81 86\n55 68 91\n20 25 30\n"}
                                        .text());
  writeFile(dir.file("uso.asc"), header + landUse);
  writeFile(dir.file("perm.asc"), header + permeability);
  writeFile(dir.file("bac.asc"), header + basins);
  const auto outputs = [&](const std::string& threads, const std::string& arguments) {
    const RunResult run =
        runFromShell(dir.path(), "VORNEL_THREADS=" + threads, arguments + " < /dev/null");
    EXPECT_EQ(run.exitCode, 0) << threads << " " << arguments << run.console;
    return std::array{run.console, readFile(dir.file("cn.asc")), readFile(dir.file("vornel.ris")),
                      readFile(dir.file("vornel.csv")), readFile(dir.file("q.asc"))};
  };
  const auto plain = outputs("1", "");
  // Basin 8's CNs of 20 to 30 have no runoff at 80 mm, and a little when wet, at the ratio 0.05.
  const struct {
    const char* arguments;
    const char* basinEight;
    const char* basinEightEnd;
  } cases[] = {{"--storm 80", "8,15000,13847,0,1153,375000.000000,25.00,25.00,", ",0.00,,0.0"},
               {"--storm 30 --arc III --ia-ratio 0.05 --runoff-grid q.asc",
                "8,15000,13847,0,1153,375000.000000,", ""}};
  for (const auto& [arguments, basinEight, basinEightEnd] : cases) {
    const auto oneThread = outputs("1", arguments);
    EXPECT_EQ(oneThread[0], plain[0]);
    EXPECT_EQ(oneThread[1], plain[1]);
    EXPECT_EQ(oneThread[2], plain[2]);
    EXPECT_EQ(firstColumns(oneThread[3], 7), firstColumns(plain[3], 7));
    const std::vector<std::string> rows = crlfLines(oneThread[3]);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[9], "9,0,0,0,0,0.000000,,,,,,,,");  // no cell
    EXPECT_TRUE(rows[8].starts_with(basinEight) && rows[8].ends_with(basinEightEnd)) << rows[8];
    for (const char* threads : {"3", "5", "10"}) {
      const auto sideBySide = outputs(threads, arguments);
      EXPECT_EQ(sideBySide[3], oneThread[3]) << threads << " " << arguments;
      EXPECT_EQ(sideBySide[4], oneThread[4]) << threads << " " << arguments;  // the runoff grid
    }
  }
}

// --- the runoff grid

const std::string kCnHeader =
    "ncols 4 \r\nnrows 1 \r\nxllcorner 500000.000000 \r\nyllcorner 4600000.000000 \r\n"
    "cellsize 10.000000 \r\nNODATA_value -9999.000000 \r\n";

// Each cell's runoff in a field of nine characters, null cells as the no-data value, under the
// CN grid's header; the land use's projection file copied beside it; its name in the log.
TEST(RunoffGrid, EachCellsRunoffUnderTheCnGridsHeader) {
  TempDir dir;
  writeRow(dir, Control{.table = "55, 78\n100, 0\n72.5, 90\n"}, "1 1 2 -9999", "1 2 1 1",
           "1 2 2 3");
  writeFile(dir.file("uso.prj"), "PROJCS[\"x\"]");
  const RunResult run = runVornel(dir.path(), "", "--storm 50.8 --runoff-grid deflusso.asc");
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(dir.file("cn.asc")), kCnHeader + "   55   78  100 -9999\r\n");
  EXPECT_EQ(readFile(dir.file("deflusso.asc")),
            kCnHeader + "     0.39    12.30    50.80 -9999.00\r\n");
  EXPECT_EQ(readFile(dir.file("deflusso.prj")), "PROJCS[\"x\"]");
  EXPECT_NE(readFile(dir.file("vornel.log"))
                .find("\r\nfile risultati: \r\ncn.asc \r\n\r\nfile grid del deflusso: \r\n"
                      "deflusso.asc \r\n\r\nclassi di uso suolo"),
            std::string::npos);
  // Without --runoff-grid there is none.
  fs::remove(dir.file("deflusso.asc"));
  ASSERT_EQ(runVornel(dir.path(), "", "--storm 50.8").exitCode, 0);
  EXPECT_FALSE(fs::exists(dir.file("deflusso.asc")));
}

// A land use whose no-data value is 0 would make every cell of no runoff an empty one in a GIS:
// the runoff grid declares -9999 there, while the CN grid keeps the land use's header.
TEST(RunoffGrid, ANoDataValueOfZeroIsNotTheRunoffOfADryCell) {
  TempDir dir;
  writeRow(dir, Control{.table = "55, 78\n100, 0\n72.5, 90\n"}, "1 1 3 -9999", "1 2 1 1",
           "1 1 1 1");
  writeFile(dir.file("uso.asc"),
            "ncols 4\nnrows 1\nxllcorner 500000\nyllcorner 4600000\ncellsize 10\n"
            "NODATA_value 0\n1 1 3 0\n");
  const RunResult run = runVornel(dir.path(), "", "--storm 30 --runoff-grid q.asc");
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::string header = kCnHeader.substr(0, kCnHeader.find("NODATA_value"));
  EXPECT_EQ(readFile(dir.file("cn.asc")),
            header + "NODATA_value 0.000000 \r\n   55   78   72    0\r\n");
  EXPECT_EQ(readFile(dir.file("q.asc")),
            header + "NODATA_value -9999.000000 \r\n     0.00     2.81     1.08 -9999.00\r\n");
}

// A runoff grid that would replace a file of the run stops it as the CN grid's would, and one
// that cannot be created stops it with its own message; nothing is left of the run but its log.
TEST(RunoffGrid, ANameThatClashesOrCannotBeCreatedStopsTheRun) {
  const std::string clash = " del deflusso coincide con un altro file in uso\r\n";
  const struct {
    const char* name;
    std::string stop;
  } cases[] = {
      {"cn.asc", "ERRORE 6 - il file cn.asc" + clash},
      {"./cn.asc", "ERRORE 6 - il file ./cn.asc" + clash},
      {"cn.prj", "ERRORE 6 - il file cn.prj" + clash},  // where the CN grid's copy goes
      {"uso.prj", "ERRORE 6 - il file uso.prj" + clash},
      {"perm.asc", "ERRORE 6 - il file perm.asc" + clash},
      {"vornel.csv", "ERRORE 6 - il file vornel.csv" + clash},
      {"vornel.dat", "ERRORE 6 - il file vornel.dat" + clash},
      {"cartella", "ERRORE 4 - impossibile scrivere il file cartella del deflusso\r\n"},
      {"manca/q.asc", "ERRORE 4 - impossibile scrivere il file manca/q.asc del deflusso\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeRow(dir, Control{}, "1 2", "1 1", "1 2");
    writeFile(dir.file("uso.prj"), "p");
    writeFile(dir.file("vornel.csv"), "earlier");
    fs::create_directory(dir.file("cartella"));
    const RunResult run =
        runVornel(dir.path(), "", std::string("--storm 50 --runoff-grid ") + c.name);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_TRUE(endsWith(run.console, c.stop)) << run.console;
    EXPECT_TRUE(endsWith(readFile(dir.file("vornel.log")), c.stop)) << c.name;
    EXPECT_EQ(readFile(dir.file("uso.prj")), "p");
    EXPECT_EQ(readFile(dir.file("vornel.csv")), "earlier");
    EXPECT_FALSE(fs::exists(dir.file("cn.asc"))) << c.name;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".vornel-")) << entry.path();
  }
}

// Put in place with the other results, all or nothing: a run that stops at a cell leaves an
// earlier runoff grid as it was.
TEST(RunoffGrid, AStoppedRunLeavesAnEarlierRunoffGridAsItWas) {
  TempDir dir;
  writeRow(dir, Control{}, "1 2", "1 x", "1 2");
  writeFile(dir.file("q.asc"), "earlier");
  const RunResult run = runVornel(dir.path(), "", "--storm 50 --runoff-grid q.asc");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.console.find("ERRORE 9"), std::string::npos) << run.console;
  EXPECT_EQ(readFile(dir.file("q.asc")), "earlier");
}

}  // namespace
}  // namespace vornel::test
