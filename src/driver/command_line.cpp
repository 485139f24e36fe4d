/*
 * Turns the program's arguments into a CommandLine in one left-to-right pass, then checks that the
 * options given can stand together. readCommandLine tests each option's name with isOption, and
 * readValue converts the argument after it into either the run options or a local Storm. That
 * Storm reaches the result only when --storm was given, so options that depend on it may come
 * before it. The first problem met ends the pass with a refusal that carries its message.
 */
#include "driver/command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "driver/stop_messages.h"

namespace vornel {

const char* const kHelpText =
    "uso: vornel [--storm MM [--arc I|II|III] [--ia-ratio 0.2|0.05] [--runoff-grid NOME]]\n"
    "     vornel --help\n"
    "     vornel --version\n"
    "\n"
    "Senza opzioni il programma legge vornel.dat nella cartella di lavoro, scrive il\n"
    "file grid del CN, vornel.ris, vornel.csv e vornel.log.\n"
    "\n"
    "opzioni:\n"
    "  --storm MM           altezza di pioggia di progetto P in mm, maggiore di 0:\n"
    "                       vornel.csv riporta anche il deflusso di ogni bacino (SCS-CN)\n"
    "  --arc I|II|III       condizione di umidita' antecedente, II se omessa (quella\n"
    "                       della tabella); I e III convertono il CN di ogni cella\n"
    "                       (Chow et al., 1988)\n"
    "  --ia-ratio 0.2|0.05  rapporto tra perdita iniziale e ritenzione (Ia = r S), 0.2\n"
    "                       se omesso; con 0.05 il CN di ogni cella e' convertito\n"
    "                       (Hawkins et al., 2002)\n"
    "  --runoff-grid NOME   scrive anche il file grid NOME (in formato ASC) del\n"
    "                       deflusso di ogni cella in mm\n"
    "  --help               mostra questo testo\n"
    "  --version            mostra la versione del programma\n"
    "\n"
    "--arc, --ia-ratio e --runoff-grid richiedono --storm.\n";

const char* const kVersionText = "vornel " VORNEL_VERSION "\n";

namespace {

CommandLine refusal(std::string message) {
  return {CommandLine::Action::kRefuse, {}, std::move(message)};
}

CommandLine invalidArgument(std::string_view argument) {
  return refusal(messageOf(StopMessage::kInvalidArgument, {argument}));
}

CommandLine invalidValue(std::string_view option) {
  return refusal(messageOf(StopMessage::kInvalidOptionValue, {option}));
}

// A finite decimal number above 0, the whole text.
bool readDepth(std::string_view text, double& depth) {
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), depth);
  // from_chars reads "inf" and "nan" as numbers, hence the isfinite test. With "25mm" or "25,4" it
  // stops early, so the pointer falls short of the end.
  return read.ec == std::errc() && read.ptr == text.data() + text.size() && std::isfinite(depth) &&
         depth > 0.0;
}

bool readCondition(std::string_view text, RunoffCondition& condition) {
  if (text == "I")
    condition = RunoffCondition::kI;
  else if (text == "II")
    condition = RunoffCondition::kII;
  else if (text == "III")
    condition = RunoffCondition::kIII;
  else
    return false;
  return true;
}

// 0.2 or 0.05, however written (0.20, .05).
bool readRatio(std::string_view text, AbstractionRatio& ratio) {
  double value = 0.0;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return false;
  // from_chars yields the double nearest to the text, as the literal does, so exact equality holds
  // for 0.20 or 2e-1 too.
  if (value == 0.2)
    ratio = AbstractionRatio::kTwoTenths;
  else if (value == 0.05)
    ratio = AbstractionRatio::kFiveHundredths;
  else
    return false;
  return true;
}

// The option's value into the options; false when it is not one of the option's values.
bool readValue(std::string_view option, std::string_view value, RunOptions& options, Storm& storm) {
  if (option == "--storm") return readDepth(value, storm.depthMm);
  if (option == "--arc") {
    // Kept apart from the value, since an explicit II leaves the same condition as no --arc at
    // all.
    options.conditionGiven = true;
    return readCondition(value, storm.condition);
  }
  if (option == "--ia-ratio") {
    options.ratioGiven = true;
    return readRatio(value, storm.ratio);
  }
  // Reached by elimination: a name added to isOption without a branch above would have its value
  // stored as the grid's name.
  options.runoffGrid = value;  // --runoff-grid
  return !value.empty();
}

bool isOption(std::string_view argument) {
  return argument == "--storm" || argument == "--arc" || argument == "--ia-ratio" ||
         argument == "--runoff-grid";
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  Storm storm;
  bool stormGiven = false;
  std::string_view needsStorm;  // the first option given that needs --storm
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!argument.starts_with("--")) continue;
    // Returns a fresh result, dropping the options read so far. An error in an earlier argument
    // has already refused the line, so "--foo --help" is a refusal.
    if (argument == "--help") return {CommandLine::Action::kHelp, {}, {}};
    if (argument == "--version") return {CommandLine::Action::kVersion, {}, {}};
    if (!isOption(argument)) return invalidArgument(argument);
    // A value that begins with "--" is the next option: the value is missing.
    if (i + 1 == arguments.size() || std::string_view(arguments[i + 1]).starts_with("--") ||
        !readValue(argument, arguments[i + 1], line.options, storm))
      return invalidValue(argument);
    if (argument == "--storm")
      stormGiven = true;
    else if (needsStorm.empty())
      needsStorm = argument;
    // Steps over the value just read. A repeated option overwrites the earlier value, so the last
    // one counts.
    ++i;
  }
  // Decided after the loop so that order does not matter: "--arc III --storm 50" runs, while
  // "--arc III" alone is refused with --arc in the message.
  if (stormGiven)
    line.options.storm = storm;
  else if (!needsStorm.empty())
    return invalidValue(needsStorm);
  return line;
}

}  // namespace vornel
