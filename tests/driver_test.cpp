// The run driver: the pauses, the opening of the run's files, the output-grid clash check and
// the write check at the end of the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "driver/open_outputs.h"
#include "driver/projection_file.h"
#include "driver/run_files.h"
#include "driver/run_inputs.h"
#include "driver/stop_messages.h"
#include "platform/system_files.h"
#include "test_support.h"
#include "unit_run.h"

namespace vornel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "premere Enter per continuare \r\n";

using DriverTest = UnitRun;

// --- pauses

struct PauseCase {
  const char* typed;
  size_t pauses;
  const char* leftPending;
};

// A message's fields fill its places in order, as they stand, braces and all; the messages of
// an output that cannot be created go to the console alone, every other to the log too.
TEST(StopMessageTest, FieldsFillThePlacesInOrder) {
  EXPECT_EQ(messageOf(StopMessage::kHeadersDiffer, {"uso.asc", "bac {}.asc", "ncols"}),
            "ERRORE 8 - le intestazioni dei file uso.asc e bac {}.asc non coincidono alla voce "
            "ncols\n");
  EXPECT_EQ(messageOf(StopMessage::kPermeabilityNotRead, {"perm.asc"}),
            "ERRORE 2 - impossibile leggere il file perm.asc delle classi di permeabilit\xE0\n");
  EXPECT_EQ(copyOf(StopMessage::kOutputNotCreated), MessageCopy::kConsoleOnly);
  EXPECT_EQ(copyOf(StopMessage::kCnGridNotCreated), MessageCopy::kConsoleAndLog);
}

TEST_F(DriverTest, EachPauseTakesExactlyOneCharacter) {
  const PauseCase cases[] = {
      {"ab\n", 2, "\n"},       // typed characters: the second pause takes the next one
      {"abc\n", 1, "bc\n"},    // the rest stays pending
      {"\n", 1, ""},           // a bare Enter leaves nothing pending
      {"x\r\ny\n", 2, "y\n"},  // the CR is dropped: the second pause takes the line end
      {"", 2, ""},             // end of input: each pause returns at once
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\"");
    setKeyboard(c.typed);
    files.console.create(kConsoleFile);
    for (size_t i = 0; i < c.pauses; ++i) pauseForEnter(files.console, files.keyboard);
    EXPECT_EQ(console(), repeated(kPrompt, c.pauses));
    EXPECT_EQ(restOf(files.keyboard), c.leftPending);
  }
}

// --- opening the run's files

// Each file's open failure, its message and what the run leaves, is a row of the fault table
// (fault_test.cpp); the banner's text is the end-to-end test's.

TEST_F(DriverTest, SuccessfulOpenFillsTheTargetsField) {
  put("vornel.dat", "uso.asc\n");
  EXPECT_FALSE(openRunLog(files));
  EXPECT_FALSE(openControlFile(files));
  put("vornel.ris", "vecchio\n");
  EXPECT_FALSE(openResultsFiles(files));
  put("bac.asc", "bacini\n");
  EXPECT_FALSE(openInputGrid(files, Grid::kBasin, "bac.asc"));
  EXPECT_EQ(files.gridIn(Grid::kBasin).name(), "bac.asc");
  EXPECT_TRUE(files.logOut.isOpen());
  EXPECT_TRUE(files.reportOut.isOpen());
  EXPECT_EQ(nextToken(files.controlIn), "uso.asc");
  EXPECT_EQ(contents("vornel.ris"), "vecchio\n");  // an existing output stays until the run's end
  EXPECT_EQ(console(), "");
}

// --- the outputs, written under temporary names and put in place at the end

