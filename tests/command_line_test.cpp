// The command line: the options of a storm's runoff, --help, --version and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace vornel::test {
namespace {

// Each test hands a literal argument list, which starts at the first argument and not at the
// program's name, to readCommandLine through this helper, then checks the action and either the
// storm's options or the refusal text of the CommandLine that comes back.
CommandLine read(std::vector<const char*> arguments) { return readCommandLine(arguments); }

TEST(CommandLineTest, OptionsOfAStorm) {
  const CommandLine none = read({"C:\\dati\\bacino", "vornel.dat"});  // not options: ignored
  EXPECT_EQ(none.action, CommandLine::Action::kRun);
  EXPECT_FALSE(none.options.storm.has_value());

  const CommandLine plain = read({"--storm", "50.8"});
  // An ASSERT, as the lines below dereference the optional: with no storm in it that would be
  // undefined behaviour, so the test must end here.
  ASSERT_TRUE(plain.options.storm.has_value());
  EXPECT_EQ(plain.options.storm->depthMm, 50.8);
  EXPECT_EQ(plain.options.storm->condition, RunoffCondition::kII);
  EXPECT_EQ(plain.options.storm->ratio, AbstractionRatio::kTwoTenths);
  // The defaults II and 0.2 can also be given outright, so the values alone can't tell the two
  // cases apart; these flags do.
  EXPECT_FALSE(plain.options.conditionGiven || plain.options.ratioGiven);
  EXPECT_EQ(plain.options.runoffGrid, "");

  // --arc and --ia-ratio stand before --storm here, so their need for a storm can be judged only
  // once the whole list is read.
  const CommandLine full = read({"--arc", "III", "cartella", "--ia-ratio", "0.05", "--runoff-grid",
                                 "q.asc", "--storm", "1e2"});
  ASSERT_EQ(full.action, CommandLine::Action::kRun);
  ASSERT_TRUE(full.options.storm.has_value());
  EXPECT_EQ(full.options.storm->depthMm, 100.0);
  EXPECT_EQ(full.options.storm->condition, RunoffCondition::kIII);
  EXPECT_EQ(full.options.storm->ratio, AbstractionRatio::kFiveHundredths);
  EXPECT_TRUE(full.options.conditionGiven && full.options.ratioGiven);
  EXPECT_EQ(full.options.runoffGrid, "q.asc");

  EXPECT_EQ(read({"--storm", "5", "--arc", "I", "--ia-ratio", "0.20"}).options.storm->condition,
            RunoffCondition::kI);
  // The ratio may be spelled .2 as well as 0.20 above, while 0.1, a number too, is refused below.
  EXPECT_EQ(read({"--storm", "5", "--ia-ratio", ".2"}).options.storm->ratio,
            AbstractionRatio::kTwoTenths);
}

TEST(CommandLineTest, HelpAndVersionEndTheReading) {
  EXPECT_EQ(read({"--help"}).action, CommandLine::Action::kHelp);
  // Reading goes from left to right and stops at --version, so --bad is never reached; in the next
  // check --bad comes first and wins over --help.
  EXPECT_EQ(read({"--storm", "50", "--version", "--bad"}).action, CommandLine::Action::kVersion);
  EXPECT_EQ(read({"--bad", "--help"}).action, CommandLine::Action::kRefuse);
  EXPECT_EQ(std::string(kVersionText), "vornel " VORNEL_VERSION "\n");
}

TEST(CommandLineTest, EachBadArgumentIsRefusedWithItsMessage) {
  const std::string invalid = "ERRORE 11 - argomento non valido: ";
  const std::string badValue = "ERRORE 11 - valore mancante o non valido per l'opzione ";
  // In the last two rows, two options lack their storm and the message names the one given first:
  // --runoff-grid before --ia-ratio, then --ia-ratio before --arc.
  const struct {
    std::vector<const char*> arguments;
    std::string refusal;
  } cases[] = {
      {{"--storms", "50"}, invalid + "--storms"},
      {{"--storm=50"}, invalid + "--storm=50"},
      {{"--"}, invalid + "--"},
      {{"--storm"}, badValue + "--storm"},
      {{"--storm", "0"}, badValue + "--storm"},
      {{"--storm", "-5"}, badValue + "--storm"},
      {{"--storm", "inf"}, badValue + "--storm"},
      {{"--storm", "nan"}, badValue + "--storm"},
      {{"--storm", "50,8"}, badValue + "--storm"},
      {{"--storm", "50mm"}, badValue + "--storm"},
      {{"--storm", "--arc", "I"}, badValue + "--storm"},
      {{"--storm", "50", "--arc", "IV"}, badValue + "--arc"},
      {{"--storm", "50", "--arc", "ii"}, badValue + "--arc"},
      {{"--storm", "50", "--ia-ratio", "0.1"}, badValue + "--ia-ratio"},
      {{"--storm", "50", "--ia-ratio"}, badValue + "--ia-ratio"},
      {{"--storm", "50", "--runoff-grid", ""}, badValue + "--runoff-grid"},
      {{"--storm", "50", "--runoff-grid"}, badValue + "--runoff-grid"},
      {{"--arc", "II"}, badValue + "--arc"},  // needs --storm
      {{"--runoff-grid", "q.asc", "--ia-ratio", "0.05"}, badValue + "--runoff-grid"},
      {{"--ia-ratio", "0.05", "--arc", "I"}, badValue + "--ia-ratio"},
  };
  // The expected refusal is streamed into the first check to tell which row failed; EXPECT lets
  // the remaining rows run.
  for (const auto& c : cases) {
    const CommandLine line = read(c.arguments);
    EXPECT_EQ(line.action, CommandLine::Action::kRefuse) << c.refusal;
    EXPECT_EQ(line.refusal, c.refusal + "\n");
  }
}

}  // namespace
}  // namespace vornel::test
