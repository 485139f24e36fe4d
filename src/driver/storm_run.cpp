/*
 * Covers the storm's part in reading the control file: checking that the CN table suits a runoff
 * computation, and logging the options given.
 */
#include "driver/storm_run.h"

#include <charconv>
#include <cstddef>
#include <string>

namespace vornel {
namespace {

// The shortest text that reads back as the value: 50.8, 0.05.
std::string shortestText(double value) {
  // The shortest form of a double takes at most 24 characters, so it fits. No terminating zero is
  // written, hence the string built from two pointers.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

}  // namespace

ItemRead checkRunoffTable(const CnTable& table) {
  // Indices start at 1, as in the item's name; the negated range test also refuses NaN.
  for (int32_t i = 1; i <= table.n1; ++i)
    for (int32_t j = 1; j <= table.n2; ++j)
      if (const float cn = table.values[table.indexOf(i, j)]; !(cn >= 0.0f && cn <= 100.0f))
        return {"MM(" + std::to_string(i) + "," + std::to_string(j) + ")"};
  return {};
}

void logOptions(TextWriter& logOut, const RunOptions& options) {
  if (!options.storm) return;
  const Storm& storm = *options.storm;
  logOut.write("\naltezza di pioggia P: " + shortestText(storm.depthMm) + " mm \n");
  constexpr const char* kConditionNames[] = {"I", "II", "III"};
  if (options.conditionGiven)
    logOut.write(std::string("condizione di umidita' antecedente: ") +
                 kConditionNames[static_cast<size_t>(storm.condition)] + " \n");
  if (options.ratioGiven)
    logOut.write("rapporto Ia/S: " + shortestText(lambdaOf(storm.ratio)) + " \n");
}

}  // namespace vornel