// An output put in place is what anyone sees through its name; through a symbolic link, its
// target; a second name of the old file and a reader of it keep the old content. The mode of
// the file replaced is kept, past the umask.
TEST_F(DriverTest, AnOutputPutInPlaceReplacesTheFileItsNameLeadsTo) {
  if (kBuiltForWindows) GTEST_SKIP() << "links and modes are POSIX's here";
  const std::string old(3 << 20, '7');
  for (const char* name : {"plain.asc", "linked.asc", "target.asc"}) put(name, old);
  fs::create_hard_link("linked.asc", "second-name.asc");
  fs::create_symlink("target.asc", "symlink.asc");
  fs::permissions("plain.asc", fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_write | fs::perms::others_write);
  const fs::perms plainMode = fs::status("plain.asc").permissions();
  std::ifstream oldReader("plain.asc", std::ios::binary);
  const std::pair<Output, const char*> outputs[] = {{Output::kCnGrid, "plain.asc"},
                                                    {Output::kResults, "linked.asc"},
                                                    {Output::kReport, "symlink.asc"},
                                                    {Output::kLog, "new.asc"}};
  for (const auto& [output, name] : outputs) {
    TextWriter writer;
    ASSERT_TRUE(openOutput(files.outputs, output, name, writer)) << name;
    EXPECT_EQ(writer.name(), name);
    writer.write("new\n");
    EXPECT_TRUE(writer.close()) << name;
    EXPECT_TRUE(fs::exists(files.outputs[output].temporary)) << name;
  }
  EXPECT_EQ(contents("plain.asc"), old);
  EXPECT_FALSE(fs::exists("new.asc"));
  for (const auto& [output, name] : outputs) EXPECT_TRUE(placeOutput(files.outputs, output));
  for (const char* name : {"plain.asc", "linked.asc", "symlink.asc", "target.asc", "new.asc"})
    EXPECT_EQ(contents(name), "new\r\n") << name;
  EXPECT_EQ(contents("second-name.asc"), old);
  EXPECT_EQ(fs::status("plain.asc").permissions(), plainMode);
  EXPECT_TRUE(fs::is_symlink("symlink.asc"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(oldReader), {}).size(), old.size());
}

// The temporary files stand beside their outputs, under names that tell whose they are; one
// whose process has ended is removed by the next run that writes in its folder, one of a
// running process is left to it. A discarded output leaves the old file as it was.
TEST_F(DriverTest, TemporaryFilesAreKnownByTheirProcessAndRemovedOnceItHasEnded) {
  fs::create_directory("sub");
  put("sub/cn.asc", "old\n");
  const std::string running = "sub/.vornel-" + std::to_string(platform::processId()) + "-3.tmp";
  const std::string ended = "sub/.vornel-999999999-1.tmp";  // beyond any process number
  for (const std::string& name : {running, ended, std::string("sub/.vornel-x-1.tmp")})
    put(name, "left\n");
  TextWriter writer;
  ASSERT_TRUE(openOutput(files.outputs, Output::kCnGrid, "sub/cn.asc", writer));
  EXPECT_EQ(files.outputs[Output::kCnGrid].temporary,
            "sub/.vornel-" + std::to_string(platform::processId()) + "-1.tmp");
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists("sub/.vornel-x-1.tmp"));
  writer.write("new\n");
  EXPECT_TRUE(writer.close());
  discardOutput(files.outputs, Output::kCnGrid);
  EXPECT_EQ(contents("sub/cn.asc"), "old\n");
  EXPECT_FALSE(fs::exists("sub/.vornel-" + std::to_string(platform::processId()) + "-1.tmp"));
}

// An output whose own full path is just short of Windows's 260 characters, where its longer
// temporary name is past them, is written through that temporary file all the same.
TEST_F(DriverTest, AnOutputIsPlacedFromATemporaryNameLongerThanItsFolderLeavesRoomFor) {
  const std::string name = "cn.asc";
  const size_t fullLength = 255, here = fs::current_path().string().size();
  ASSERT_LT(here + 20, fullLength);
  std::string folder;
  for (size_t left = fullLength - here - 2 - name.size(); left > 0;) {
    const size_t part = std::min<size_t>(left, 100);
    folder += std::string(part, 'd');
    left -= part;
    if (left > 0) folder += '/', --left;
  }
  fs::create_directories(folder);
  const std::string place = folder + "/" + name;
  ASSERT_EQ(fs::absolute(place).string().size(), fullLength);
  put(place, "old\n");
  const std::string ended = folder + "/.vornel-999999999-1.tmp";
  put(ended, "left\n");
  TextWriter writer;
  ASSERT_TRUE(openOutput(files.outputs, Output::kCnGrid, place, writer));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_GT(fs::absolute(files.outputs[Output::kCnGrid].temporary).string().size(), 260u);
  writer.write("new\n");
  EXPECT_TRUE(writer.close());
  EXPECT_TRUE(placeOutput(files.outputs, Output::kCnGrid));
  EXPECT_EQ(contents(place), "new\r\n");
  EXPECT_FALSE(fs::exists(files.outputs[Output::kCnGrid].temporary));
}

