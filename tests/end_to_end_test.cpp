// End-to-end runs of the real program in temporary folders: the console, vornel.log, the output
// grid and vornel.ris are compared byte for byte.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace vornel::test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The run folder

/// The six header entries of an input grid, as text, under the standard keywords.
struct Header {
  std::string ncols = "3";
  std::string nrows = "2";
  std::string xllcorner = "612345.67";
  std::string yllcorner = "4650123.4";
  std::string cellsize = "25";
  std::string noData = "-9999";

  std::string text() const {
    return "ncols " + ncols + "\nnrows " + nrows + "\nxllcorner " + xllcorner + "\nyllcorner " +
           yllcorner + "\ncellsize " + cellsize + "\nNODATA_value " + noData + "\n";
  }
};

// The typical cells: CN 70, 80, 85 in the first row, 75, no data, 70 in the second, in basins
// 1, 1, 2 and 2, 2, 3.
const std::string kLandUseBody = "1 1 3\n2 -9999 1\n";
const std::string kPermeabilityBody = "1 2 1\n2 2 1\n";
const std::string kBasinBody = "1 1 2\n2 2 3\n";

/// What a run folder holds before the run: vornel.dat and the three input grids.
struct RunFolder {
  std::string control = Control{}.text();
  std::string landUse = Header{}.text() + kLandUseBody;
  std::string permeability = Header{}.text() + kPermeabilityBody;
  std::string basins = Header{}.text() + kBasinBody;
};

/// Three grids of one row under one header with the given no-data value; the cells of each row
/// text are separated by single spaces.
RunFolder oneRowFolder(const Control& control, const std::string& landUse,
                       const std::string& permeability, const std::string& basins,
                       const std::string& noData = "-9999") {
  const Header header{.ncols = std::to_string(std::count(basins.begin(), basins.end(), ' ') + 1),
                      .nrows = "1",
                      .noData = noData};
  const auto grid = [&](const std::string& body) {
    return header.text().append(body).append("\n");
  };
  return {control.text(), grid(landUse), grid(permeability), grid(basins)};
}

void writeFolder(const TempDir& dir, const RunFolder& folder) {
  writeFile(dir.file("vornel.dat"), folder.control);
  writeFile(dir.file("uso.asc"), folder.landUse);
  writeFile(dir.file("perm.asc"), folder.permeability);
  writeFile(dir.file("bac.asc"), folder.basins);
}

/// A file's bytes; empty when it is absent or a directory stands in its place.
std::string readIfFile(const std::string& path) {
  return fs::is_regular_file(path) ? readFile(path) : std::string();
}

Outcome runIn(const TempDir& dir, const std::string& keyboard = "") {
  const RunResult run = runVornel(dir.path(), keyboard);
  return {run.exitCode,
          run.console,
          readIfFile(dir.file("vornel.log")),
          readIfFile(dir.file("cn.asc")),
          readIfFile(dir.file("vornel.ris")),
          readIfFile(dir.file("vornel.csv"))};
}

Outcome runFolder(const RunFolder& folder, const std::string& keyboard = "") {
  TempDir dir;
  writeFolder(dir, folder);
  return runIn(dir, keyboard);
}

// ---------------------------------------------------------------------------------------------
// Expected texts (each "\n" becomes CR LF through crlf())

const std::string kPrompt = "premere Enter per continuare \n";

const std::string kBanner =
    "\n"
    "Programma: VORNEL       (progetto VORNEL, versione del " VORNEL_VERSION_YEAR
    ") \n"
    "\n"
    "Programma per la valutazione del Curve Number (CN del Soil \n"
    "Conservation Service) in funzione dell'uso del suolo e della \n"
    "litologia (permeabilita') in diversi bacini idrografici, il \n"
    "programma necessita dei file grid in formato ASC (esportati da  \n"
    "Arcview) dell'uso del suolo, della litologia e della ripartizione \n"
    "in bacini idrografici oltre che della matrice dei valori di CN. \n"
    "\n"
    "il programma necessita del file vornel.dat dove sono definiti: \n"
    "pf  : file grid dell'uso del suolo in input (in formato ASC) \n"
    "pf1 : file grid delle classi di permeabilit\xE0 in input (in formato ASC) \n"
    "pf4 : file grid dei bacini idrografici in input (in formato ASC) \n"
    "pf2 : file grid del CN in output (in formato ASC) \n"
    "n1  : numero classi uso del suolo \n"
    "n2  : numero classi di permeabilita' \n"
    "nbac: numero bacini \n"
    "MM(n1,n2) : matrice dei valori di CN (n1 => colonne, n2 => righe) \n"
    "\n"
    "\n" +
    kPrompt +
    "\n"
    "il programma produce in output: \n"
    "file grid del CN in output (in formato ASC) \n"
    "file testo vornel.ris con i valori di CN corrispondenti ai bacini \n"
    "file testo vornel.log con indicazioni utili in caso di problemi \n"
    "\n"
    "Il programma VORNEL appartiene ai suoi sviluppatori e viene fornito \n"
    "cosi' com'e', senza garanzie di alcun tipo. Gli sviluppatori non si \n"
    "assumono alcuna responsabilita' per l'uso del programma ne' per i \n"
    "risultati che se ne ottengono: chi lo usa ne verifica i risultati e \n"
    "ne risponde in proprio. \n"
    "\n"
    "Le versioni aggiornate del programma e le applicazioni che lo \n"
    "accompagnano si trovano nel repository del progetto VORNEL, con la \n"
    "documentazione e gli esempi d'uso. \n"
    "\n"
    "contatti: le segnalazioni si aprono nel repository del progetto \n"
    "\n"
    "\n" +
    kPrompt;

/// The console of a complete run: banner, names, dots, summary and the basin lines given.
std::string completeConsole(const Control& c, long rows, long columns, long nullCells,
                            const std::string& basinLines) {
  return crlf(kBanner + echoLines(c) + summaryConsole(rows, columns, nullCells) + "BACINO   CN \n" +
              basinLines);
}

