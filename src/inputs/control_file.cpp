#include "inputs/control_file.h"

#include "driver/run_files.h"

namespace vornel {
namespace {

[[noreturn]] void stopAtItem(RunFiles& files, const std::string& item) {
  stopRun(files, "ERRORE 5 - valore mancante o non valido per " + item + " nel file vornel.dat\n",
          MessageCopy::kConsoleAndLog);
}

void writeToConsoleAndLog(RunFiles& files, std::string_view text) {
  files.console.write(text);
  files.logOut.write(text);
}

// "%s", then the echo "%s \n" (or "%s \n\n") on the console and in the run log.
std::string readEchoedName(RunFiles& files, const char* item, const char* lineEnd) {
  std::string name;
  if (!files.controlIn.readName(name)) stopAtItem(files, item);
  writeToConsoleAndLog(files, name);
  writeToConsoleAndLog(files, lineEnd);
  return name;
}

// "%d", whole: 10.5 and 24, are not integers.
int32_t readWholeInteger(RunFiles& files, const char* item) {
  int32_t value = 0;
  if (files.controlIn.readInt(value) != IntRead::kOk || !files.controlIn.atTokenEnd())
    stopAtItem(files, item);
  return value;
}

// A table value ends at white space, at its comma or at the end of the data: 8x is no number.
bool readTableValue(TextReader& in, float& value) {
  return in.readFloat(value) && (in.atTokenEnd() || in.peek() == ',');
}

// "%f ," for each entry, each logged as a number field right after it is read. The table grows
// with the values read, so a file claiming huge class counts costs no memory up front.
void readCnTable(RunFiles& files, CnTable& table) {
  for (int32_t i = 1; i <= table.n1; ++i) {
    for (int32_t j = 1; j <= table.n2; ++j) {
      float value = 0.0f;
      if (!readTableValue(files.controlIn, value))
        stopAtItem(files, "MM(" + std::to_string(i) + "," + std::to_string(j) + ")");
      files.controlIn.skipWhiteSpace();
      files.controlIn.takeLiteral(',');
      table.values.push_back(value);
      files.logOut.writeNumberField(value);
    }
    files.logOut.write("\n");
  }
}

}  // namespace

void readControlFile(RunFiles& files, ControlFile& control) {
  writeToConsoleAndLog(files, "file dati: \n");
  control.pf = readEchoedName(files, "pf", " \n");
  openOrExit(files, OpenTarget::kLandUseIn, control.pf);
  control.pf1 = readEchoedName(files, "pf1", " \n");
  openOrExit(files, OpenTarget::kPermeabilityIn, control.pf1);
  control.pf4 = readEchoedName(files, "pf4", " \n");
  openOrExit(files, OpenTarget::kBasinIn, control.pf4);
  control.nbac = readWholeInteger(files, "nbac");
  writeToConsoleAndLog(files, "\nfile risultati: \n");
  control.pf2 = readEchoedName(files, "pf2", " \n\n");
  openOrExit(files, OpenTarget::kCnOut, control.pf2);

  control.MM.n1 = readWholeInteger(files, "n1");
  files.logOut.write("classi di uso suolo: ");
  files.logOut.writeInteger(control.MM.n1);
  files.logOut.write(" \n");
  control.MM.n2 = readWholeInteger(files, "n2");
  files.logOut.write("classi di permeabilit\xE0: ");
  files.logOut.writeInteger(control.MM.n2);
  files.logOut.write(" \n \n");
  files.logOut.write("MATRICE DEI PESI \n \n");
  readCnTable(files, control.MM);
}

}  // namespace vornel
