// Fault runs of the real program: files that cannot be opened or written, inputs cut short or
// holding bytes that no grid should hold, megabyte tokens, and a run without standard input.
// Each run is judged by what the user sees after the banner, the exit status and the files it
// leaves: the run log, the output grid and vornel.ris, and input files that are never written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/grid_header.h"
#include "program_run.h"
#include "test_support.h"

namespace vornel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr size_t kMegabyte = 1 << 20;

// --- the sample run: three 3 x 2 grids, basins 1 and 2, one null cell

const std::string kHeader =
    "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
const std::string kLandUseBody = "1 2 1\n2 1 -9999\n";
const std::string kPermeabilityBody = "1 1 2\n2 2 1\n";
const std::string kBasinBody = "1 1 2\n2 2 2\n";
const std::string kTable = "70, 80\n60, 75\n";

// The sample's vornel.dat, and one with some of its items changed.
const Control kSample{.nbac = "2", .n1 = "2", .n2 = "2", .table = kTable};
const std::string kControl = kSample.text();

// The sample's control file with its grids, its basin count or its table changed.
Control withGrids(const std::string& pf, const std::string& pf1, const std::string& pf4,
                  const std::string& pf2 = "cn.asc") {
  Control control = kSample;
  control.pf = pf;
  control.pf1 = pf1;
  control.pf4 = pf4;
  control.pf2 = pf2;
  return control;
}
std::string withNames(const std::string& pf, const std::string& nbac, const std::string& pf2) {
  Control control = withGrids(pf, "perm.asc", "bac.asc", pf2);
  control.nbac = nbac;
  return control.text();
}
std::string withTable(const std::string& table) {
  Control control = kSample;
  control.table = table;
  return control.text();
}
std::string withCounts(const std::string& n1, const std::string& n2) {
  Control control = kSample;
  control.n1 = n1;
  control.n2 = n2;
  return control.text();
}

// What the run writes, with "\n" line ends (compared through crlf).
std::string echoFor(const std::string& pf2, const std::string& pf = "uso.asc") {
  return echoLines(withGrids(pf, "perm.asc", "bac.asc", pf2));
}
const std::string kEcho = echoLines(kSample);
const std::string kTableLogStart =
    "classi di uso suolo: 2 \nclassi di permeabilit\xE0: 2 \n \nMATRICE DEI PESI \n \n";
const std::string kTableLog = kTableLogStart + "   70   80\n   60   75\n";
const std::string kHeaderLines =
    "ncols 3 \nnrows 2 \nxllcorner 0.000000 \nyllcorner 0.000000 \ncellsize 10.000000 \n"
    "NODATA_value -9999.000000 \n";
const char* const kHeaderTitles[] = {"\nINTESTAZIONE FILE USO DEL SUOLO\n \n",
                                     "\nINTESTAZIONE FILE PERMEABILITA\n \n",
                                     "\nINTESTAZIONE FILE BACINI \n \n"};
const std::string kHeadersLog = kHeaderTitles[0] + kHeaderLines + kHeaderTitles[1] + kHeaderLines +
                                kHeaderTitles[2] + kHeaderLines;
const std::string kSummaryConsole = summaryConsole(2, 3, 1);
const std::string kSummaryLog = summaryLog(2, 3, 1);
const std::string kMeans = " 1    65\n 2    78\n";
const std::string kMeansConsole = "BACINO   CN \n" + kMeans;
const std::string kResults = "\nBACINI E CN \n" + kMeans;
const std::string kReport =
    kReportHeader + std::string("1,2,2,0,0,200.000000,65.00\n2,4,3,1,0,400.000000,78.33\n");
const std::string kCnGrid = kHeaderLines + "   70   60   80\n   75   80 -9999\n";
const std::string kCompleteConsole = kEcho + kSummaryConsole + kMeansConsole;
const std::string kCompleteLog = kEcho + kTableLog + kHeadersLog + kSummaryLog;

// --- what a file holds after a run, or what stands in its place

const std::string kOld = "old content, no line end";  // an earlier run's output file
const std::string kAbsent = "<absent>";
const std::string kDirectory = "<directory>";

// A link is not followed: it may lead to /dev/full, which reads as endless zeros.
std::string contentsOrKind(const fs::path& path) {
  if (fs::is_symlink(path)) return "<link to " + fs::read_symlink(path).string() + ">";
  if (fs::is_directory(path)) return kDirectory;
  if (!fs::exists(path)) return kAbsent;
  return readFile(path.string());
}

// --- changes made to the sample folder before a run

struct Change {
  enum Kind { kWrite, kDirectoryInstead, kRemove, kLinkTo } kind;
  std::string file;
  std::string bytes;  // the contents written, or the link's target
};
Change replaced(std::string file, std::string bytes) {
  return {Change::kWrite, std::move(file), std::move(bytes)};
}
Change directoryAs(std::string file) { return {Change::kDirectoryInstead, std::move(file), ""}; }
Change removed(std::string file) { return {Change::kRemove, std::move(file), ""}; }
Change linked(std::string file, std::string target) {
  return {Change::kLinkTo, std::move(file), std::move(target)};
}

void apply(const fs::path& folder, const Change& change) {
  const fs::path path = folder / change.file;
  fs::remove_all(path);
  switch (change.kind) {
    case Change::kWrite: writeFile(path.string(), change.bytes); break;
    case Change::kDirectoryInstead: fs::create_directory(path); break;
    case Change::kRemove: break;
    case Change::kLinkTo: fs::create_symlink(change.bytes, path); break;
  }
}

// --- the expected outcome of a run: every text with "\n" line ends, the console's after the
// banner; vornel.csv stays as an earlier run left it (kOld) unless the run writes it

// A run of the sample folder that completes, with its own table, output body, means and basin
// report rows.
Outcome completeRun(const std::string& tableLog, const std::string& cnBody, int nullCells,
                    const std::string& means, const std::string& reportRows) {
  return {0,
          kEcho + summaryConsole(2, 3, nullCells) + "BACINO   CN \n" + means,
          kEcho + tableLog + kHeadersLog + summaryLog(2, 3, nullCells),
          kHeaderLines + cnBody,
          "\nBACINI E CN \n" + means,
          kReportHeader + reportRows};
}

// A stop before any grid is read: the console and the log hold the same lines, the message last.
// Every earlier output but the log stays as it was, at this stop as at any other.
Outcome stopBeforeGrids(const std::string& linesBefore, const std::string& message) {
  return {1, linesBefore + message, linesBefore + message, kOld, kOld, kOld};
}