std::string resultsFile(const std::string& basinLines) {
  return crlf("\nBACINI E CN \n" + basinLines);
}

/// vornel.csv with these rows after its header row.
std::string reportFile(const std::string& rows) { return crlf(kReportHeader + rows); }

/// The output grid header that Header{} gives, with its no-data value as "%f" writes it.
std::string cnHeader(const std::string& ncols = "3", const std::string& nrows = "2",
                     const std::string& noData = "-9999.000000") {
  return "ncols " + ncols + " \nnrows " + nrows +
         " \nxllcorner 612345.670000 \nyllcorner 4650123.400000 \ncellsize 25.000000 \n"
         "NODATA_value " +
         noData + " \n";
}

const std::string kTypicalBasinLines = " 1    75\n 2    80\n 3    70\n";

// ---------------------------------------------------------------------------------------------
// A complete typical run

TEST(TypicalRun, WritesTheWholeConsoleLogGridAndResults) {
  const Outcome run = runFolder(RunFolder{});

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, crlf(kBanner + "file dati: \n"
                                        "uso.asc \n"
                                        "perm.asc \n"
                                        "bac.asc \n"
                                        "\n"
                                        "file risultati: \n"
                                        "cn.asc \n"
                                        "\n"
                                        "..\n"
                                        "\n"
                                        "\n"
                                        "                          elaborazione terminata \n"
                                        "\n"
                                        "elaborate: \n"
                                        "righe          : 2 \n"
                                        "colonne        : 3 \n"
                                        "totale celle   : 6 \n"
                                        "celle nulle    : 1 \n"
                                        "\n"
                                        "BACINO   CN \n"
                                        " 1    75\n"
                                        " 2    80\n"
                                        " 3    70\n"));
  const std::string header =
      "ncols 3 \n"
      "nrows 2 \n"
      "xllcorner 612345.670000 \n"
      "yllcorner 4650123.400000 \n"
      "cellsize 25.000000 \n"
      "NODATA_value -9999.000000 \n";
  EXPECT_EQ(run.log, crlf("file dati: \n"
                          "uso.asc \n"
                          "perm.asc \n"
                          "bac.asc \n"
                          "\n"
                          "file risultati: \n"
                          "cn.asc \n"
                          "\n"
                          "classi di uso suolo: 3 \n"
                          "classi di permeabilit\xE0: 2 \n"
                          " \n"
                          "MATRICE DEI PESI \n"
                          " \n"
                          "   70   80\n"
                          "   60   75\n"
                          "   85   90\n"
                          "\n"
                          "INTESTAZIONE FILE USO DEL SUOLO\n"
                          " \n" +
                          header +
                          "\n"
                          "INTESTAZIONE FILE PERMEABILITA\n"
                          " \n" +
                          header +
                          "\n"
                          "INTESTAZIONE FILE BACINI \n"
                          " \n" +
                          header +
                          " \n"
                          " elaborazione terminata \n"
                          "elaborate: \n"
                          "righe          : 2 \n"
                          "colonne        : 3 \n"
                          "totale celle   : 6 \n"
                          "celle nulle    : 1 \n"));
  EXPECT_EQ(run.cnGrid, crlf(header + "   70   80   85\n"
                                      "   75 -9999   70\n"));
  EXPECT_EQ(run.results, crlf("\n"
                              "BACINI E CN \n"
                              " 1    75\n"
                              " 2    80\n"
                              " 3    70\n"));
  EXPECT_EQ(run.report, reportFile("1,2,2,0,0,1250.000000,75.00\n"
                                   "2,3,2,1,0,1875.000000,80.00\n"
                                   "3,1,1,0,0,625.000000,70.00\n"));
}

TEST(TypicalRun, SecondRunRewritesEveryOutputWhole) {
  TempDir dir;
  writeFolder(dir, RunFolder{});
  ASSERT_EQ(runIn(dir).exitCode, 0);

  // One row, one permeability class and one basin: every output is shorter than the first
  // run's, so anything left of it would show.
  const RunFolder second =
      oneRowFolder(Control{.nbac = "1", .n2 = "1", .table = "10 20 30"}, "1 1 3", "1 1 1", "1 1 2");
  writeFolder(dir, second);
  const Outcome rerun = runIn(dir);
  const Outcome fresh = runFolder(second);

  EXPECT_EQ(rerun.exitCode, 0);
  EXPECT_EQ(rerun.console, fresh.console);
  EXPECT_EQ(rerun.log, fresh.log);
  EXPECT_EQ(rerun.cnGrid, crlf(cnHeader("3", "1") + "   10   10   30\n"));
  EXPECT_EQ(rerun.results, resultsFile(" 1    10\n"));
  EXPECT_EQ(rerun.report, reportFile("1,2,2,0,0,1250.000000,10.00\n"));
}

TEST(TypicalRun, CrLfInputsReadLikeLfInputs) {
  const RunFolder lf;
  const Outcome expected = runFolder(lf);
  const Outcome run =
      runFolder({crlf(lf.control), crlf(lf.landUse), crlf(lf.permeability), crlf(lf.basins)});

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, expected.console);
  EXPECT_EQ(run.log, expected.log);
  EXPECT_EQ(run.cnGrid, expected.cnGrid);
  EXPECT_EQ(run.results, expected.results);
  EXPECT_EQ(run.report, expected.report);
}

