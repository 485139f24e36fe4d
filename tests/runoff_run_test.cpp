// The program with a storm's runoff: its command line, its log and its table check, run from
// outside.

#include <algorithm>
#include <filesystem>
#include <string>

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
}

// The README quotes the help as the program prints it.
TEST(CommandLine, TheReadmeQuotesTheHelp) {
  TempDir dir;
  std::string help = runVornel(dir.path(), "", "--help").console;
  std::erase(help, '\r');
  EXPECT_NE(readFile(fs::path(VORNEL_SOURCE_DIR) / "README.md").find("```\n" + help + "```\n"),
            std::string::npos);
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

}  // namespace
}  // namespace vornel::test
