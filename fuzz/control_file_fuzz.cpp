// The control-file reader on an arbitrary vornel.dat, item by item. A stop names its item (the
// result type holds nothing else); a complete read must hold the whole table. A class count
// below 1 stops the read, so every line it logs follows a value read: the log grows with the
// input, whatever counts it claims, and no input can make the target slow.
//
// Input: the control file.

#include <cstdint>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "inputs/control_file.h"
#include "textio/byte_source.h"

namespace vornel::fuzz {
namespace {

// Reads the items in the run's order; the first that stops the reading.
ItemRead readItems(ControlFileReading& reading, ControlFile& control) {
  for (auto [grid, name] : {std::pair{Grid::kLandUse, &control.pf},
                            {Grid::kPermeability, &control.pf1},
                            {Grid::kBasin, &control.pf4}})
    if (ItemRead read = readInputGridName(reading, grid, *name); read.stopped()) return read;
  if (ItemRead read = readBasinCount(reading, control.nbac); read.stopped()) return read;
  if (ItemRead read = readCnGridName(reading, control.pf2); read.stopped()) return read;
  return readCnTable(reading, control.MM);
}

void readControl(const std::string& text) {
  ByteSource in = ByteSource::ofText(text);
  TextWriter console = quietWriter();
  TextWriter logOut = quietWriter();
  ControlFileReading reading{in, console, logOut};
  ControlFile control;
  if (readItems(reading, control).stopped()) return;
  const CnTable& table = control.MM;
  require(table.n1 >= 1 && table.n2 >= 1, "a complete read has a class of each kind");
  require(table.values.size() == static_cast<size_t>(table.n1) * static_cast<size_t>(table.n2),
          "a complete read holds n1 x n2 table values");
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornel::fuzz;
  const std::string control(reinterpret_cast<const char*>(data), size);
  readControl(control);
  return 0;
}