TEST(TypicalRun, CtrlZEndsTheDataOfAnInput) {
  {
    SCOPED_TRACE("in vornel.dat, before n2");
    RunFolder folder;
    folder.control = "uso.asc perm.asc bac.asc 3 cn.asc 3 \x1A 2 70 80 60 75 85 90\n";
    const Outcome run = runFolder(folder);
    const std::string message =
        "ERRORE 5 - valore mancante o non valido per n2 nel file vornel.dat\n";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, crlf(kBanner + echoLines(Control{}) + message));
    EXPECT_EQ(run.log, crlf(echoLines(Control{}) + "classi di uso suolo: 3 \n" + message));
  }
  {
    SCOPED_TRACE("in the basin grid, before its last cell");
    RunFolder folder;
    folder.basins = Header{}.text() + "1 1 2\n2 2\x1A 3\n";
    const Outcome run = runFolder(folder);
    const std::string message =
        "ERRORE 9 - valori mancanti o non validi nel file bac.asc dalla riga 2, colonna 3\n";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, crlf(kBanner + echoLines(Control{}) + "..\n" + message));
    EXPECT_EQ(run.cnGrid, "");  // a stopped run leaves no CN grid where there was none
  }
}

// ---------------------------------------------------------------------------------------------
// The pauses

TEST(Pauses, NoInputABareEnterOrTypedCharactersGiveTheSameRun) {
  const std::string expected = completeConsole(Control{}, 2, 3, 1, kTypicalBasinLines);
  for (const char* keyboard : {"", "\n", "ab\n", "abc\r\nxyz\n"}) {
    SCOPED_TRACE(testing::Message() << "keyboard \"" << keyboard << "\"");
    const Outcome run = runFolder(RunFolder{}, keyboard);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, expected);
  }
}

/// Where a live run's standard output goes.
enum class Screen { kPipe, kTerminal };

/// The two ends of a terminal in raw mode (no line-end translation), or of a pipe.
bool openScreen(Screen screen, int ends[2]) {
  if (screen == Screen::kPipe) return ::pipe(ends) == 0;
  ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (ends[0] < 0 || ::grantpt(ends[0]) != 0 || ::unlockpt(ends[0]) != 0) return false;
  ends[1] = ::open(::ptsname(ends[0]), O_RDWR | O_NOCTTY);
  termios mode{};
  if (ends[1] < 0 || ::tcgetattr(ends[1], &mode) != 0) return false;
  ::cfmakeraw(&mode);
  return ::tcsetattr(ends[1], TCSANOW, &mode) == 0;
}