std::string itemMessage(const std::string& item) {
  return "ERRORE 5 - valore mancante o non valido per " + item + " nel file vornel.dat\n";
}

// ERRORE 5 at a table entry, after `tableLogged` of the table in the log.
Outcome stopInTable(const std::string& tableLogged, const std::string& entry) {
  return {1,
          kEcho + itemMessage(entry),
          kEcho + kTableLogStart + tableLogged + itemMessage(entry),
          kOld,
          kOld,
          kOld};
}

// text with its first `from` replaced by `to`.
std::string swapped(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}
std::string headerWith(const std::string& from, const std::string& to) {
  return swapped(kHeader, from, to);
}

using enum Grid;
const char* const kGridNames[] = {"uso.asc", "perm.asc", "bac.asc"};  // by Grid

std::string firstHeaderLines(int count) {
  size_t end = 0;
  for (int line = 0; line < count; ++line) end = kHeaderLines.find('\n', end) + 1;
  return kHeaderLines.substr(0, end);
}

// ERRORE 7 after `entriesRead` good entries of one grid's header.
Outcome stopInHeader(Grid grid, int entriesRead, const std::string& keyword) {
  std::string headersLog;
  for (size_t earlier = 0; earlier < indexOf(grid); ++earlier)
    headersLog += kHeaderTitles[earlier] + kHeaderLines;
  headersLog += kHeaderTitles[indexOf(grid)] + firstHeaderLines(entriesRead);
  const std::string message = std::string("ERRORE 7 - intestazione non valida nel file ") +
                              kGridNames[indexOf(grid)] + " alla voce " + keyword + "\n";
  return {1, kEcho + message, kEcho + kTableLog + headersLog + message, kOld, kOld, kOld};
}

// ERRORE 9 at a cell: the dots of the rows begun, then the message on a line of its own.
Outcome stopAtCell(Grid grid, int row, int column) {
  const std::string message = std::string("ERRORE 9 - valori mancanti o non validi nel file ") +
                              kGridNames[indexOf(grid)] + " dalla riga " + std::to_string(row) +
                              ", colonna " + std::to_string(column) + "\n";
  return {1,
          kEcho + std::string(static_cast<size_t>(row), '.') + "\n" + message,
          kEcho + kTableLog + kHeadersLog + message,
          kOld,
          kOld,
          kOld};
}

const std::string kBodies[] = {kLandUseBody, kPermeabilityBody, kBasinBody};

// The log of the three headers, one grid's lines changed from `from` to `to`.
std::string headersLogWith(Grid grid, const std::string& from, const std::string& to) {
  std::string log;
  for (Grid other : kInputGrids) {
    log += kHeaderTitles[indexOf(other)];
    log += other == grid ? swapped(kHeaderLines, from, to) : kHeaderLines;
  }
  return log;
}

// ERRORE 8 at one grid's entry, after the three headers are logged.
Outcome stopAtMismatch(Grid grid, const std::string& headersLog, const std::string& entry) {
  const std::string message = std::string("ERRORE 8 - le intestazioni dei file uso.asc e ") +
                              kGridNames[indexOf(grid)] + " non coincidono alla voce " + entry +
                              "\n";
  return {1, kEcho + message, kEcho + kTableLog + headersLog + message, kOld, kOld, kOld};
}

// The sample run, complete, with its headers logged as given.
Outcome completeWithHeaders(const std::string& headersLog) {
  return {0,       kCompleteConsole, kEcho + kTableLog + headersLog + kSummaryLog,
          kCnGrid, kResults,         kReport};
}

std::string writeFailure(const std::string& file) {
  return "ERRORE 10 - impossibile completare la scrittura del file " + file + "\n";
}

// --- running the program

const std::string kPrompt = crlf("premere Enter per continuare \n");

// The console after the second prompt of the banner, or a note saying that it is not there.
std::string afterBanner(const std::string& console) {
  const size_t first = console.find(kPrompt);
  const size_t second = first == std::string::npos ? first : console.find(kPrompt, first + 1);
  if (second == std::string::npos) return "<no whole banner> " + console.substr(0, 200);
  return console.substr(second + kPrompt.size());
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    put("vornel.dat", kControl);
    put("uso.asc", kHeader + kLandUseBody);
    put("perm.asc", kHeader + kPermeabilityBody);
    put("bac.asc", kHeader + kBasinBody);
    put("cn.asc", kOld);
    put("vornel.ris", kOld);
    put("vornel.csv", kOld);
  }

  void put(const std::string& name, const std::string& bytes) { writeFile(dir_.file(name), bytes); }
  std::string left(const std::string& name) const { return contentsOrKind(dir_.path() / name); }

  // Every regular file but the five outputs, as it stands before the run.
  std::map<std::string, std::string> inputFiles() const {
    std::map<std::string, std::string> inputs;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && !entry.is_symlink() && name != "vornel.log" &&
          name != "cn.asc" && name != "cn.prj" && name != "vornel.ris" && name != "vornel.csv")
        inputs[name] = readFile(entry.path().string());
    }
    return inputs;
  }

  std::set<std::string> folderEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Runs the program and expects its outcome; the run creates no file but its log.
  void runAndExpect(const Outcome& expected) {
    const auto inputsBefore = inputFiles();
    std::set<std::string> entries = folderEntries();
    entries.insert("vornel.log");
    expectOutcome(runVornel(dir_.path()), expected, inputsBefore);
    EXPECT_EQ(folderEntries(), entries);
  }

  void expectOutcome(const RunResult& run, const Outcome& expected,
                     const std::map<std::string, std::string>& inputsBefore) const {
    EXPECT_EQ(run.exitCode, expected.exitCode);
    EXPECT_EQ(afterBanner(run.console), crlf(expected.console));
    EXPECT_EQ(left("vornel.log"), crlf(expected.log));
    EXPECT_EQ(left("cn.asc"), crlf(expected.cnGrid));
    EXPECT_EQ(left("vornel.ris"), crlf(expected.results));
    EXPECT_EQ(left("vornel.csv"), crlf(expected.report));
    for (const auto& [name, bytes] : inputsBefore)
      EXPECT_EQ(readFile(dir_.file(name)), bytes) << name << " was written";
  }

  TempDir dir_;
};

// --- one table for the faults made by changing the sample folder

struct FaultCase {
  const char* label;
  std::vector<Change> changes;
  Outcome expected;
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.label; }

class FaultTable : public FaultRun, public ::testing::WithParamInterface<FaultCase> {};

std::string caseLabel(const ::testing::TestParamInfo<FaultCase>& info) { return info.param.label; }