// Where no rename can take its place, an output is written directly; a directory takes none.
TEST_F(DriverTest, AnOutputThatIsNoRegularFileIsWrittenDirectly) {
  fs::create_directory("folder.asc");
  TextWriter writer;
  EXPECT_FALSE(openOutput(files.outputs, Output::kCnGrid, "folder.asc", writer));
  EXPECT_FALSE(openOutput(files.outputs, Output::kCnGrid, "missing/cn.asc", writer));
  if (kBuiltForWindows) return;
  ASSERT_TRUE(openOutput(files.outputs, Output::kCnGrid, "/dev/null", writer));
  EXPECT_FALSE(hasTemporary(files.outputs, Output::kCnGrid));
  EXPECT_TRUE(placeOutput(files.outputs, Output::kCnGrid));
}

// --- the files of the run, which the output grid must not be

class FileOfRunTest : public UnitRun {
 protected:
  FileOfRunTest() {
    put("vornel.dat", "dat\n");
    files.logOut.create("vornel.log");
    control.pf = put("uso.asc", "uso\n");
    control.pf1 = put("perm.asc", "perm\n");
    control.pf4 = put("bac.asc", "bac\n");
    fs::create_directory("sub");
    fs::create_hard_link("perm.asc", "hard.asc");
    if (kBuiltForWindows) return;  // the Windows build of the standard library makes no links
    fs::create_symlink("bac.asc", "link.asc");
    fs::create_symlink("vornel.dat", "dat.lnk");
    fs::create_symlink("vornel.ris", "ris.lnk");  // dangling: vornel.ris comes at the end
    fs::create_symlink("vornel.csv", "csv.lnk");
  }

  ControlFile control;
};

TEST_F(FileOfRunTest, AnyNameOrLinkOfAFileOfTheRunIsOne) {
  std::vector<std::string> names = {
      "vornel.dat", "./vornel.log",    "vornel.ris", "sub/../vornel.ris",
      "uso.asc",    "sub/../perm.asc", "hard.asc",   (fs::current_path() / "bac.asc").string(),
      "vornel.csv", "./vornel.csv",
  };
  const std::vector<std::string> links = {"link.asc", "dat.lnk", "ris.lnk", "csv.lnk"};
  // Windows takes names in any letter case and with either separator, vornel.ris and
  // vornel.csv, which are not there yet, included.
  const std::vector<std::string> windowsNames = {
      "VORNEL.DAT", ".\\Vornel.Log", "VORNEL.RIS", "sub\\..\\Perm.Asc", "HARD.ASC", "VORNEL.CSV"};
  for (const std::string& name : kBuiltForWindows ? windowsNames : links) names.push_back(name);
  for (const std::string& name : names) EXPECT_TRUE(isFileOfRun(control, name)) << name;
  for (const char* name : {"cn.asc", "sub/cn.asc", "sub/../cn2.asc", "sub"})
    EXPECT_FALSE(isFileOfRun(control, name)) << name;
}