/// The program on a keyboard pipe, so that a test can type at the pauses while it watches the
/// console.
class LiveRun {
 public:
  explicit LiveRun(const fs::path& folder, Screen screen = Screen::kPipe) {
    const std::string command = "exec " + programCommand();
    int keyboard[2], console[2];
    if (::pipe(keyboard) != 0 || !openScreen(screen, console)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(keyboard[0], STDIN_FILENO);
      ::dup2(console[1], STDOUT_FILENO);
      ::dup2(console[1], STDERR_FILENO);
      ::close(keyboard[1]);
      ::close(console[0]);
      if (::chdir(folder.c_str()) == 0) ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(keyboard[0]);
    ::close(console[1]);
    keyboard_ = keyboard[1];
    screen_ = console[0];
  }
  ~LiveRun() {
    if (keyboard_ >= 0) ::close(keyboard_);
    if (screen_ >= 0) ::close(screen_);
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  void type(const std::string& text) {
    ASSERT_EQ(::write(keyboard_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  /// Reads the console until text has shown the given number of times; false when the console
  /// ends or stays silent first.
  bool waitFor(const std::string& text, int times) {
    while (occurrences(text) < times)
      if (!readMore()) return false;
    return true;
  }

  /// Reads the console to its end, the keyboard still open, and returns the exit status; -1
  /// when the program falls silent without ending (it is then stopped).
  int finish() {
    while (readMore()) {
    }
    if (!ended_) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    finished_ = true;
    return ended_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& console() const { return console_; }

 private:
  // A generous guard against a program that waits where it should not; nothing is measured.
  static constexpr int kSilenceLimitMs = 30000;

  bool readMore() {
    pollfd ready{screen_, POLLIN, 0};
    if (::poll(&ready, 1, kSilenceLimitMs) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(screen_, buffer, sizeof buffer);
    if (count <= 0) {  // a terminal reports EIO once the program has closed it
      ended_ = true;
      return false;
    }
    console_.append(buffer, static_cast<size_t>(count));
    return true;
  }

  int occurrences(const std::string& text) const {
    int found = 0;
    for (size_t at = console_.find(text); at != std::string::npos; at = console_.find(text, at + 1))
      ++found;
    return found;
  }

  pid_t pid_ = -1;
  int keyboard_ = -1;
  int screen_ = -1;
  bool ended_ = false;
  bool finished_ = false;
  std::string console_;
};

TEST(Pauses, EachPauseWaitsForALineBeforeTheRunLogIsCreated) {
  TempDir dir;
  writeFolder(dir, RunFolder{});
  LiveRun run(dir.path());
  const std::string prompt = crlf(kPrompt);

  ASSERT_TRUE(run.waitFor(prompt, 1));
  EXPECT_EQ(run.console(), crlf(kBanner.substr(0, kBanner.find(kPrompt) + kPrompt.size())));
  EXPECT_FALSE(fs::exists(dir.file("vornel.log")));
  run.type("\n");
  ASSERT_TRUE(run.waitFor(prompt, 2));
  EXPECT_EQ(run.console(), crlf(kBanner));
  EXPECT_FALSE(fs::exists(dir.file("vornel.log")));
  run.type("\n");

  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.console(), completeConsole(Control{}, 2, 3, 1, kTypicalBasinLines));
}

TEST(Pauses, TheSecondPauseTakesAPendingCharacterWithoutWaiting) {
  TempDir dir;
  writeFolder(dir, RunFolder{});
  LiveRun run(dir.path());
  run.type("ab\n");  // one line for both pauses; the keyboard stays open

  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.console(), completeConsole(Control{}, 2, 3, 1, kTypicalBasinLines));
}

TEST(Console, ProgressDotsShowOnATerminalWhileThePassRuns) {
  SKIP_FOR_WINDOWS_PROGRAM(
      "a Unix terminal is no Windows console to Wine, and a named pipe no file");
  TempDir dir;
  const RunFolder folder;
  writeFolder(dir, folder);
  // The land-use grid comes through a named pipe, so the pass waits for its second row.
  fs::remove(dir.file("uso.asc"));
  ASSERT_EQ(::mkfifo(dir.file("uso.asc").c_str(), 0600), 0);
  const int landUse = ::open(dir.file("uso.asc").c_str(), O_RDWR);  // never waits for a reader
  ASSERT_GE(landUse, 0);
  const size_t secondRow = folder.landUse.find("2 -9999");
  ASSERT_EQ(::write(landUse, folder.landUse.data(), secondRow), static_cast<ssize_t>(secondRow));

  LiveRun run(dir.path(), Screen::kTerminal);
  run.type("\n\n");
  EXPECT_TRUE(run.waitFor(crlf("cn.asc \n\n.."), 1));  // the second dot, before its row is read
  const std::string rest = folder.landUse.substr(secondRow);
  EXPECT_EQ(::write(landUse, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(landUse);

  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.console(), completeConsole(Control{}, 2, 3, 1, kTypicalBasinLines));
}

void expectAStopWhileTheBasinPipeHoldsBack() {
  TempDir dir;
  RunFolder folder;
  folder.landUse = Header{}.text() + "1 x 3\n2 -9999 1\n";
  writeFolder(dir, folder);
  fs::remove(dir.file("bac.asc"));
  ASSERT_EQ(::mkfifo(dir.file("bac.asc").c_str(), 0600), 0);
  const int basins = ::open(dir.file("bac.asc").c_str(), O_RDWR);  // open for the whole run
  ASSERT_GE(basins, 0);
  const std::string firstCells = Header{}.text() + "1 1 ";
  ASSERT_EQ(::write(basins, firstCells.data(), firstCells.size()),
            static_cast<ssize_t>(firstCells.size()));

  LiveRun run(dir.path());
  run.type("\n\n");
  EXPECT_EQ(run.finish(), 1);
  ::close(basins);
  EXPECT_EQ(run.console(),
            crlf(kBanner + echoLines(Control{}) + ".\n" +
                 "ERRORE 9 - valori mancanti o non validi nel file uso.asc dalla riga 1, colonna "
                 "2\n"));
  // No CN grid, nor a temporary file of it: vornel.dat, the three grids and the log.
  EXPECT_FALSE(fs::exists(dir.file("cn.asc")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5);
}

// The basin grid's pipe holds back all but its first cells, while the land-use grid stops the
// run at its second cell: the run ends there, as when each grid is read only as far as the
// cell, though a thread may be waiting on the pipe for good. With the land-use grid alone parsed
// ahead (two processors), and side by side.
TEST(Console, AStopEndsTheRunWhileAnotherGridsPipeHoldsBack) {
  SKIP_FOR_WINDOWS_PROGRAM("a named pipe is no file to Wine");
  for (const char* threads : {"2", "4"}) {
    SCOPED_TRACE(threads);
    ::setenv("VORNEL_THREADS", threads, 1);
    expectAStopWhileTheBasinPipeHoldsBack();
  }
  ::unsetenv("VORNEL_THREADS");
}

// The basin grid comes through a pipe that holds back all after a cell that stops the run, read
// by two threads: when one finds the stop, the other may be waiting on the pipe for good, and
// the message still names the grid. Which of the two waits is up to the system: ten runs.
TEST(Console, AStopInAGridWhosePipeHoldsBackNamesThatGrid) {
  SKIP_FOR_WINDOWS_PROGRAM("a named pipe is no file to Wine");
  constexpr int kCells = 200000, kStopColumn = 150001;
  std::string ones;
  for (int cell = 1; cell < kCells; ++cell) ones += "1 ";
  ones += "1";
  const std::string text = Header{.ncols = std::to_string(kCells), .nrows = "1"}.text() +
                           ones.substr(0, 2 * (kStopColumn - 1)) + "x ";
  const std::string message = crlf(".\nERRORE 9 - valori mancanti o non validi nel file bac.asc " +
                                   ("dalla riga 1, colonna " + std::to_string(kStopColumn)) + "\n");
  ::setenv("VORNEL_THREADS", "10", 1);  // two threads for each grid on any machine
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    TempDir dir;
    writeFolder(dir, oneRowFolder(Control{}, ones, ones, ones));
    fs::remove(dir.file("bac.asc"));
    ASSERT_EQ(::mkfifo(dir.file("bac.asc").c_str(), 0600), 0);
    const int basins = ::open(dir.file("bac.asc").c_str(), O_RDWR);  // open for the whole run
    ASSERT_GE(basins, 0);
    // More than a pipe holds by default, written before the run so that no fault can leave it
    // unread and the writer waiting.
    ASSERT_GE(::fcntl(basins, F_SETPIPE_SZ, 512 * 1024), static_cast<int>(text.size()));
    ASSERT_EQ(::write(basins, text.data(), text.size()), static_cast<ssize_t>(text.size()));

    LiveRun live(dir.path());
    live.type("\n\n");
    EXPECT_EQ(live.finish(), 1);
    ::close(basins);
    EXPECT_TRUE(endsWith(live.console(), message))
        << live.console().substr(live.console().size() - 100);
  }
  ::unsetenv("VORNEL_THREADS");
}

// ---------------------------------------------------------------------------------------------
// The number field, headers, sizes, basins and classes

TEST(NumberField, EdgeValuesInTheGridAndInTheMeans) {
  // Basins 1 to 4 hold one cell each of the table values, basin 5 the CN 72 and 73.
  const Control control{.nbac = "5", .n1 = "6", .n2 = "1", .table = "72.5 73.5 -0.3 12345.6 72 73"};
  const Outcome run =
      runFolder(oneRowFolder(control, "1 2 3 4 5 6 -9999", "1 1 1 1 1 1 1", "1 2 3 4 5 5 1"));

  const std::string means = " 1    72\n 2    74\n 3    -0\n 4  12346\n 5    72\n";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(cnHeader("7", "1") + "   72   74   -0 12346   72   73 -9999\n"));
  EXPECT_EQ(run.results, resultsFile(means));
  EXPECT_EQ(run.console, completeConsole(control, 1, 7, 1, means));
  EXPECT_NE(
      run.log.find(crlf("MATRICE DEI PESI \n \n   72\n   74\n   -0\n 12346\n   72\n   73\n\n")),
      std::string::npos);
}

struct NoDataCase {
  const char* noData;
  const char* landUse;
  const char* cnBody;  ///< the output grid's single row
  const char* cnNoData;
  const char* loggedNoData;
  const char* means;
};

TEST(NumberField, NoDataValuesInNullCellsAndInBasinsWithoutValidCells) {
  // The first cell lies in basin 1, the other two in basin 2; basin 3 is absent.
  const NoDataCase cases[] = {
      // A fraction: null cells as the header states the value, which the number field would
      // round to a CN; the means keep the number field.
      {"-99.5", "1 2 -99.5", "   70   80 -99.500000", "-99.500000", "-99.500000",
       " 1    70\n 2    80\n 3  -100\n"},
      // Every digit of the double, as the corners keep theirs.
      {"-1.234567890123", "1 2 -1.234567890123", "   70   80 -1.234567890123", "-1.234567890123",
       "-1.234567890123", " 1    70\n 2    80\n 3    -1\n"},
      {"-2147483647", "1 2 -2147483647", "   70   80 -2147483647", "-2147483647.000000",
       "-2147483647.000000", " 1    70\n 2    80\n 3  -2147483647\n"},
      {"1", "1 2 3", "    1   80   90", "1.000000", "1.000000", " 1     1\n 2    85\n 3     1\n"},
      // No GIS reads a NaN or an infinity as an empty cell: the CN grid declares the default.
      {"-INF", "1 2 -INF", "   70   80 -9999", "-9999.000000", "-INF",
       " 1    70\n 2    80\n 3  -9999\n"},
      {"nan", "1 2 nan", "   70   80 -9999", "-9999.000000", "+NAN",
       " 1    70\n 2    80\n 3  -9999\n"},
  };
  const Control control{.table = "0 70\n0 80\n0 90\n"};
  for (const NoDataCase& c : cases) {
    SCOPED_TRACE(c.noData);
    const Outcome run = runFolder(oneRowFolder(control, c.landUse, "2 2 2", "1 2 2", c.noData));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.cnGrid, crlf(cnHeader("3", "1", c.cnNoData) + c.cnBody + "\n"));
    EXPECT_NE(run.log.find(crlf("\nINTESTAZIONE FILE USO DEL SUOLO\n \n" +
                                cnHeader("3", "1", c.loggedNoData))),
              std::string::npos);
    EXPECT_EQ(run.results, resultsFile(c.means));
  }
}

TEST(GridHeaders, KeywordsInCapitalsOrWithXllcenterAreRepeatedAsWritten) {
  RunFolder folder;
  // The centre of the lower-left cell, half a cell from the other grids' corner.
  const std::string capitals =
      "NCOLS 3\nNROWS 2\nXLLCENTER 612358.17\nYLLCENTER 4650135.9\nCELLSIZE 25\nNODATA_VALUE "
      "-9999\n";
  folder.landUse = capitals + kLandUseBody;
  folder.basins =  // one line, tabs and several spaces; one axis by its centre
      "ncols\t3 nrows  2\txllcenter 612358.17 yllcorner 4650123.4 cellsize 25 NODATA_value "
      "-9999\n" +
      kBasinBody;
  const Outcome run = runFolder(folder);

  const std::string cnHeaderLines =
      "NCOLS 3 \nNROWS 2 \nXLLCENTER 612358.170000 \nYLLCENTER 4650135.900000 \n"
      "CELLSIZE 25.000000 \nNODATA_VALUE -9999.000000 \n";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(cnHeaderLines + "   70   80   85\n   75 -9999   70\n"));
  EXPECT_NE(run.log.find(crlf("\nINTESTAZIONE FILE USO DEL SUOLO\n \n" + cnHeaderLines)),
            std::string::npos);
  EXPECT_NE(run.log.find(crlf("\nINTESTAZIONE FILE BACINI \n \nncols 3 \nnrows 2 \n"
                              "xllcenter 612358.170000 \nyllcorner 4650123.400000 \n")),
            std::string::npos);
  EXPECT_EQ(run.results, resultsFile(kTypicalBasinLines));
}

struct GridSizeCase {
  const char* ncols;
  const char* nrows;
  const char* cnBody;
};

TEST(GridSizes, ZeroRowsOrZeroColumnsReadNoCell) {
  const GridSizeCase cases[] = {{"3", "0", ""}, {"0", "3", "\n\n\n"}};
  for (const GridSizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nrows << " rows, " << c.ncols << " columns");
    Header header;
    header.ncols = c.ncols;
    header.nrows = c.nrows;
    const std::string grid = header.text() + "x\n";  // a cell read would stop at the x
    const Outcome run = runFolder({Control{}.text(), grid, grid, grid});

    const std::string means = " 1  -9999\n 2  -9999\n 3  -9999\n";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.cnGrid, crlf(cnHeader(c.ncols, c.nrows) + c.cnBody));
    EXPECT_EQ(run.console,
              completeConsole(Control{}, std::stol(c.nrows), std::stol(c.ncols), 0, means));
    EXPECT_TRUE(endsWith(run.log, crlf(summaryCounts(std::stol(c.nrows), std::stol(c.ncols), 0))));
    EXPECT_EQ(run.results, resultsFile(means));
  }
}

/// " b  -9999" for a basin without valid cells, " b    70" for one with.
std::string basinLines(int nbac, const std::set<int>& populated) {
  std::string lines;
  for (int b = 1; b <= nbac; ++b)
    lines.append(" ")
        .append(std::to_string(b))
        .append(populated.count(b) ? "    70\n" : "  -9999\n");
  return lines;
}

/// The rows of vornel.csv for the same basins, each with its one cell of 25 x 25.
std::string reportRows(int nbac, const std::set<int>& populated) {
  std::string rows;
  for (int b = 1; b <= nbac; ++b)
    rows.append(std::to_string(b))
        .append(populated.count(b) ? ",1,1,0,0,625.000000,70.00\n" : ",0,0,0,0,0.000000,\n");
  return rows;
}

struct BasinCountCase {
  const char* nbac;
  const char* lastFields;  ///< the output fields of basins 31, 33 and 36
  int nullCells;
  std::string means;
  std::string reportRows;
};

TEST(Basins, NbacOfZeroThirtyAndAboveThirty) {
  // One cell for each of the basins 1 to 31, 33 and 36, all of CN 70.
  std::string basins;
  for (int b = 1; b <= 31; ++b) basins += std::to_string(b) + " ";
  basins += "33 36";
  std::string ones = "1";
  for (int cell = 2; cell <= 33; ++cell) ones += " 1";
  std::set<int> upTo31;
  for (int b = 1; b <= 31; ++b) upTo31.insert(b);
  std::set<int> present = upTo31;
  present.insert(33);

  const BasinCountCase cases[] = {
      {"0", " -9999 -9999 -9999", 3, "", ""},
      {"30", " -9999 -9999 -9999", 3, basinLines(30, upTo31), reportRows(30, upTo31)},
      {"35", "   70   70 -9999", 1, basinLines(35, present), reportRows(35, present)},
  };
  for (const BasinCountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "nbac " << c.nbac);
    const Control control{.nbac = c.nbac, .n1 = "1", .n2 = "1", .table = "70"};
    const Outcome run = runFolder(oneRowFolder(control, ones, ones, basins));

    std::string body;
    for (int b = 1; b <= 30; ++b) body += "   70";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.cnGrid, crlf(cnHeader("33", "1") + body + c.lastFields + "\n"));
    EXPECT_EQ(run.console, completeConsole(control, 1, 33, c.nullCells, c.means));
    EXPECT_EQ(run.results, resultsFile(c.means));
    EXPECT_EQ(run.report, reportFile(c.reportRows));
  }
}