TEST_P(FaultTable, GivesItsMessageStatusAndFiles) {
  for (const Change& change : GetParam().changes) apply(dir_.path(), change);
  runAndExpect(GetParam().expected);
}

Change headerChanged(Grid grid, const std::string& from, const std::string& to) {
  return replaced(kGridNames[indexOf(grid)], headerWith(from, to) + kBodies[indexOf(grid)]);
}
// The grid with its counts written as these texts.
Change countsWritten(Grid grid, const std::string& ncols, const std::string& nrows) {
  return replaced(kGridNames[indexOf(grid)],
                  swapped(headerWith("ncols 3", "ncols " + ncols), "nrows 2", "nrows " + nrows) +
                      kBodies[indexOf(grid)]);
}

const std::string kOpenLog = "impossibile scrivere il file vornel.log\n";
const std::string kOpenControl = "ERRORE 0 - impossibile leggere il file vornel.dat\n";
const std::string kEchoInputs = "file dati: \nuso.asc \nperm.asc \nbac.asc \n";
const std::string kOpenCnGrid = "ERRORE 4 - impossibile scrivere il file cn.asc del CN\n";

// A file or folder that the run cannot open, create or write.
const FaultCase kUnusableFiles[] = {
    {"LogIsADirectory", {directoryAs("vornel.log")}, {1, kOpenLog, kDirectory, kOld, kOld, kOld}},
    {"ControlFileMissing", {removed("vornel.dat")}, stopBeforeGrids("", kOpenControl)},
    {"ControlFileIsADirectory", {directoryAs("vornel.dat")}, stopBeforeGrids("", kOpenControl)},
    {"ControlFileEmpty",
     {replaced("vornel.dat", "")},
     stopBeforeGrids("file dati: \n", itemMessage("pf"))},
    {"LandUseGridIsADirectory",
     {directoryAs("uso.asc")},
     stopBeforeGrids("file dati: \nuso.asc \n",
                     "ERRORE 1 - impossibile leggere il file uso.asc dell'uso del suolo\n")},
    {"LandUseGridMissing",
     {removed("uso.asc")},
     stopBeforeGrids("file dati: \nuso.asc \n",
                     "ERRORE 1 - impossibile leggere il file uso.asc dell'uso del suolo\n")},
    {"LandUseGridInAMissingFolder",
     {replaced("vornel.dat", withNames("mancante/uso.asc", "2", "cn.asc"))},
     stopBeforeGrids(
         "file dati: \nmancante/uso.asc \n",
         "ERRORE 1 - impossibile leggere il file mancante/uso.asc dell'uso del suolo\n")},
    {"PermeabilityGridIsADirectory",
     {directoryAs("perm.asc")},
     stopBeforeGrids("file dati: \nuso.asc \nperm.asc \n",
                     "ERRORE 2 - impossibile leggere il file perm.asc delle classi di "
                     "permeabilit\xE0\n")},
    {"BasinGridIsADirectory",
     {directoryAs("bac.asc")},
     stopBeforeGrids(kEchoInputs, "ERRORE 3 - impossibile leggere il file bac.asc dei bacini\n")},
    {"BasinGridInAMissingFolder",
     {replaced("vornel.dat", withGrids("uso.asc", "perm.asc", "mancante/bac.asc").text())},
     stopBeforeGrids("file dati: \nuso.asc \nperm.asc \nmancante/bac.asc \n",
                     "ERRORE 3 - impossibile leggere il file mancante/bac.asc dei bacini\n")},
    {"OutputGridIsADirectory",
     {directoryAs("cn.asc")},
     {1, kEcho + kOpenCnGrid, kEcho + kOpenCnGrid, kDirectory, kOld, kOld}},
    {"OutputGridInAMissingFolder",
     {replaced("vornel.dat", withNames("uso.asc", "2", "mancante/cn.asc"))},
     stopBeforeGrids(echoFor("mancante/cn.asc"),
                     "ERRORE 4 - impossibile scrivere il file mancante/cn.asc del CN\n")},
    {"ResultsFileIsADirectory",
     {directoryAs("vornel.ris")},
     {1, kEcho + kSummaryConsole + "impossibile scrivere il file vornel.ris\n", kCompleteLog, kOld,
      kDirectory, kOld}},
    // vornel.ris is created first, then vornel.csv, and only then is a basin line written.
    {"ReportFileIsADirectory",
     {directoryAs("vornel.csv")},
     {1, kEcho + kSummaryConsole + "impossibile scrivere il file vornel.csv\n", kCompleteLog, kOld,
      kOld, kDirectory}},
    {"OutputGridOnAFullDevice",
     {replaced("vornel.dat", withNames("uso.asc", "2", "/dev/full"))},
     {1, echoFor("/dev/full") + kSummaryConsole + kMeansConsole + writeFailure("/dev/full"),
      echoFor("/dev/full") + kTableLog + kHeadersLog + kSummaryLog + writeFailure("/dev/full"),
      kOld, kOld, kOld}},
    {"ResultsFileOnAFullDevice",
     {linked("vornel.ris", "/dev/full")},
     {1, kCompleteConsole + writeFailure("vornel.ris"), kCompleteLog + writeFailure("vornel.ris"),
      kOld, "<link to /dev/full>", kOld}},
    {"ReportFileOnAFullDevice",
     {linked("vornel.csv", "/dev/full")},
     {1, kCompleteConsole + writeFailure("vornel.csv"), kCompleteLog + writeFailure("vornel.csv"),
      kOld, kOld, "<link to /dev/full>"}},
    // Their lines in the order of the files: the results file's, then the report's.
    {"ResultsAndReportOnAFullDevice",
     {linked("vornel.ris", "/dev/full"), linked("vornel.csv", "/dev/full")},
     {1, kCompleteConsole + writeFailure("vornel.ris") + writeFailure("vornel.csv"),
      kCompleteLog + writeFailure("vornel.ris") + writeFailure("vornel.csv"), kOld,
      "<link to /dev/full>", "<link to /dev/full>"}},
    {"LogOnAFullDevice",
     {linked("vornel.log", "/dev/full")},
     {1, kCompleteConsole + writeFailure("vornel.log"), "<link to /dev/full>", kOld, kOld, kOld}},
    // The failure action writes the streams out too, and reports the log that it cannot write.
    {"LogOnAFullDeviceAtAnOpenFailure",
     {linked("vornel.log", "/dev/full"), removed("uso.asc")},
     {1,
      "file dati: \nuso.asc \nERRORE 1 - impossibile leggere il file uso.asc dell'uso del suolo\n" +
          writeFailure("vornel.log"),
      "<link to /dev/full>", kOld, kOld, kOld}},
};
INSTANTIATE_TEST_SUITE_P(UnusableFiles, FaultTable, ::testing::ValuesIn(kUnusableFiles), caseLabel);

