// A whole run on a small folder built from the input: vornel.dat with the input's table, and
// three grids whose headers the target writes and whose bodies are the fuzz bytes. A stop must
// come with status 1 and its message. A complete run must write one line of ncols fields per
// row, each the field of a table entry or of the no-data value, as many no-data fields as the
// null cells it counts, one basin mean per basin, within the table's range, and a basin report
// whose counts add up.
//
// One grid's header may differ from the others in one entry: by a step of at most a thousandth
// of a cell, or in the no-data value, which is each grid's own, the pass must go on; by more,
// or in a count, it must stop there. That grid's header may also leave the no-data entry out.
//
// Input: bytes 0-5 the rows and columns (0 to 4; the columns 62 to 66 with bit 7 set, so that a
// row holds more than one of the pass's blocks of 64 cells), n1, n2 (each 1 to 3), nbac and the
// no-data value (and, in bit 3 of byte 5, whether the no-data entry is left out), byte 6 the buffer
// size, bytes 7-8 how the rest splits into the three bodies, byte 9 the header that differs, then
// n1 x n2 table values (one byte each), then the bodies.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_batch.h"
#include "fuzz_support.h"
#include "mapping/cell_pass.h"
#include "mapping/entry_slots.h"
#include "model/cn_table.h"
#include "textio/byte_source.h"
#include "textio/number_text.h"