TEST(Classes, ThirtyLandUseClassesAreAllServed) {
  std::string table;
  for (int i = 1; i <= 30; ++i) table += std::to_string(60 + i) + "\n";
  const Control control{.nbac = "1", .n1 = "30", .n2 = "1", .table = table};
  const Outcome run = runFolder(oneRowFolder(control, "24 25 30 31", "1 1 1 1", "1 1 1 1"));

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(cnHeader("4", "1") + "   84   85   90 -9999\n"));
  EXPECT_EQ(run.results, resultsFile(" 1    86\n"));
  EXPECT_NE(run.log.find(crlf("classi di uso suolo: 30 \n")), std::string::npos);
  EXPECT_NE(run.log.find(crlf("   89\n   90\n\nINTESTAZIONE")), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The basin report, vornel.csv

TEST(BasinReport, TheSampleFolderGivesTheRowsTheReadmeShows) {
  TempDir dir;
  for (const char* name : {"vornel.dat", "uso.asc", "perm.asc", "bacini.asc"})
    fs::copy_file(fs::path(VORNEL_SOURCE_DIR) / "examples" / name, dir.path() / name);
  const Outcome run = runIn(dir);

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.report,
            "bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio\r\n"
            "1,8,7,1,0,5000.000000,72.14\r\n"
            "2,6,6,0,0,3750.000000,80.00\r\n"
            "3,6,4,1,1,3750.000000,78.12\r\n");
}