// Items of vornel.dat missing or not of their kind.
const FaultCase kControlItems[] = {
    {"FileEndsBeforePf2",
     {replaced("vornel.dat", "uso.asc perm.asc bac.asc 2\n")},
     stopBeforeGrids(kEchoInputs + "\nfile risultati: \n", itemMessage("pf2"))},
    {"NbacWithAFraction",
     {replaced("vornel.dat", withNames("uso.asc", "10.5", "cn.asc"))},
     stopBeforeGrids(kEchoInputs, itemMessage("nbac"))},
    {"N1Outside32Bits",
     {replaced("vornel.dat", withCounts("3000000000", "2"))},
     stopBeforeGrids(kEcho, itemMessage("n1"))},
    // A table of no class: each count is 1 or more, the one stopped at is not logged.
    {"NoLandUseClass",
     {replaced("vornel.dat", withCounts("0", "2"))},
     stopBeforeGrids(kEcho, itemMessage("n1"))},
    {"NoPermeabilityClass",
     {replaced("vornel.dat", withCounts("2", "-1"))},
     {1, kEcho + itemMessage("n2"), kEcho + "classi di uso suolo: 2 \n" + itemMessage("n2"), kOld,
      kOld, kOld}},
    {"AWordForATableValue",
     {replaced("vornel.dat", withTable("70, 80\nabc, 75\n"))},
     stopInTable("   70   80\n", "MM(2,1)")},
    {"ASecondCommaInTheTable",
     {replaced("vornel.dat", withTable("70,, 80 60 75"))},
     stopInTable("   70", "MM(1,2)")},
    // The table is read as far as it goes, however many classes it claims.
    {"ABillionClassesAndFourValues",
     {replaced("vornel.dat", withCounts("1000000000", "1000000000"))},
     {1, kEcho + itemMessage("MM(1,5)"),
      kEcho +
          "classi di uso suolo: 1000000000 \nclassi di permeabilit\xE0: 1000000000 \n \n"
          "MATRICE DEI PESI \n \n   70   80   60   75" +
          itemMessage("MM(1,5)"),
      kOld, kOld, kOld}},
};
INSTANTIATE_TEST_SUITE_P(ControlItems, FaultTable, ::testing::ValuesIn(kControlItems), caseLabel);

// Grids that end too soon, in the header or in the body.
const FaultCase kCutGrids[] = {
    {"LandUseGridEmpty", {replaced("uso.asc", "")}, stopInHeader(kLandUse, 0, "ncols")},
    {"LandUseHeaderCutAfterAKeyword",
     {replaced("uso.asc", "ncols 3\nnrows")},
     stopInHeader(kLandUse, 1, "nrows")},
    {"PermeabilityHeaderCutInANumber",
     {replaced("perm.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner -")},
     stopInHeader(kPermeability, 3, "yllcorner")},
    {"BasinHeaderCutInAKeyword",
     {replaced("bac.asc", "ncols 3\nnrows 2\nxllcor")},
     stopInHeader(kBasin, 2, "xllcorner")},
    {"BasinDataEndingInTheHeader",
     {replaced("bac.asc", "ncols 3\nnrows 2\n")},
     stopInHeader(kBasin, 2, "xllcorner")},
    {"BasinHeaderWithoutBody", {replaced("bac.asc", kHeader)}, stopAtCell(kBasin, 1, 1)},
    {"LandUseBodyCutInANumber",
     {replaced("uso.asc", kHeader + "1 2 1\n2 1 -")},
     stopAtCell(kLandUse, 2, 3)},
    {"PermeabilityBodyCutInALine",
     {replaced("perm.asc", kHeader + "1 1 2\n2")},
     stopAtCell(kPermeability, 2, 2)},
    // The numbers after the 0x1A byte are never read; CR LF line ends change nothing.
    {"PermeabilityBodyEndedByCtrlZ",
     {replaced("perm.asc", crlf(kHeader + "1 1 2\n2 ") + "\x1A" + "2 1\r\n")},
     stopAtCell(kPermeability, 2, 2)},
    {"BasinBodyEndedByCtrlZAtItsStart",
     {replaced("bac.asc", kHeader + "\x1A" + kBasinBody)},
     stopAtCell(kBasin, 1, 1)},
};
INSTANTIATE_TEST_SUITE_P(CutGrids, FaultTable, ::testing::ValuesIn(kCutGrids), caseLabel);

const std::string kLongName(kMegabyte, 'u');
const std::string kLongOutputName(kMegabyte, 'c');
// A token longer than a megabyte is no value of any kind, whatever it spells; a run reads none
// of it past its first megabyte, so memory stays bounded.
const std::string kOverlongToken(kMegabyte + 1, '2');
const std::string kOverlongName(2 * kMegabyte, 'u');

