// A run killed (SIGKILL) at any moment of a 1000 x 1000 run over an earlier run's results:
// every output it leaves is whole, the earlier run's or its own, never a partial one. The
// outputs are put in place in a fixed order (the projection file, the CN grid, vornel.ris,
// vornel.csv, the log), so those it leaves new come first in that order.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "test_support.h"

extern char** environ;

namespace vornel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSide = 1000;
const char* const kOutputs[] = {"cn.prj", "cn.asc", "vornel.ris", "vornel.csv", "vornel.log"};

// A grid of kSide x kSide cells whose values cycle through 1..classes.
std::string grid(int classes) {
  std::string text = "ncols " + std::to_string(kSide) + "\nnrows " + std::to_string(kSide) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column)
      text += std::to_string((row + column) % classes + 1) + (column + 1 < kSide ? " " : "\n");
  }
  return text;
}

std::string control(const std::string& table) {
  return "uso.asc\nperm.asc\nbac.asc\n3\ncn.asc\n2\n2\n" + table;
}

// The bytes of every output, in their order.
std::vector<std::string> outputsIn(const TempDir& dir) {
  std::vector<std::string> contents;
  for (const char* name : kOutputs) contents.push_back(readFile(dir.file(name)));
  return contents;
}

// Starts the program in the folder with no input, killed after `delay`; the folder's outputs.
void runKilledAfter(const TempDir& dir, std::chrono::microseconds delay) {
  const std::string command =
      "cd '" + dir.path().string() + "' && exec " + programCommand() + " < /dev/null > /dev/null";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(KilledRun, LeavesEveryOutputWholeTheEarlierRunsOrItsOwn) {
  SKIP_FOR_WINDOWS_PROGRAM("a kill of Wine's process is no kill of the program's");
  TempDir dir;
  writeFile(dir.file("uso.asc"), grid(2));
  writeFile(dir.file("perm.asc"), grid(2));
  writeFile(dir.file("bac.asc"), grid(3));
  // The earlier run's results and this run's, each a whole set, from two tables.
  writeFile(dir.file("uso.prj"), "PROJCS[\"earlier\"]");
  writeFile(dir.file("vornel.dat"), control("70 80 60 75\n"));
  ASSERT_EQ(runVornel(dir.path()).exitCode, 0);
  const std::vector<std::string> earlier = outputsIn(dir);
  writeFile(dir.file("uso.prj"), "PROJCS[\"new\"]");
  writeFile(dir.file("vornel.dat"), control("71 81 61 76\n"));
  ASSERT_EQ(runVornel(dir.path()).exitCode, 0);
  const std::vector<std::string> own = outputsIn(dir);
  for (size_t output = 0; output < std::size(kOutputs); ++output)
    ASSERT_NE(earlier[output], own[output]) << kOutputs[output];

  int killedBeforeTheEnd = 0;
  for (int delay = 0; delay <= 100; delay += 2) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    for (size_t output = 0; output < std::size(kOutputs); ++output)
      writeFile(dir.file(kOutputs[output]), earlier[output]);
    runKilledAfter(dir, std::chrono::milliseconds(delay));
    const std::vector<std::string> left = outputsIn(dir);
    bool stillNew = true;  // the outputs put in place come first
    for (size_t output = 0; output < std::size(kOutputs); ++output) {
      const bool isOwn = left[output] == own[output];
      EXPECT_TRUE(isOwn || left[output] == earlier[output]) << kOutputs[output] << " is partial";
      EXPECT_TRUE(stillNew || !isOwn) << kOutputs[output] << " is new after an earlier one";
      stillNew = stillNew && isOwn;
    }
    if (left[0] == earlier[0]) ++killedBeforeTheEnd;
  }
  EXPECT_GT(killedBeforeTheEnd, 0) << "no kill came before the end of a run";
  // The next run removes what the killed ones left, and ends as any run does.
  ASSERT_EQ(runVornel(dir.path()).exitCode, 0);
  EXPECT_EQ(outputsIn(dir), own);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vornel-")) << entry.path();
}

}  // namespace
}  // namespace vornel::test
