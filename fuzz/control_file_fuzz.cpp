// The control-file reader on an arbitrary vornel.dat. A stop must name its item; a complete
// read must hold the whole table and have handed over the four grids in order.
//
// Input: the control file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inputs/control_file.h"

namespace vornel::fuzz {
namespace {

// With no table value to read, n1 alone sets how many lines the run log gets: beyond this the
// run is only slow, and says nothing more.
constexpr long long kMaxLandUseClasses = 4096;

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

void readControl(const std::string& text) {
  TextReader in = readerOver(text, TextReader::kBufferSize);
  TextWriter console = quietWriter();
  TextWriter logOut = quietWriter();
  std::vector<NamedGrid> named;
  const OnGridNamed onGridNamed = [&](NamedGrid grid, const std::string&) {
    named.push_back(grid);
    return true;
  };
  ControlFile control;
  const std::optional<ControlFileStop> stop =
      readControlFile(in, console, logOut, onGridNamed, control);
  if (stop) {
    require(stop->cause == ControlFileStop::Cause::kInvalidItem && !stop->item.empty(),
            "a read stops only at an item it names");
    return;
  }
  const CnTable& table = control.MM;
  const size_t entries =
      table.n1 > 0 && table.n2 > 0 ? static_cast<size_t>(table.n1) * table.n2 : 0;
  require(table.values.size() == entries, "a complete read holds n1 x n2 table values");
  require(named == std::vector<NamedGrid>{NamedGrid::kLandUse, NamedGrid::kPermeability,
                                          NamedGrid::kBasin, NamedGrid::kCn},
          "a complete read hands over the four grids in order");
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  const std::string control(reinterpret_cast<const char*>(data), size);
  if (!claimsHugeTable(control)) readControl(control);
  return 0;
}