// NUL bytes and megabyte tokens in vornel.dat's names; the bytes that its numbers cannot hold
// are cases of the control file's unit table (inputs_test.cpp).
const FaultCase kBadControlBytes[] = {
    // A name is kept whole: the system must not be handed the part before the NUL ("us"), and
    // a megabyte name is echoed and reported in full.
    {"NulInALandUseName",
     {replaced("us", kHeader + kLandUseBody),
      replaced("vornel.dat", withNames("us\0o.asc"s, "2", "cn.asc"))},
     stopBeforeGrids("file dati: \nus\0o.asc \n"s,
                     "ERRORE 1 - impossibile leggere il file us\0o.asc dell'uso del suolo\n"s)},
    {"NulInTheOutputName",
     {replaced("cn", kOld), replaced("vornel.dat", withNames("uso.asc", "2", "cn\0.asc"s))},
     stopBeforeGrids(echoFor("cn\0.asc"s),
                     "ERRORE 4 - impossibile scrivere il file cn\0.asc del CN\n"s)},
    {"MegabyteLandUseName",
     {replaced("vornel.dat", withNames(kLongName, "2", "cn.asc"))},
     stopBeforeGrids("file dati: \n" + kLongName + " \n",
                     "ERRORE 1 - impossibile leggere il file " + kLongName +
                         " dell'uso del suolo\n")},
    {"MegabyteOutputName",
     {replaced("vornel.dat", withNames("uso.asc", "2", kLongOutputName))},
     stopBeforeGrids(echoFor(kLongOutputName),
                     "ERRORE 4 - impossibile scrivere il file " + kLongOutputName + " del CN\n")},
    {"LandUseNameLongerThanAMegabyte",
     {replaced("vornel.dat", withNames(kOverlongName, "2", "cn.asc"))},
     stopBeforeGrids("file dati: \n", itemMessage("pf"))},
    {"OutputNameLongerThanAMegabyte",
     {replaced("vornel.dat", withNames("uso.asc", "2", kOverlongName))},
     stopBeforeGrids(kEchoInputs + "\nfile risultati: \n", itemMessage("pf2"))},
    {"TableValueLongerThanAMegabyte",
     {replaced("vornel.dat", withTable("70, " + kOverlongToken + "\n60, 75\n"))},
     stopInTable("   70", "MM(1,2)")},
    {"ByteOrderMarkBeforeTheFirstName",
     {replaced("vornel.dat", "\xEF\xBB\xBF" + kControl)},
     completeRun(kTableLog, "   70   60   80\n   75   80 -9999\n", 1, kMeans,
                 kReport.substr(kReportHeader.size()))},
    // Nothing bounds a CN value: a megabyte of digits is an infinity, and so are the cells and
    // the basin mean that use it.
    {"MegabyteOfDigitsAsATableValue",
     {replaced("vornel.dat", withTable("70, " + std::string(kMegabyte, '8') + "\n60, 75\n"))},
     completeRun(kTableLogStart + "   70 +INF\n   60   75\n", "   70   60 +INF\n   75 +INF -9999\n",
                 1, " 1    65\n 2  +INF\n",
                 "1,2,2,0,0,200.000000,65.00\n2,4,3,1,0,400.000000,+INF\n")},
};
INSTANTIATE_TEST_SUITE_P(BadControlBytes, FaultTable, ::testing::ValuesIn(kBadControlBytes),
                         caseLabel);

// Headers whose entries cannot be taken, or that do not lie over the same cells.
const FaultCase kHeaderEntries[] = {
    {"CellsNotSquare",
     {headerChanged(kLandUse, "cellsize 10", "dx 10\ndy 20")},
     stopInHeader(kLandUse, 4, "cellsize")},
    {"ColumnsWithAFraction",
     {headerChanged(kPermeability, "ncols 3", "ncols 3.5")},
     stopInHeader(kPermeability, 0, "ncols")},
    // As headers formatted from floats have them: the log and the CN grid show the integers.
    {"CountsWrittenAsReals",
     {countsWritten(kLandUse, "3.0", "2.000000"), countsWritten(kPermeability, "3.", "+2.00"),
      countsWritten(kBasin, "3.000000", "2.0")},
     completeWithHeaders(kHeadersLog)},
    {"NegativeRows",
     {headerChanged(kBasin, "nrows 2", "nrows -2")},
     stopInHeader(kBasin, 1, "nrows")},
    // A thousandth of a 10 m cell is 0.01 m; the other cases of the tolerance, and those of
    // centres, are the header reader's (inputs_test.cpp).
    {"CornerWithinAThousandthOfACell",
     {headerChanged(kBasin, "xllcorner 0", "xllcorner 0.009")},
     completeWithHeaders(headersLogWith(kBasin, "xllcorner 0.000000", "xllcorner 0.009000"))},
    {"CornerBeyondAThousandthOfACell",
     {headerChanged(kBasin, "xllcorner 0", "xllcorner 0.011")},
     stopAtMismatch(kBasin, headersLogWith(kBasin, "xllcorner 0.000000", "xllcorner 0.011000"),
                    "xllcorner")},
    {"CellSizesDiffer",
     {headerChanged(kPermeability, "cellsize 10", "cellsize 12")},
     stopAtMismatch(kPermeability,
                    headersLogWith(kPermeability, "cellsize 10.000000", "cellsize 12.000000"),
                    "cellsize")},
    {"ColumnsDiffer",
     {headerChanged(kBasin, "ncols 3", "ncols 2")},
     stopAtMismatch(kBasin, headersLogWith(kBasin, "ncols 3", "ncols 2"), "ncols")},
    // Corners finite and a cell size finite and above 0, in every grid.
    {"CellSizeZero",
     {headerChanged(kPermeability, "cellsize 10", "cellsize 0")},
     stopInHeader(kPermeability, 4, "cellsize")},
    {"CellSizeNegative",
     {headerChanged(kBasin, "cellsize 10", "cellsize -25")},
     stopInHeader(kBasin, 4, "cellsize")},
    {"CellSizeInfinite",
     {headerChanged(kLandUse, "cellsize 10", "cellsize 1e999")},
     stopInHeader(kLandUse, 4, "cellsize")},
    {"CornerMinusInfinity",
     {headerChanged(kBasin, "yllcorner 0", "yllcorner -INF")},
     stopInHeader(kBasin, 3, "yllcorner")},
    {"EachGridItsOwnNoDataValue",
     {headerChanged(kPermeability, "-9999", "-9998")},
     completeWithHeaders(headersLogWith(kPermeability, "-9999.000000", "-9998.000000"))},
    // Only the format's keywords: not a longer one, not GRASS's own header.
    {"AKeywordLongerThanTheFormats",
     {headerChanged(kLandUse, "NODATA_value", "NODATA_value_del_suolo")},
     stopInHeader(kLandUse, 5, "NODATA_value")},
    {"GrassOwnHeader",
     {replaced("perm.asc",
               "north: 20\nsouth: 0\neast: 30\nwest: 0\nrows: 2\ncols: 3\n" + kPermeabilityBody)},
     stopInHeader(kPermeability, 0, "ncols")},
    // The centre of the lower-left cell, half of a 10 m cell from its corner.
    {"CentreOfTheSameCells",
     {headerChanged(kBasin, "xllcorner 0", "XllCenter 5")},
     completeWithHeaders(headersLogWith(kBasin, "xllcorner 0.000000", "XllCenter 5.000000"))},
};
INSTANTIATE_TEST_SUITE_P(HeaderEntries, FaultTable, ::testing::ValuesIn(kHeaderEntries), caseLabel);