// An input grid must not be one of the files that the run's results replace.
TEST_F(FileOfRunTest, OnlyTheLogVornelRisAndVornelCsvAreResultsFiles) {
  put("vornel.csv", "csv\n");
  fs::create_hard_link("vornel.csv", "copia.csv");
  std::vector<std::string> names = {"vornel.ris",        "vornel.csv", "./vornel.csv",
                                    "sub/../vornel.ris", "copia.csv",  "vornel.log"};
  const std::vector<std::string> links = {"ris.lnk", "csv.lnk"};
  const std::vector<std::string> windowsNames = {"VORNEL.CSV", ".\\Vornel.Ris", "COPIA.CSV"};
  for (const std::string& name : kBuiltForWindows ? windowsNames : links) names.push_back(name);
  for (const std::string& name : names) EXPECT_TRUE(isResultsFile(name)) << name;
  for (const char* name :
       {"vornel.dat", "uso.asc", "vornel.csv.asc", "sub/vornel.csv", "sub/vornel.log"})
    EXPECT_FALSE(isResultsFile(name)) << name;
}

// --- the write check

struct WriteCheckCase {
  const char* fullFile;  // the output file that lands on /dev/full, if any
  bool complete;
};

TEST_F(DriverTest, CloseRunFilesReportsAFileThatCannotBeWrittenInFull) {
  const WriteCheckCase cases[] = {
      {nullptr, true},      {"cnOut", false},  {"resultsOut", false},
      {"reportOut", false}, {"logOut", false},
  };
  for (const WriteCheckCase& c : cases) {
    SCOPED_TRACE(c.fullFile ? c.fullFile : "none");
    const auto path = [&](const char* field, const char* name) {
      return c.fullFile && std::string(c.fullFile) == field ? "/dev/full" : name;
    };
    files.console.create(kConsoleFile);
    createOutput(Output::kLog, files.logOut, path("logOut", "vornel.log"));
    createOutput(Output::kCnGrid, files.cnOut, path("cnOut", "cn.asc"));
    createOutput(Output::kResults, files.resultsOut, path("resultsOut", "vornel.ris"));
    createOutput(Output::kReport, files.reportOut, path("reportOut", "vornel.csv"));
    for (TextWriter* out : {&files.logOut, &files.cnOut, &files.resultsOut, &files.reportOut})
      out->write("riga\n");

    const RunEnd end = closeRunFiles(files);
    const std::string message =
        c.complete ? "" : "ERRORE 10 - impossibile completare la scrittura del file /dev/full\n";
    EXPECT_EQ(end.exitStatus, c.complete ? 0 : 1);
    EXPECT_EQ(end.failure, message);
    EXPECT_EQ(readFile(kConsoleFile), crlf(message));
    if (files.logOut.name() != "/dev/full") {
      EXPECT_EQ(readFile("vornel.log"), crlf("riga\n" + message));
    }
    if (files.cnOut.name() != "/dev/full") {
      EXPECT_EQ(readFile("cn.asc"), crlf("riga\n"));
    }
  }
}

TEST_F(DriverTest, StopReportsAFileThatCannotBeWrittenInFull) {
  createOutput(Output::kLog, files.logOut, "vornel.log");
  createOutput(Output::kCnGrid, files.cnOut, "/dev/full");
  fs::create_directory("vornel.ris");
  files.cnOut.write(" 72\n");
  const std::optional<RunStop> stop = openResultsFiles(files);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stopRun(files, *stop).exitStatus, 1);
  const std::string full = "ERRORE 10 - impossibile completare la scrittura del file /dev/full\n";
  EXPECT_EQ(readFile(kConsoleFile), crlf("impossibile scrivere il file vornel.ris\n" + full));
  EXPECT_EQ(readFile("vornel.log"), crlf(full));
}

// A close that the system reports as failed, as a network share or a quota may at the close,
// and a write that fails.
bool failingClose(platform::SystemFile file) {
  platform::closeFile(file);
  return false;
}
std::ptrdiff_t failingWrite(platform::SystemFile, const char*, std::size_t) { return -1; }

struct CloseCase {
  const char* closeFails;               // the output file whose close fails
  const char* writeFails;               // one whose writes fail, if any
  std::vector<const char*> incomplete;  // the files reported, in order
};

