// The control-file reader on an arbitrary vornel.dat. A stop must name its item; a complete
// read must hold the whole table and have handed over the four grids in order. A class count
// below 1 stops the read, so every line it logs follows a value read: the log grows with the
// input, whatever counts it claims, and no input can make the target slow.
//
// Input: the control file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inputs/control_file.h"
#include "textio/byte_source.h"

namespace vornel::fuzz {
namespace {

void readControl(const std::string& text) {
  ByteSource in = ByteSource::ofText(text);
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
  require(table.n1 >= 1 && table.n2 >= 1, "a complete read has a class of each kind");
  require(table.values.size() == static_cast<size_t>(table.n1) * static_cast<size_t>(table.n2),
          "a complete read holds n1 x n2 table values");
  require(named == std::vector<NamedGrid>{NamedGrid::kLandUse, NamedGrid::kPermeability,
                                          NamedGrid::kBasin, NamedGrid::kCn},
          "a complete read hands over the four grids in order");
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  const std::string control(reinterpret_cast<const char*>(data), size);
  readControl(control);
  return 0;
}