// NUL bytes, bytes above 0x7F and megabyte tokens in the grid headers, one for each entry's
// message; more cases of each are in the header reader's unit table (inputs_test.cpp).
const FaultCase kBadHeaderBytes[] = {
    {"HighByteAsAValue",
     {replaced("bac.asc", headerWith("yllcorner 0", "yllcorner \xB0") + kBasinBody)},
     stopInHeader(kBasin, 3, "yllcorner")},
    {"NulAfterTheNoDataValue",
     {replaced("bac.asc", headerWith("-9999", "-9999\0"s) + kBasinBody)},
     stopInHeader(kBasin, 5, "NODATA_value")},
    {"MegabyteOfDigitsAsACount",
     {replaced("perm.asc",
               headerWith("nrows 2", "nrows " + std::string(kMegabyte, '2')) + kPermeabilityBody)},
     stopInHeader(kPermeability, 1, "nrows")},
    // Its magnitude makes it an infinity, which places the grid nowhere.
    {"MegabyteOfDigitsAsACorner",
     {replaced("uso.asc", headerWith("xllcorner 0", "xllcorner " + std::string(kMegabyte, '9')) +
                              kLandUseBody)},
     stopInHeader(kLandUse, 2, "xllcorner")},
    // Just under 2^128, but its nearest double is 2^128: an infinity too.
    {"ACornerWhoseDoubleIs2To128",
     {replaced("uso.asc",
               headerWith("xllcorner 0", "xllcorner 340282366920938463463374607431768211451") +
                   kLandUseBody)},
     stopInHeader(kLandUse, 2, "xllcorner")},
    {"KeywordLongerThanAMegabyte",
     {headerChanged(kLandUse, "xllcorner", kOverlongName)},
     stopInHeader(kLandUse, 2, "xllcorner")},
    {"CountLongerThanAMegabyte",
     {headerChanged(kPermeability, "nrows 2", "nrows " + kOverlongToken)},
     stopInHeader(kPermeability, 1, "nrows")},
    {"NoDataKeywordLongerThanAMegabyte",
     {headerChanged(kBasin, "NODATA_value", kOverlongName)},
     stopInHeader(kBasin, 5, "NODATA_value")},
    // What a crash can leave: a grid of NUL bytes only, or endless ones.
    {"GridOfNulBytes",
     {replaced("bac.asc", std::string(3 * kMegabyte, '\0'))},
     stopInHeader(kBasin, 0, "ncols")},
    {"LandUseGridIsEndlessZeros",
     {linked("uso.asc", "/dev/zero")},
     stopInHeader(kLandUse, 0, "ncols")},
    // The UTF-8 byte order mark that some editors write first is no part of the text.
    {"ByteOrderMarkBeforeTheFirstKeyword",
     {replaced("uso.asc", "\xEF\xBB\xBF" + kHeader + kLandUseBody)},
     completeRun(kTableLog, "   70   60   80\n   75   80 -9999\n", 1, kMeans,
                 kReport.substr(kReportHeader.size()))},
};
INSTANTIATE_TEST_SUITE_P(BadHeaderBytes, FaultTable, ::testing::ValuesIn(kBadHeaderBytes),
                         caseLabel);

// Cells that cannot be read, one for each grid's message; more cases of the cell rules are in
// the cell pass's unit table (mapping_test.cpp).
const FaultCase kBadBodyBytes[] = {
    {"BasinBodyEndsEarly",
     {replaced("bac.asc", kHeader + "1 1 2\n2 2\n")},
     stopAtCell(kBasin, 2, 3)},
    {"WordInPermeabilityBody",
     {replaced("perm.asc", kHeader + "1 1 x\n2 2 1\n")},
     stopAtCell(kPermeability, 1, 3)},
    {"WordAsTheFirstLandUseCell",
     {replaced("uso.asc", kHeader + "x 2 1\n2 1 -9999\n")},
     stopAtCell(kLandUse, 1, 1)},
    // A value is a whole token: 72,5 stops at its own cell.
    {"DecimalCommaInLandUseBody",
     {replaced("uso.asc", kHeader + "1 2,5 1\n2 1 -9999\n")},
     stopAtCell(kLandUse, 1, 2)},
    {"CellLongerThanAMegabyte",
     {replaced("perm.asc", kHeader + "1 1 " + kOverlongToken + "\n2 2 1\n")},
     stopAtCell(kPermeability, 1, 3)},
    {"BodyOfNulBytes",
     {replaced("uso.asc", kHeader + std::string(3 * kMegabyte, '\0'))},
     stopAtCell(kLandUse, 1, 1)},
    // A megabyte of digits is an infinity, which makes its cell null.
    {"MegabyteOfDigitsInBasinBody",
     {replaced("bac.asc", kHeader + "1 1 " + std::string(kMegabyte, '2') + "\n2 2 2\n")},
     completeRun(kTableLog, "   70   60 -9999\n   75   80 -9999\n", 2, " 1    65\n 2    78\n",
                 "1,2,2,0,0,200.000000,65.00\n2,3,2,1,0,300.000000,77.50\n")},
};
INSTANTIATE_TEST_SUITE_P(BadBodyBytes, FaultTable, ::testing::ValuesIn(kBadBodyBytes), caseLabel);

// An output grid that is another file of the run is refused before it is created: nothing is
// emptied, vornel.ris and vornel.csv included, whether they stand yet or not.
TEST_F(FaultRun, AnOutputGridThatIsAnotherFileOfTheRunIsRefused) {
  struct ClashCase {
    std::string pf2;
    bool resultsExist;
  };
  const std::string parent = "../" + dir_.path().filename().string() + "/bac.asc";
  // The land-use grid's projection file too, in either spelling, which the copy would read.
  const ClashCase cases[] = {{"vornel.dat", true}, {"./uso.asc", true},     {parent, true},
                             {"vornel.ris", true}, {"./vornel.ris", false}, {"vornel.log", true},
                             {"link.asc", true},   {"vornel.csv", true},    {"./vornel.csv", false},
                             {"uso.prj", true},    {"uso.PRJ", true}};
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.pf2);
    SetUp();
    put("uso.prj", "PROJCS[]");
    if (!programIsWindowsBuild()) put("uso.PRJ", "PROJCS[] in capitals");
    put("vornel.dat", withNames("uso.asc", "2", c.pf2));
    apply(dir_.path(), linked("link.asc", "perm.asc"));
    if (!c.resultsExist) apply(dir_.path(), removed("vornel.ris"));
    if (!c.resultsExist) apply(dir_.path(), removed("vornel.csv"));
    const std::string message =
        "ERRORE 6 - il file " + c.pf2 + " del CN coincide con un altro file in uso\n";
    runAndExpect({1, echoFor(c.pf2) + message, echoFor(c.pf2) + message, kOld,
                  c.resultsExist ? kOld : kAbsent, c.resultsExist ? kOld : kAbsent});
  }
}

