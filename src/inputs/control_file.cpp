#include "inputs/control_file.h"

#include "textio/byte_source.h"
#include "textio/text_writer.h"
#include "textio/token_parser.h"

namespace vornel {
namespace {

using Stop = std::optional<ControlFileStop>;
using Cause = ControlFileStop::Cause;

Stop invalidItem(std::string item) { return ControlFileStop{Cause::kInvalidItem, std::move(item)}; }

// The reader's streams, and the caller's hook for each grid's name.
struct Reading {
  ByteSource& in;
  TextWriter& console;
  TextWriter& logOut;
  const OnGridNamed& onGridNamed;

  void echo(std::string_view text) {
    console.write(text);
    logOut.write(text);
  }
};

// "%s", then the echo "%s \n" (or "%s \n\n") on the console and in the run log, then the caller
// sees the name.
Stop readGridName(Reading& reading, const char* item, const char* lineEnd, NamedGrid grid,
                  std::string& name) {
  std::string_view read;
  if (parseNextToken(reading.in, parseName, read) != ParseCode::kOk) return invalidItem(item);
  name = read;
  reading.echo(name);
  reading.echo(lineEnd);
  if (!reading.onGridNamed(grid, name)) return ControlFileStop{Cause::kRefused, item};
  return {};
}

// "%d", whole: 10.5 and 24, are not integers.
Stop readWholeInteger(ByteSource& in, const char* item, int32_t& value) {
  if (parseNextToken(in, parseWholeInt, value) != ParseCode::kOk) return invalidItem(item);
  return {};
}

// A class count, logged as "label%d \n" plus lineEnd. A table of no class would make every
// cell null: a count below 1 is no count.
Stop readClassCount(Reading& reading, const char* item, const char* label, const char* lineEnd,
                    int32_t& count) {
  if (Stop stop = readWholeInteger(reading.in, item, count)) return stop;
  if (count < 1) return invalidItem(item);
  reading.logOut.write(label);
  reading.logOut.writeInteger(count);
  reading.logOut.write(lineEnd);
  return {};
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
Stop readCnTable(ByteSource& in, TextWriter& logOut, CnTable& table) {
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
  return {};
}

}  // namespace

std::optional<ControlFileStop> readControlFile(ByteSource& in, TextWriter& console,
                                               TextWriter& logOut, const OnGridNamed& onGridNamed,
                                               ControlFile& control) {
  Reading reading{in, console, logOut, onGridNamed};
  reading.echo("file dati: \n");
  if (Stop stop = readGridName(reading, "pf", " \n", NamedGrid::kLandUse, control.pf)) return stop;
  if (Stop stop = readGridName(reading, "pf1", " \n", NamedGrid::kPermeability, control.pf1))
    return stop;
  if (Stop stop = readGridName(reading, "pf4", " \n", NamedGrid::kBasin, control.pf4)) return stop;
  if (Stop stop = readWholeInteger(in, "nbac", control.nbac)) return stop;
  reading.echo("\nfile risultati: \n");
  if (Stop stop = readGridName(reading, "pf2", " \n\n", NamedGrid::kCn, control.pf2)) return stop;
  CnTable& table = control.MM;
  if (Stop stop = readClassCount(reading, "n1", "classi di uso suolo: ", " \n", table.n1))
    return stop;
  if (Stop stop = readClassCount(reading, "n2", "classi di permeabilit\xE0: ", " \n \n", table.n2))
    return stop;
  logOut.write("MATRICE DEI PESI \n \n");
  return readCnTable(in, logOut, table);
}

}  // namespace vornel