TEST(BasinReport, EachBasinsCellsGapsByGridAreaAndMean) {
  // Each grid its own no-data value; cells of 2.5 x 2.5; basin 4 has no cell, basin 2 no valid
  // one; the last two cells of row 2 lie in no basin, and so does basin 31 (nbac is 5).
  const Control control{.nbac = "5", .table = "70, 80\n60, 75\n72.5, 90\n"};
  const auto grid = [](const char* noData, const char* body) {
    return Header{.ncols = "5", .nrows = "3", .cellsize = "2.5", .noData = noData}.text() + body;
  };
  const Outcome run =
      runFolder({control.text(), grid("-9999", "1 -9999 2.7 4 1\n3 0 3 1 -9999\n3 3 -9999 2 1\n"),
                 grid("255", "1 1 2 1 255\n3 1 0.5 1 255\n1 2 7 1 2\n"),
                 grid("-1", "1 1 1 1 1\n2 2 2 -1 -1\n3 3.9 3 5 31\n")});

  // bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio
  const std::string rows[] = {
      // 70 and 75 (land use 2.7 is class 2); land use no-data and 4 > n1; permeability no-data
      "1,5,2,2,1,31.250000,72.50",
      // land use 0; permeability 3 > n2 and 0.5 (class 0): no valid cell, no mean
      "2,3,0,1,2,18.750000,",
      // 72.5 and 90 (basin 3.9 is basin 3); land use and permeability both null: the land use's
      "3,3,2,1,0,18.750000,81.25",
      "4,0,0,0,0,0.000000,",  // no cell
      "5,1,1,0,0,6.250000,60.00",
  };
  std::string expected;
  for (const std::string& row : rows) expected += row + "\n";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.report, reportFile(expected));
  // vornel.ris shows the land-use grid's no-data value where vornel.csv leaves the mean empty.
  const std::string means = " 1    72\n 2  -9999\n 3    81\n 4  -9999\n 5    60\n";
  EXPECT_EQ(run.results, resultsFile(means));
  EXPECT_TRUE(endsWith(run.console, crlf(summaryCounts(3, 5, 10) + "\nBACINO   CN \n" + means)));
}