// An input grid that is vornel.ris or vornel.csv (a land-use grid saved under that name, say)
// would be emptied by the run's results: it is refused right after its name, before it is
// opened, and nothing is emptied.
TEST_F(FaultRun, AnInputGridThatIsAResultsFileIsRefusedBeforeItIsOpened) {
  struct InputClashCase {
    std::string pf, pf1, pf4;
    std::string echoed;  ///< the echo up to the refused name, which ends it
    std::string refused;
  };
  const std::string start = "file dati: \n";
  std::vector<InputClashCase> cases = {
      {"vornel.ris", "perm.asc", "bac.asc", start, "vornel.ris"},
      {"uso.asc", "perm.asc", "vornel.log", start + "uso.asc \nperm.asc \n", "vornel.log"},
      {"uso.asc", "vornel.csv", "bac.asc", start + "uso.asc \n", "vornel.csv"},
      {"uso.asc", "perm.asc", "./vornel.csv", start + "uso.asc \nperm.asc \n", "./vornel.csv"},
      {"copia.asc", "perm.asc", "bac.asc", start, "copia.asc"},  // a hard link of vornel.ris
  };
  if (programIsWindowsBuild()) {
    cases.push_back({"uso.asc", "VORNEL.CSV", "bac.asc", start + "uso.asc \n", "VORNEL.CSV"});
    cases.push_back(
        {"uso.asc", "perm.asc", ".\\Vornel.Ris", start + "uso.asc \nperm.asc \n", ".\\Vornel.Ris"});
  } else {
    cases.push_back(
        {"uso.asc", "perm.asc", "link.asc", start + "uso.asc \nperm.asc \n", "link.asc"});
  }
  // Grids that the run could read, saved under the results' names.
  const std::string landUse = kHeader + kLandUseBody, permeability = kHeader + kPermeabilityBody;
  for (const InputClashCase& c : cases) {
    SCOPED_TRACE(c.refused);
    SetUp();
    put("vornel.dat", withGrids(c.pf, c.pf1, c.pf4).text());
    put("vornel.ris", crlf(landUse));
    put("vornel.csv", crlf(permeability));
    fs::remove(dir_.file("copia.asc"));
    fs::create_hard_link(dir_.file("vornel.ris"), dir_.file("copia.asc"));
    if (!programIsWindowsBuild()) apply(dir_.path(), linked("link.asc", "vornel.csv"));
    const std::string lines = c.echoed + c.refused + " \n" + "ERRORE 6 - il file " + c.refused +
                              " coincide con un file dei risultati\n";
    runAndExpect({1, lines, lines, kOld, landUse, permeability});
  }
}

// --- the outputs replaced all or nothing

// A run puts its outputs in place only once it has succeeded: a stop anywhere leaves an earlier
// run's whole result set as it was, projection file included, and only the log tells of it.
TEST_F(FaultRun, AStopLeavesTheEarlierResultsAndASuccessReplacesThemAll) {
  const std::string projection = "PROJCS[\"ETRS89 / UTM zone 32N\"]";
  struct StopCase {
    const char* label;
    Change change;
    Outcome expected;
  };
  const StopCase stops[] = {
      {"in the table", replaced("vornel.dat", withTable("70, 80\n60, x\n")),
       stopInTable("   70   80\n   60", "MM(2,2)")},
      {"in a header", headerChanged(kBasin, "nrows 2", "nrows x"),
       stopInHeader(kBasin, 1, "nrows")},
      {"at a mismatch", headerChanged(kBasin, "ncols 3", "ncols 2"),
       stopAtMismatch(kBasin, headersLogWith(kBasin, "ncols 3", "ncols 2"), "ncols")},
      {"in the cells", replaced("bac.asc", kHeader + "1 1 2\n2 x 2\n"), stopAtCell(kBasin, 2, 2)},
  };
  for (const StopCase& stop : stops) {
    SCOPED_TRACE(stop.label);
    SetUp();
    put("uso.prj", projection);
    put("cn.prj", kOld);
    apply(dir_.path(), stop.change);
    runAndExpect(stop.expected);
    EXPECT_EQ(left("cn.prj"), kOld);
  }
  SetUp();
  runAndExpect({0, kCompleteConsole, kCompleteLog, kCnGrid, kResults, kReport});
  EXPECT_EQ(left("cn.prj"), projection);
}

// Through a symbolic link an output is written to the link's target, which a success replaces
// and a stop leaves as it was; the link stays a link.
TEST_F(FaultRun, AnOutputThatIsALinkReplacesItsTarget) {
  SKIP_FOR_WINDOWS_PROGRAM("Windows names are their own files");
  fs::create_directory(dir_.path() / "risultati");
  for (const char* name : {"risultati/cn.asc", "risultati/vornel.ris"}) put(name, kOld);
  apply(dir_.path(), linked("cn.asc", "risultati/cn.asc"));
  apply(dir_.path(), linked("vornel.ris", "risultati/vornel.ris"));
  put("bac.asc", kHeader + "1 1 2\n2 x 2\n");
  EXPECT_EQ(runVornel(dir_.path()).exitCode, 1);
  EXPECT_EQ(left("risultati/cn.asc"), kOld);
  EXPECT_EQ(left("risultati/vornel.ris"), kOld);
  put("bac.asc", kHeader + kBasinBody);
  EXPECT_EQ(runVornel(dir_.path()).exitCode, 0);
  EXPECT_EQ(left("cn.asc"), "<link to risultati/cn.asc>");
  EXPECT_EQ(left("risultati/cn.asc"), crlf(kCnGrid));
  EXPECT_EQ(left("risultati/vornel.ris"), crlf(kResults));
  // No temporary file stays beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "risultati"), {}), 2);
}

