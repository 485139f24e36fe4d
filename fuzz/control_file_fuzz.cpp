// The control-file reader on an arbitrary vornel.dat, in a folder that holds three small grids,
// as the run reaches it: run log and control file open, then readControlFile. A stop must come
// with status 1; a complete read must hold the whole table.
//
// Input: the control file. Every "/" becomes "_", so that each name stays inside the folder.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inputs/control_file.h"

namespace vornel::fuzz {
namespace {

constexpr const char* kGrid =
    "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n";
// With no table value to read, n1 alone sets how many lines the run log gets: beyond this the
// run is only slow, and says nothing more.
constexpr long long kMaxLandUseClasses = 4096;

std::string controlFileFrom(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

// The items as "%s" splits them, far enough to find n1 (the sixth).
std::vector<std::string> firstItems(const std::string& text, size_t count) {
  std::vector<std::string> items;
  std::string visible = text.substr(0, text.find('\x1a'));
  for (size_t at = 0; items.size() < count;) {
    at = visible.find_first_not_of(" \t\n\v\f\r", at);
    if (at == std::string::npos) break;
    const size_t end = std::min(visible.find_first_of(" \t\n\v\f\r", at), visible.size());
    items.push_back(visible.substr(at, end - at));
    at = end;
  }
  return items;
}

bool claimsHugeTable(const std::string& text) {
  const std::vector<std::string> items = firstItems(text, 6);
  return items.size() == 6 && std::strtoll(items[5].c_str(), nullptr, 10) > kMaxLandUseClasses;
}

// A fresh folder each time: the run may create or empty any file it names.
void layOutFolder(const std::filesystem::path& folder, const std::string& control) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  for (const char* name : {"uso.asc", "perm.asc", "bacini.asc"}) writeBytes(folder / name, kGrid);
  writeBytes(folder / kControlName, control);
}

void readInFolder() {
  RunFiles files = quietRunFiles();
  ControlFile control;
  try {
    openOrExit(files, OpenTarget::kLogOut, kLogName);
    openOrExit(files, OpenTarget::kControlIn, kControlName);
    readControlFile(files, control);
  } catch (const RunStopped& stop) {
    require(stop.status == 1, "a stopped read ends with status 1");
    return;
  }
  const CnTable& table = control.MM;
  const size_t entries =
      table.n1 > 0 && table.n2 > 0 ? static_cast<size_t>(table.n1) * table.n2 : 0;
  require(table.values.size() == entries, "a complete read holds n1 x n2 table values");
  require(files.landUseIn.isOpen() && files.permeabilityIn.isOpen() && files.basinIn.isOpen() &&
              files.cnOut.isOpen(),
          "a complete read leaves the four grids open");
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  const std::string control = controlFileFrom(data, size);
  if (claimsHugeTable(control)) return 0;
  const std::filesystem::path folder = scratchFolder() / "run";
  layOutFolder(folder, control);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);  // the run names its files relative to the folder
  readInFolder();
  std::filesystem::current_path(before);
  return 0;
}