TEST(BasinReport, MeansThatAreNotFiniteAreWrittenAsWords) {
  const Control control{.nbac = "4", .n1 = "4", .n2 = "1", .table = "+INF -INF -NAN 70.125"};
  const Outcome run = runFolder(oneRowFolder(control, "1 2 3 4", "1 1 1 1", "1 2 3 4"));

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.report, reportFile("1,1,1,0,0,625.000000,+INF\n2,1,1,0,0,625.000000,-INF\n"
                                   "3,1,1,0,0,625.000000,-NAN\n4,1,1,0,0,625.000000,70.12\n"));
  EXPECT_EQ(run.results, resultsFile(" 1  +INF\n 2  -INF\n 3  -NAN\n 4    70\n"));
}

// ---------------------------------------------------------------------------------------------
// Long names, and the items and values that stop a run

TEST(LongNames, NamesOver19BytesAreKeptWhole) {
  TempDir dir;
  const Control control{.pf = "uso_del_suolo_del_bacino_principale.asc",
                        .pf2 = "curve_number_del_bacino_principale.asc"};
  RunFolder folder;
  folder.control = control.text();
  writeFolder(dir, folder);
  writeFile(dir.file(control.pf), folder.landUse);

  const Outcome run = runIn(dir);

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, completeConsole(control, 2, 3, 1, kTypicalBasinLines));
  EXPECT_EQ(readFile(dir.file(control.pf2)),
            crlf(cnHeader() + "   70   80   85\n   75 -9999   70\n"));
}

TEST(CellValues, NumbersBeyondTheGridAreNotRead) {
  RunFolder folder;
  folder.landUse += "9 9 9 x\n";
  folder.permeability += "\n\n+INF";
  folder.basins += "4 5 6";
  const Outcome expected = runFolder(RunFolder{});
  const Outcome run = runFolder(folder);

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, expected.console);
  EXPECT_EQ(run.cnGrid, expected.cnGrid);
  EXPECT_EQ(run.results, expected.results);
}

TEST(CellValues, NanInfinityAndValuesOf2To31AreNullCells) {
  const Control control{.nbac = "1", .n1 = "1", .n2 = "1", .table = "70"};
  // The words as GDAL, GRASS, numpy and C runtimes write them, in any letter case.
  const Outcome run = runFolder(oneRowFolder(
      control, "+NAN -NAN +INF nan 1 1 1 1 1 1 1 1", "1 1 1 1 -INF 2147483648 1 1 -nan 1 1 1",
      "1 1 1 1 1 1 +NAN -2147483648 1 +INFINITY nan(ind) 1"));

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(cnHeader("12", "1") + " -9999 -9999 -9999 -9999 -9999 -9999 -9999 "
                                                   "-9999 -9999 -9999 -9999   70\n"));
  EXPECT_EQ(run.console, completeConsole(control, 1, 12, 11, " 1    70\n"));
}

TEST(BasinSums, ASumAt2To24KeepsEveryCn) {
  // 16777216 + 1 + 1 in single precision would stay 16777216, a mean of 5592405.
  const Control control{.nbac = "1", .n1 = "2", .n2 = "1", .table = "16777216 1"};
  const Outcome run = runFolder(oneRowFolder(control, "1 2 2", "1 1 1", "1 1 1"));

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(cnHeader("3", "1") + " 16777216    1    1\n"));
  EXPECT_EQ(run.results, resultsFile(" 1  5592406\n"));
}

// ---------------------------------------------------------------------------------------------
// Grids as GIS tools write them

// Which corners lie within a thousandth of a cell is the header reader's table (inputs_test.cpp).
TEST(GisGrids, MapCoordinatesKeepEveryDigit) {
  // A cell of 1/12000 degree: a thousandth of it is 8.3e-8 degree, far below single precision.
  const Header degrees{
      .xllcorner = "12.5", .yllcorner = "41.9", .cellsize = "0.0000833333333333333333"};
  const std::string written =
      "ncols 3 \nnrows 2 \nxllcorner 12.500000 \nyllcorner 41.900000 \n"
      "cellsize 0.00008333333333333333 \nNODATA_value -9999.000000 \n";
  Header near = degrees;
  near.xllcorner = "12.50000005";
  const Outcome run = runFolder({Control{}.text(), degrees.text() + kLandUseBody,
                                 near.text() + kPermeabilityBody, degrees.text() + kBasinBody});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(written + "   70   80   85\n   75 -9999   70\n"));
  EXPECT_NE(run.log.find(crlf("USO DEL SUOLO\n \n" + written)), std::string::npos) << run.log;
  EXPECT_NE(run.log.find(crlf("xllcorner 12.50000005 \n")), std::string::npos) << run.log;
}

TEST(GisGrids, EachGridIsTestedAgainstItsOwnNoDataValue) {
  // A Byte land-use raster marks its empty cells 255; the permeability raster 2, which is also
  // a land-use class; the basin raster -9999.
  const Header landUse{.ncols = "4", .nrows = "1", .noData = "255"};
  const Header permeability{.ncols = "4", .nrows = "1", .noData = "2"};
  const Header basins{.ncols = "4", .nrows = "1"};
  const Outcome run =
      runFolder({Control{}.text(), landUse.text() + "255 2 2 3\n",
                 permeability.text() + "1 2 1 1\n", basins.text() + "1 1 2 -9999\n"});
  const std::string means = " 1   255\n 2    60\n 3   255\n";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.cnGrid, crlf(cnHeader("4", "1", "255.000000") + "  255  255   60  255\n"));
  EXPECT_EQ(run.results, resultsFile(means));
  EXPECT_EQ(run.console, completeConsole(Control{}, 1, 4, 3, means));
  for (const char* logged :
       {"NODATA_value 255.000000 \n", "NODATA_value 2.000000 \n", "NODATA_value -9999.000000 \n"})
    EXPECT_NE(run.log.find(crlf(logged)), std::string::npos) << logged;
}

