#include "inputs/control_file.h"

#include <string_view>
#include <utility>

#include "textio/byte_source.h"
#include "textio/text_writer.h"
#include "textio/token_parser.h"

namespace vornel {
namespace {

ItemRead invalidItem(std::string item) { return {std::move(item)}; }
const ItemRead kItemRead;

void echo(ControlFileReading& reading, std::string_view text) {
  reading.console.write(text);
  reading.logOut.write(text);
}

// A grid's item, and the echo's text around its name.
struct GridItem {
  const char* item;
  const char* before;
  const char* after;
};

// The input grids' items, by Grid.
constexpr GridItem kInputGridItems[] = {
    {"pf", "file dati: \n", " \n"}, {"pf1", "", " \n"}, {"pf4", "", " \n"}};
constexpr GridItem kCnGridItem = {"pf2", "\nfile risultati: \n", " \n\n"};

// "%s", then the echo "%s \n" (or "%s \n\n") on the console and in the run log.
ItemRead readGridName(ControlFileReading& reading, const GridItem& grid, std::string& name) {
  echo(reading, grid.before);
  std::string_view read;
  if (parseNextToken(reading.in, parseName, read) != ParseCode::kOk) return invalidItem(grid.item);
  name = read;
  echo(reading, name);
  echo(reading, grid.after);
  return kItemRead;
}

// "%d" as a token of its own: 10.5 and 24, are not integers.
ItemRead readIntegerToken(ByteSource& in, const char* item, int32_t& value) {
  if (parseNextToken(in, parseIntToken, value) != ParseCode::kOk) return invalidItem(item);
  return kItemRead;
}

// A class count, logged as "label%d \n" plus lineEnd. A table of no class would make every
// cell null: a count below 1 is no count.
ItemRead readClassCount(ControlFileReading& reading, const char* item, const char* label,
                        const char* lineEnd, int32_t& count) {
  if (ItemRead read = readIntegerToken(reading.in, item, count); read.stopped()) return read;
  if (count < 1) return invalidItem(item);
  reading.logOut.write(label);
  reading.logOut.writeInteger(count);
  reading.logOut.write(lineEnd);
  return kItemRead;
}

// "%f", ending at white space, at its comma or at the end of the data: 8x is no number.
ParseResult parseTableValue(const char* first, const char* last, float& value) {
  float number;
  const ParseResult read = parseFloat(first, last, number);
  if (read.code != ParseCode::kOk) return read;
  if (!endsToken(read.ptr, last) && *read.ptr != ',') return {read.ptr, ParseCode::kNone};
  value = number;
  return read;
}

// The blank and the literal of "%f ,": the comma is taken when it is the next token's start.
void skipComma(ByteSource& in) {
  const char* next = in.skipToToken();
  if (*next == ',') in.takeTo(next + 1);
}

// "%f ," for each entry, each logged as a number field right after it is read. The table grows
// with the values read, so a file claiming huge class counts costs no memory up front.
ItemRead readTableValues(ByteSource& in, TextWriter& logOut, CnTable& table) {
  for (int32_t i = 1; i <= table.n1; ++i) {
    for (int32_t j = 1; j <= table.n2; ++j) {
      float value = 0.0f;
      if (parseNextToken(in, parseTableValue, value) != ParseCode::kOk)
        return invalidItem("MM(" + std::to_string(i) + "," + std::to_string(j) + ")");
      skipComma(in);
      table.values.push_back(value);
      logOut.writeNumberField(value);
    }
    logOut.write("\n");
  }
  return kItemRead;
}

}  // namespace

ItemRead readInputGridName(ControlFileReading& reading, Grid grid, std::string& name) {
  return readGridName(reading, kInputGridItems[indexOf(grid)], name);
}

ItemRead readBasinCount(ControlFileReading& reading, int32_t& nbac) {
  return readIntegerToken(reading.in, "nbac", nbac);
}

ItemRead readCnGridName(ControlFileReading& reading, std::string& name) {
  return readGridName(reading, kCnGridItem, name);
}

ItemRead readCnTable(ControlFileReading& reading, CnTable& table) {
  if (ItemRead read = readClassCount(reading, "n1", "classi di uso suolo: ", " \n", table.n1);
      read.stopped())
    return read;
  if (ItemRead read =
          readClassCount(reading, "n2", "classi di permeabilit\xE0: ", " \n \n", table.n2);
      read.stopped())
    return read;
  reading.logOut.write("MATRICE DEI PESI \n \n");
  return readTableValues(reading.in, reading.logOut, table);
}

}  // namespace vornel