// A directory made at the CN grid's name while the run reads its grids takes no file: its
// rename fails, with the final name's message. The projection file, put in place before it,
// is new; vornel.ris and vornel.csv, after it, stay as they were; the directory stays whole.
TEST_F(FaultRun, AFailedRenameKeepsTheOutputsAfterItAsTheyWere) {
  SKIP_FOR_WINDOWS_PROGRAM("a named pipe is no file to Wine");
  const std::string projection = "PROJCS[\"new\"]";
  put("uso.prj", projection);
  put("cn.prj", kOld);
  // The basin grid comes through a pipe, so that the run waits in its header.
  fs::remove(dir_.file("bac.asc"));
  ASSERT_EQ(::mkfifo(dir_.file("bac.asc").c_str(), 0600), 0);
  const int basins = ::open(dir_.file("bac.asc").c_str(), O_RDWR);  // never waits for a reader
  ASSERT_GE(basins, 0);
  // The grid's first line lets its open read on; the run then waits for the second.
  const std::string grid = kHeader + kBasinBody;
  const size_t firstLine = grid.find('\n') + 1;
  ASSERT_EQ(::write(basins, grid.data(), firstLine), static_cast<ssize_t>(firstLine));
  RunResult run;
  std::thread program([&] { run = runVornel(dir_.path()); });
  // The CN grid's temporary file is created before the headers are read.
  const auto cnGridCreated = [&] {
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().ends_with("-1.tmp")) return true;
    return false;
  };
  for (int wait = 0; wait < 2000 && !cnGridCreated(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fs::remove(dir_.file("cn.asc"));
  fs::create_directory(dir_.file("cn.asc"));
  put("cn.asc/kept.txt", kOld);
  const std::string rest = grid.substr(firstLine);
  EXPECT_EQ(::write(basins, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(basins);
  program.join();

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(afterBanner(run.console), crlf(kCompleteConsole + writeFailure("cn.asc")));
  EXPECT_EQ(left("vornel.log"), crlf(kCompleteLog + writeFailure("cn.asc")));
  EXPECT_EQ(left("cn.prj"), projection);
  EXPECT_EQ(left("cn.asc/kept.txt"), kOld);
  EXPECT_EQ(left("vornel.ris"), kOld);
  EXPECT_EQ(left("vornel.csv"), kOld);
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vornel-")) << entry.path();
}

// The temporary files of a run whose process has ended (a killed run) are removed by the next
// run in their folder; one of a process that runs is left to it.
TEST_F(FaultRun, TheTemporaryFilesOfAnEndedRunAreRemoved) {
  const std::string ended = ".vornel-999999999-1.tmp";
  const std::string running = ".vornel-" + std::to_string(::getpid()) + "-1.tmp";
  const auto inputsBefore = inputFiles();
  put(ended, "half a CN grid");
  put(running, "a CN grid being written");
  expectOutcome(runVornel(dir_.path()),
                {0, kCompleteConsole, kCompleteLog, kCnGrid, kResults, kReport}, inputsBefore);
  EXPECT_FALSE(fs::exists(dir_.path() / ended));
  // Windows numbers its processes apart from Linux's: the test's number is no running process
  // there.
  if (!programIsWindowsBuild()) {
    EXPECT_TRUE(fs::exists(dir_.path() / running));
  }
}

// A console that cannot be written fails the run, as a results file does: the log ends with
// its message, and no earlier result is replaced.
TEST_F(FaultRun, AConsoleThatCannotBeWrittenFailsTheRun) {
  SKIP_FOR_WINDOWS_PROGRAM("/dev/full is Linux's");
  const std::string command =
      "cd '" + dir_.path().string() + "' && " + programCommand() + " < /dev/null > /dev/full 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(left("vornel.log"), crlf(kCompleteLog + writeFailure("stdout")));
  for (const char* output : {"cn.asc", "vornel.ris", "vornel.csv"}) EXPECT_EQ(left(output), kOld);
}

// A results file that cannot be written stops the run at its first failed write, not after
// two thousand million basin lines written nowhere; its message ends the console and the log.
TEST_F(FaultRun, AResultsFileThatCannotBeWrittenStopsTheRunAtOnce) {
  SKIP_FOR_WINDOWS_PROGRAM("/dev/full is Linux's");
  put("vornel.dat", withNames("uso.asc", "2147483647", "cn.asc"));
  apply(dir_.path(), linked("vornel.ris", "/dev/full"));
  const RunResult run = runVornel(dir_.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.console.ends_with(crlf(writeFailure("vornel.ris")))) << run.console.size();
  EXPECT_TRUE(left("vornel.log").ends_with(crlf(kSummaryLog + writeFailure("vornel.ris"))));
  for (const char* output : {"cn.asc", "vornel.csv"}) EXPECT_EQ(left(output), kOld);
}

// Permission bits stop no root: a working folder removed before the run log is created does.
TEST_F(FaultRun, WorkingFolderRemovedBeforeTheLogIsCreated) {
  SKIP_FOR_WINDOWS_PROGRAM("Windows keeps a program's working folder, and Wine starts in none");
  const std::string folder = dir_.path().string();
  const RunResult run = runFromShell(dir_.path(), "rm -r '" + folder + "' &&", "< /dev/null");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(afterBanner(run.console), crlf(kOpenLog));
  EXPECT_FALSE(fs::exists(dir_.path()));
}

TEST_F(FaultRun, ClosedStandardInputEndsBothPausesAndTheRunCompletes) {
  const auto inputsBefore = inputFiles();
  expectOutcome(runFromShell(dir_.path(), "", "<&-"),
                {0, kCompleteConsole, kCompleteLog, kCnGrid, kResults, kReport}, inputsBefore);
}

// The UTF-8 of ISO 8859-1 text, which code page 1252 reads alike above 0x9F.
std::string utf8FromLatin1(const std::string& text) {
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// Bytes above 0x7F are a name's own bytes: echoed as they stand, and opened and created as they
// stand on Linux. Windows reads a name in UTF-8 when its bytes are valid UTF-8, else in the
// ANSI code page (1252 under Wine), and Wine stores the file under the name's UTF-8.
TEST_F(FaultRun, NamesWithBytesAboveAsciiAreUsedAsWritten) {
  struct NameCase {
    std::string landUse, output;
    bool utf8;
  };
  const NameCase cases[] = {{"us\xF2.asc", "c\xE0.asc", false},
                            {"us\xC3\xB2.asc", "c\xC3\xA0.asc", true}};
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.landUse);
    const auto onDisk = [&](const std::string& name) {
      return programIsWindowsBuild() && !c.utf8 ? utf8FromLatin1(name) : name;
    };
    put(onDisk(c.landUse), kHeader + kLandUseBody);
    put("vornel.dat", withNames(c.landUse, "2", c.output));
    const auto inputsBefore = inputFiles();
    const std::string echo = echoFor(c.output, c.landUse);
    expectOutcome(runVornel(dir_.path()),
                  {0, echo + kSummaryConsole + kMeansConsole,
                   echo + kTableLog + kHeadersLog + kSummaryLog, kOld, kResults, kReport},
                  inputsBefore);
    EXPECT_EQ(left(onDisk(c.output)), crlf(kCnGrid));
  }
}

// A keyword of a megabyte is read whole, and is no keyword of the format.
TEST_F(FaultRun, MegabyteKeywordStopsAtItsEntry) {
  const std::string keyword(kMegabyte, 'x');
  put("uso.asc", headerWith("xllcorner", keyword) + kLandUseBody);
  const auto inputsBefore = inputFiles();
  expectOutcome(runVornel(dir_.path()), stopInHeader(kLandUse, 2, "xllcorner"), inputsBefore);
}

}  // namespace
}  // namespace vornel::test