TEST(GisGrids, AHeaderWithoutItsNoDataLineTakesTheDefault) {
  const std::string header = Header{}.text();
  const std::string fiveEntries = header.substr(0, header.find("NODATA"));
  const Outcome usual = runFolder(RunFolder{});
  // The run is the usual one byte for byte: the log and the CN grid show the default as read.
  const Outcome run = runFolder({Control{}.text(), fiveEntries + kLandUseBody,
                                 fiveEntries + kPermeabilityBody, fiveEntries + kBasinBody});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, usual.console);
  EXPECT_EQ(run.log, usual.log);
  EXPECT_EQ(run.cnGrid, usual.cnGrid);
  EXPECT_EQ(run.results, usual.results);

  // A NaN cell, as GDAL writes one, is no keyword: it is the first cell, a null one.
  const Outcome nanCell = runFolder({Control{}.text(), fiveEntries + "nan 1 3\n2 -9999 1\n",
                                     fiveEntries + kPermeabilityBody, fiveEntries + kBasinBody});
  EXPECT_EQ(nanCell.exitCode, 0);
  EXPECT_EQ(nanCell.cnGrid, crlf(cnHeader() + " -9999   80   85\n   75 -9999   70\n"));
}

struct ProjectionCase {
  const char* label;
  Control control;
  std::vector<std::pair<std::string, std::string>> files;  ///< put in the folder before the run
  std::vector<std::string> folders;
  std::string copyName;
  std::string copy;     ///< the copy's bytes after the run; "-" when it must not exist
  std::string failure;  ///< the ERRORE 10 line that ends the run, if any
};

TEST(GisGrids, TheLandUseProjectionFileIsCopiedBesideTheCnGrid) {
  const std::string projection = "PROJCS[\"ETRS89 / UTM zone 32N\"]\r\n\xE0\x1A after\n";
  const ProjectionCase cases[] = {
      {"byte for byte", {}, {{"uso.prj", projection}}, {}, "cn.prj", projection, ""},
      {"in capitals", {}, {{"uso.PRJ", "upper"}}, {}, "cn.prj", "upper", ""},
      {"the small letters first",
       {},
       {{"uso.prj", "lower"}, {"uso.PRJ", "upper"}},
       {},
       "cn.prj",
       "lower",
       ""},
      {"none: an old copy is left alone", {}, {{"cn.prj", "old"}}, {}, "cn.prj", "old", ""},
      {"a projection folder is no projection file", {}, {}, {"uso.prj"}, "cn.prj", "-", ""},
      {"names with dots in their folders",
       {.pf = "dati.v2/uso", .pf2 = "out.d/cn"},
       {{"dati.v2/uso", Header{}.text() + kLandUseBody}, {"dati.v2/uso.prj", "p"}},
       {"dati.v2", "out.d"},
       "out.d/cn.prj",
       "p",
       ""},
      {"a leading dot is no extension", {.pf2 = ".cn"}, {{"uso.prj", "p"}}, {}, ".cn.prj", "p", ""},
      {"an output grid on a device",
       {.pf2 = "/dev/null"},
       {{"uso.prj", "p"}},
       {},
       "/dev/null.prj",
       "-",
       ""},
      {"the copy would be the permeability grid",
       {.pf1 = "cn.prj"},
       {{"uso.prj", "p"}, {"cn.prj", Header{}.text() + kPermeabilityBody}},
       {},
       "cn.prj",
       Header{}.text() + kPermeabilityBody,
       ""},
      {"the copy would be the permeability grid's own",
       {.pf2 = "perm.txt"},
       {{"uso.prj", "p"}, {"perm.prj", "perm's own"}},
       {},
       "perm.prj",
       "perm's own",
       ""},
      {"the copy would stand as the basin grid's own",
       {.pf2 = "bac.txt"},
       {{"uso.prj", "p"}},
       {},
       "bac.prj",
       "-",
       ""},
      {"the copy would be its source",
       {.pf2 = "uso.grid"},
       {{"uso.prj", "p"}},
       {},
       "uso.prj",
       "p",
       ""},
      {"the copy cannot be created",
       {},
       {{"uso.prj", "p"}},
       {"cn.prj"},
       "cn.prj",
       "-",
       "ERRORE 10 - impossibile completare la scrittura del file cn.prj\n"},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFolder(dir, RunFolder{.control = c.control.text()});
    for (const std::string& folder : c.folders) fs::create_directories(dir.file(folder));
    for (const auto& [name, bytes] : c.files) writeFile(dir.file(name), bytes);
    const Outcome run = runIn(dir);
    const std::string copyPath = c.copyName[0] == '/' ? c.copyName : dir.file(c.copyName);
    if (c.copy == "-")
      EXPECT_FALSE(fs::is_regular_file(copyPath));
    else
      EXPECT_EQ(readIfFile(copyPath), c.copy);
    EXPECT_EQ(run.exitCode, c.failure.empty() ? 0 : 1);
    EXPECT_TRUE(endsWith(run.console, crlf(" 3    70\n" + c.failure))) << run.console;
    EXPECT_TRUE(endsWith(run.log, crlf(summaryCounts(2, 3, 1) + c.failure)));
    for (const auto& [name, bytes] : c.files) {
      if (name == c.copyName) continue;
      EXPECT_EQ(readFile(dir.file(name)), bytes) << name;
    }
  }
}

}  // namespace
}  // namespace vornel::test
