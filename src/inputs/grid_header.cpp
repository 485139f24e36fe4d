#include "inputs/grid_header.h"

#include <cmath>

#include "driver/run_files.h"

namespace vornel {
namespace {

// One header entry: its standard keyword, its field (a count or a number), and whether two
// grids may differ in it by a thousandth of a cell.
struct HeaderEntry {
  const char* keyword;
  int32_t GridHeader::*count;
  float GridHeader::*number;
  bool nearEnough;
};

constexpr HeaderEntry kEntries[] = {
    {"ncols", &GridHeader::ncols, nullptr, false},
    {"nrows", &GridHeader::nrows, nullptr, false},
    {"xllcorner", nullptr, &GridHeader::xllcorner, true},
    {"yllcorner", nullptr, &GridHeader::yllcorner, true},
    {"cellsize", nullptr, &GridHeader::cellsize, true},
    {"NODATA_value", nullptr, &GridHeader::NODATA_value, false},
};

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

[[noreturn]] void stopAtEntry(RunFiles& files, const TextReader& grid, const HeaderEntry& entry) {
  stopRun(files,
          "ERRORE 7 - intestazione non valida nel file " + grid.name() + " alla voce " +
              entry.keyword + "\n",
          MessageCopy::kConsoleAndLog);
}

// A count is a whole, non-negative integer token: 400.0 is refused.
bool readCount(TextReader& grid, int32_t& count) {
  int32_t value = 0;
  if (grid.readInt(value) != IntRead::kOk || !grid.atTokenEnd() || value < 0) return false;
  count = value;
  return true;
}

// "%s %d" or "%s %f". A keyword must begin with a letter, which catches a header one entry short
// (a cell value in the keyword's place) and the ".0" that a count like 400.0 leaves behind; a
// value must be a whole token, so that 25m is reported at its own entry.
bool readEntry(TextReader& grid, GridHeader& header, const HeaderEntry& entry) {
  if (!grid.readName(header.keyword) || !isAsciiLetter(header.keyword[0])) return false;
  grid.skipWhiteSpace();
  return entry.count ? readCount(grid, header.*entry.count)
                     : grid.readWholeFloat(header.*entry.number);
}

// "%s %d \n" or "%s %f \n".
void writeEntry(TextWriter& out, const GridHeader& header, const HeaderEntry& entry) {
  out.write(header.keyword);
  out.write(" ");
  if (entry.count)
    out.writeInteger(header.*entry.count);
  else
    out.writeFixed(header.*entry.number);
  out.write(" \n");
}

bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool entriesMatch(const GridHeader& landUse, const GridHeader& other, const HeaderEntry& entry) {
  if (entry.count) return landUse.*entry.count == other.*entry.count;
  const float a = landUse.*entry.number;
  const float b = other.*entry.number;
  if (!entry.nearEnough) return sameValue(a, b);
  const double tolerance = 0.001 * std::fabs(static_cast<double>(landUse.cellsize));
  return sameValue(a, b) || std::fabs(static_cast<double>(a) - b) <= tolerance;
}

// Grids exported for one study lie cell for cell over the same area; anything else would pair
// cells of different places without a word.
void requireSameArea(RunFiles& files, const GridHeader& landUse, const GridHeader& other,
                     const std::string& otherName) {
  for (const HeaderEntry& entry : kEntries) {
    if (!entriesMatch(landUse, other, entry))
      stopRun(files,
              "ERRORE 8 - le intestazioni dei file " + files.landUseIn.name() + " e " + otherName +
                  " non coincidono alla voce " + entry.keyword + "\n",
              MessageCopy::kConsoleAndLog);
  }
}

}  // namespace

void readGridHeader(RunFiles& files, TextReader& grid, GridHeader& header,
                    std::initializer_list<TextWriter*> receivers) {
  for (const HeaderEntry& entry : kEntries) {
    if (!readEntry(grid, header, entry)) stopAtEntry(files, grid, entry);
    for (TextWriter* receiver : receivers) writeEntry(*receiver, header, entry);
  }
}

void readGridHeaders(RunFiles& files, GridHeader& header) {
  GridHeader landUse;
  files.logOut.write("\nINTESTAZIONE FILE USO DEL SUOLO\n \n");
  readGridHeader(files, files.landUseIn, landUse, {&files.cnOut, &files.logOut});
  GridHeader permeability;
  files.logOut.write("\nINTESTAZIONE FILE PERMEABILITA\n \n");
  readGridHeader(files, files.permeabilityIn, permeability, {&files.logOut});
  files.logOut.write("\nINTESTAZIONE FILE BACINI \n \n");
  readGridHeader(files, files.basinIn, header, {&files.logOut});
  requireSameArea(files, landUse, permeability, files.permeabilityIn.name());
  requireSameArea(files, landUse, header, files.basinIn.name());
}

}  // namespace vornel