namespace vornel::fuzz {
namespace {

constexpr size_t kFixedBytes = 10;
constexpr float kNoDataChoices[] = {-9999.0f, 0.0f, 1.0f, -1.0f, 255.0f, 3.5f, NAN, 1e30f};
constexpr int kHeaderEntries = 6;  // ncols, nrows, xllcorner, yllcorner, cellsize, NODATA_value
constexpr float kSteps[] = {0.0005f, 0.001f, 0.002f, 1.0f};
constexpr float kOnTheTolerance = 0.001f;

// The entry of one grid's header that differs from the others, and by how much.
struct HeaderChange {
  int grid = 0;
  int entry = kHeaderEntries;  // none
  float step = 0.0f;
  bool withoutNoData = false;
};

struct PassInput {
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t nbac = 0;
  float noData = 0.0f;
  size_t bufferSize = 1;
  HeaderChange change;
  CnTable table;
  std::string bodies[3];
};

bool parseInput(const uint8_t* data, size_t size, PassInput& input) {
  if (size < kFixedBytes) return false;
  input.rows = data[0] % 5;
  input.columns = data[1] % 5 + ((data[1] & 0x80) != 0 ? 62 : 0);
  input.table.n1 = 1 + data[2] % 3;
  input.table.n2 = 1 + data[3] % 3;
  input.nbac = static_cast<int8_t>(data[4]);
  input.noData = kNoDataChoices[data[5] % std::size(kNoDataChoices)];
  input.bufferSize = bufferSizeFor(data[6]);
  input.change = {data[9] % 3, data[9] / 3 % (kHeaderEntries + 2), kSteps[data[9] / 24 % 4],
                  (data[5] & 8) != 0};
  const auto entries = static_cast<size_t>(input.table.n1) * static_cast<size_t>(input.table.n2);
  if (size < kFixedBytes + entries) return false;
  for (size_t i = 0; i < entries; ++i) input.table.values.push_back(data[kFixedBytes + i]);
  std::string_view rest(reinterpret_cast<const char*>(data + kFixedBytes + entries),
                        size - kFixedBytes - entries);
  cutIntoBodies(rest, data[7], data[8], input.bodies);
  return true;
}

// The header entries of one grid, as numbers.
std::array<float, kHeaderEntries> headerEntries(const PassInput& input, int grid) {
  std::array<float, kHeaderEntries> entries = {static_cast<float>(input.columns),
                                               static_cast<float>(input.rows),
                                               0.0f,
                                               0.0f,
                                               1.0f,
                                               input.noData};
  const HeaderChange& change = input.change;
  if (grid == change.grid && change.entry < kHeaderEntries)
    entries[static_cast<size_t>(change.entry)] += change.entry < 2 ? 1.0f : change.step;
  return entries;
}

bool leavesNoDataOut(const PassInput& input, int grid) {
  return input.change.withoutNoData && grid == input.change.grid;
}

std::string numberText(float value) {
  char number[kNumberTextCapacity];
  return std::string(number, formatRounded(value, 6, number));
}

std::string gridText(const PassInput& input, int grid, const std::string& body) {
  const auto entries = headerEntries(input, grid);
  const std::string noDataLine = "NODATA_value " + numberText(entries[5]) + "\n";
  // A body that began with a keyword would be taken for the left-out entry.
  return "ncols " + std::to_string(static_cast<int>(entries[0])) + "\nnrows " +
         std::to_string(static_cast<int>(entries[1])) + "\nxllcorner " + numberText(entries[2]) +
         "\nyllcorner " + numberText(entries[3]) + "\ncellsize " + numberText(entries[4]) + "\n" +
         (leavesNoDataOut(input, grid) ? "0 " : noDataLine) + body;
}

// The no-data value that the CN grid declares and its null cells carry: the land-use grid's as
// the program reads it, or the default for a NaN or an infinity.
double landUseNoData(const PassInput& input) {
  if (leavesNoDataOut(input, 0)) return GridHeader::kDefaultNoData;
  const double noData = std::strtod(numberText(headerEntries(input, 0)[5]).c_str(), nullptr);
  return std::isfinite(noData) ? noData : GridHeader::kDefaultNoData;
}

// Whether the change must stop the run at the headers.
bool headersDiffer(const PassInput& input) {
  const HeaderChange& change = input.change;
  if (change.entry >= kHeaderEntries - 1) return false;  // none, or each grid's own no-data value
  if (change.entry < 2) return true;
  // A difference of exactly a thousandth of a cell lies inside.
  return change.step > kOnTheTolerance;
}

void checkHeaderVerdict(const PassInput& input, const std::string& console) {
  const bool refused = console.find("ERRORE 8 - ") != std::string::npos;
  require(refused == headersDiffer(input),
          "headers are refused exactly when they differ beyond a thousandth of a cell");
}

std::string field(double value) {
  char text[kNumberTextCapacity];
  return std::string(text, formatNumberField(value, text));
}

// The output body's lines, after the six header lines.
std::vector<std::string> bodyLines(const std::string& grid) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = grid.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(grid.substr(at, end - at));
  require(lines.size() >= 6, "the output grid has its header");
  lines.erase(lines.begin(), lines.begin() + 6);
  return lines;
}

// Splits a body line into its fields, each a run of spaces and the text after them.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t at = 0; at < line.size();) {
    const size_t text = line.find_first_not_of(' ', at);
    require(text != std::string::npos, "a field ends in a number");
    const size_t end = std::min(line.find(' ', text), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

void checkOutputGrid(const PassInput& input, const std::string& grid, int64_t nullCellCount) {
  const std::vector<std::string> lines = bodyLines(grid);
  require(lines.size() == static_cast<size_t>(input.rows), "one output line per row");
  std::vector<std::string> entryFields;
  for (float value : input.table.values) entryFields.push_back(field(value));
  const std::string noDataField = nullCellField(landUseNoData(input));
  int64_t noDataFields = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = fieldsOf(line);
    require(fields.size() == static_cast<size_t>(input.columns), "ncols fields per output line");
    for (const std::string& text : fields) {
      const bool isNoData = text == noDataField;
      noDataFields += isNoData;
      require(isNoData ||
                  std::find(entryFields.begin(), entryFields.end(), text) != entryFields.end(),
              "each field is a table entry or the no-data value");
    }
  }
  // A table entry equal to the no-data value would write the same field for a valid cell.
  if (std::find(entryFields.begin(), entryFields.end(), noDataField) == entryFields.end())
    require(noDataFields == nullCellCount, "as many no-data fields as null cells");
}

// The null cells that the run summary counts.
int64_t nullCellsOn(const std::string& console) {
  const std::string label = "celle nulle    : ";
  const size_t at = console.find(label);
  require(at != std::string::npos, "a complete run counts its null cells");
  return std::strtoll(console.c_str() + at + label.size(), nullptr, 10);
}

// vornel.ris: one line per basin 1..nbac, each mean within the table's range, or for a basin
// without a valid cell the number field of the no-data value.
void checkMeans(const PassInput& input, const std::string& results) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = results.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(results.substr(at, end - at));
  require(lines.size() == 2 + static_cast<size_t>(std::max(input.nbac, 0)),
          "one results line per basin after the heading");
  const auto [lowest, highest] =
      std::minmax_element(input.table.values.begin(), input.table.values.end());
  // A basin without a valid cell shows the no-data value in the number field, as any mean.
  const std::string emptyBasin = field(landUseNoData(input));
  for (size_t basin = 1; basin + 1 < lines.size(); ++basin) {
    const std::string& line = lines[basin + 1];
    const std::string number = std::string(" ").append(std::to_string(basin)).append(" ");
    require(line.compare(0, number.size(), number) == 0, "each line starts with its basin");
    const std::string mean = line.substr(number.size());
    if (mean == emptyBasin) continue;
    const double value = std::strtod(mean.c_str(), nullptr);
    require(value >= *lowest && value <= *highest, "a basin mean lies within the table's range");
  }
}