// A file whose close fails has not been written in full: reported in its place, at the end of a
// run and in the failure action alike; the run log, closed last, reports its own close on the
// console only.
TEST_F(DriverTest, AFileWhoseCloseFailsIsReported) {
  const std::string stopMessage = "ERRORE 9 - valori mancanti o non validi nel file uso.asc\n";
  const CloseCase cases[] = {
      {"cn.asc", nullptr, {"cn.asc"}},
      {"vornel.ris", nullptr, {"vornel.ris"}},
      {"vornel.log", nullptr, {"vornel.log"}},
      {"vornel.ris", "cn.asc", {"cn.asc", "vornel.ris"}},
  };
  for (const CloseCase& c : cases) {
    for (bool atStop : {false, true}) {
      SCOPED_TRACE(std::string(c.closeFails) + (atStop ? ", at a stop" : ", at the end"));
      files.console.create(kConsoleFile);
      for (auto [output, out, name] : {std::tuple{Output::kLog, &files.logOut, "vornel.log"},
                                       {Output::kCnGrid, &files.cnOut, "cn.asc"},
                                       {Output::kResults, &files.resultsOut, "vornel.ris"}}) {
        FileCalls calls;
        if (std::string(c.closeFails) == name) calls.closeFile = failingClose;
        if (c.writeFails && std::string(c.writeFails) == name) calls.writeBytes = failingWrite;
        createOutput(output, *out, name, calls);
        out->write("riga\n");
      }
      const RunEnd end = atStop ? stopRun(files, {stopMessage, MessageCopy::kConsoleAndLog})
                                : closeRunFiles(files);

      std::string reports, loggedReports;
      for (const char* name : c.incomplete) {
        const std::string report =
            "ERRORE 10 - impossibile completare la scrittura del file " + std::string(name) + "\n";
        reports += report;
        if (std::string(name) != "vornel.log") loggedReports += report;
      }
      const std::string before = atStop ? stopMessage : "";
      EXPECT_EQ(end.exitStatus, 1);
      EXPECT_EQ(end.failure, atStop ? stopMessage : reports.substr(0, reports.find('\n') + 1));
      EXPECT_EQ(readFile(kConsoleFile), crlf(before + reports));
      EXPECT_EQ(readFile("vornel.log"), crlf("riga\n" + before + loggedReports));
      EXPECT_EQ(readFile("vornel.ris"), crlf("riga\n"));
      EXPECT_EQ(readFile("cn.asc"), c.writeFails ? "" : crlf("riga\n"));
      EXPECT_FALSE(files.cnOut.isOpen() || files.resultsOut.isOpen() || files.logOut.isOpen());
    }
  }
}

struct ExtensionCase {
  const char* name;
  PathStyle style;
  const char* replaced;
};

TEST(WithExtensionTest, ReplacesWhatFollowsTheLastDotOfTheLastComponent) {
  constexpr PathStyle kPosix = PathStyle::kPosix, kWindows = PathStyle::kWindows;
  const ExtensionCase cases[] = {
      {"uso.asc", kPosix, "uso.prj"},
      {"uso.tar.asc", kPosix, "uso.tar.prj"},
      {"uso", kPosix, "uso.prj"},
      {"uso.", kPosix, "uso.prj"},
      {".cn", kPosix, ".cn.prj"},  // a leading dot is no extension
      {"out.d/.cn", kPosix, "out.d/.cn.prj"},
      {"dati.v2/uso", kPosix, "dati.v2/uso.prj"},
      {"../uso.asc", kPosix, "../uso.prj"},
      {"dati.v2\\uso", kPosix, "dati.prj"},  // a backslash is part of a POSIX name
      {"dati.v2\\uso", kWindows, "dati.v2\\uso.prj"},
      {"dati.v2/uso", kWindows, "dati.v2/uso.prj"},
      {"C:uso", kWindows, "C:uso.prj"},
      {"C:.cn", kWindows, "C:.cn.prj"},
      {"C:\\dati.v2\\uso.asc", kWindows, "C:\\dati.v2\\uso.prj"},
  };
  for (const ExtensionCase& c : cases)
    EXPECT_EQ(withExtension(c.name, ".prj", c.style), c.replaced) << c.name;
}

}  // namespace
}  // namespace vornel::test