// The land-use grid's cell size as the program reads it, from which the areas come.
double landUseCellSize(const PassInput& input) {
  return std::strtod(numberText(headerEntries(input, 0)[4]).c_str(), nullptr);
}

// vornel.csv: one row per basin 1..nbac whose counts add up, whose area is its cells' and whose
// mean is empty for a basin without a valid cell, else within the table's range; its valid
// cells are all of the grid's when every valid basin is reported.
void checkReport(const PassInput& input, const std::string& report, int64_t nullCellCount) {
  const std::string header = "bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio";
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
    rows.push_back(report.substr(at, end - at));
  require(rows.size() == 1 + static_cast<size_t>(std::max(input.nbac, 0)) && rows[0] == header,
          "the header row, then one row per basin");
  const auto [lowest, highest] =
      std::minmax_element(input.table.values.begin(), input.table.values.end());
  const double cellSize = landUseCellSize(input);
  int64_t validCells = 0, basinCells = 0;
  for (size_t basin = 1; basin < rows.size(); ++basin) {
    std::vector<std::string> fields;
    std::stringstream row(rows[basin]);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (!rows[basin].empty() && rows[basin].back() == ',') fields.emplace_back();
    require(fields.size() == 7 && fields[0] == std::to_string(basin),
            "seven fields, the basin first");
    int64_t counts[4];
    for (size_t i = 0; i < 4; ++i) counts[i] = std::strtoll(fields[1 + i].c_str(), nullptr, 10);
    require(counts[0] == counts[1] + counts[2] + counts[3] && counts[1] >= 0 && counts[2] >= 0 &&
                counts[3] >= 0,
            "a basin's cells are its valid cells and its null cells by cause");
    require(std::strtod(fields[5].c_str(), nullptr) ==
                static_cast<double>(counts[0]) * cellSize * cellSize,
            "the area is the basin's cells times the land-use cell size, squared");
    if (counts[1] == 0) {
      require(fields[6].empty(), "no mean for a basin without a valid cell");
    } else {
      const double mean = std::strtod(fields[6].c_str(), nullptr);
      require(mean >= *lowest - 0.005 && mean <= *highest + 0.005,
              "a basin's mean lies within the table's range");
    }
    validCells += counts[1];
    basinCells += counts[0];
  }
  const int64_t allValid = int64_t{input.rows} * input.columns - nullCellCount;
  require(basinCells <= int64_t{input.rows} * input.columns && validCells <= allValid,
          "the report counts no cell twice");
  if (input.nbac >= kMaxBasins)
    require(validCells == allValid, "every valid cell is in a reported basin");
}

std::string controlText(const PassInput& input) {
  std::string text = "uso.asc\nperm.asc\nbacini.asc\n" + std::to_string(input.nbac) + "\ncn.asc\n" +
                     std::to_string(input.table.n1) + "\n" + std::to_string(input.table.n2) + "\n";
  for (float value : input.table.values) text += std::to_string(static_cast<int>(value)) + "\n";
  return text;
}

// A fresh folder each time: the run creates its files in the working directory.
void runPass(const PassInput& input) {
  const std::filesystem::path folder = scratchFolder() / "run";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const char* names[] = {"uso.asc", "perm.asc", "bacini.asc"};
  for (int i = 0; i < 3; ++i) writeBytes(folder / names[i], gridText(input, i, input.bodies[i]));
  writeBytes(folder / "vornel.dat", controlText(input));
  const std::filesystem::path console = folder / "console.txt";
  RunFiles files;
  require(files.console.create(console.string(), input.bufferSize), "the console file opens");
  files.keyboard = ByteSource::ofText("", input.bufferSize);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const RunEnd end = runBatch(files);
  std::filesystem::current_path(before);
  files.console.close();
  const std::string consoleText = readBytes(console);
  require(end.exitStatus == (end.failure.empty() ? 0 : 1), "status 1 comes with its failure");
  // The failure's line as the console stores it, with CR LF.
  const std::string failureLine =
      end.failure.empty() ? "" : end.failure.substr(0, end.failure.size() - 1) + "\r\n";
  require(consoleText.find(failureLine) != std::string::npos, "the failure is on the console");
  checkHeaderVerdict(input, consoleText);
  if (end.exitStatus != 0) return;
  checkOutputGrid(input, readBytes(folder / "cn.asc"), nullCellsOn(consoleText));
  checkMeans(input, readBytes(folder / "vornel.ris"));
  checkReport(input, readBytes(folder / "vornel.csv"), nullCellsOn(consoleText));
}

}  // namespace
}  // namespace vornel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vornel::fuzz::PassInput input;
  if (vornel::fuzz::parseInput(data, size, input)) vornel::fuzz::runPass(input);
  return 0;
}
