#include "driver/storm_run.h"

#include <charconv>
#include <cstddef>

#include "driver/projection_file.h"
#include "platform/system_files.h"

namespace vornel {
namespace {

// The shortest text that reads back as the value: 50.8, 0.05.
std::string shortestText(double value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// True when creating the runoff grid would replace a file that the run reads or writes.
bool clashesWithRun(const RunFiles& files, const ControlFile& control, const std::string& name) {
  return isFileOfRun(files, name) || name == control.pf2 || platform::sameFile(name, control.pf2) ||
         isProjectionNameOf(control.pf2, name) ||
         (platform::isRegularFile(name) && isProjectionNameOf(control.pf, name));
}

}  // namespace

ItemRead checkRunoffTable(const CnTable& table) {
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

RunStep createRunoffGrid(RunFiles& files, const ControlFile& control, const std::string& name,
                         const std::function<bool(const std::string&)>& taken) {
  files.logOut.write("file grid del deflusso: \n" + name + " \n\n");
  if (clashesWithRun(files, control, name))
    return {true, stopRun(files, StopMessage::kRunoffGridInUse, {name})};
  if (RunStep step = openOrStop(files, RunFile::kRunoffGrid, name); step.stopped) return step;
  // Beside the CN grid's copy, it would be the same file, or the CN grid itself.
  const std::string& cnCopy = files.outputs[Output::kProjection].name;
  const auto copyTaken = [&](const std::string& copyName) {
    return taken(copyName) || isProjectionNameOf(control.pf2, copyName) ||
           platform::sameFile(copyName, control.pf2) || copyName == control.pf2 ||
           (!cnCopy.empty() && (copyName == cnCopy || platform::sameFile(copyName, cnCopy)));
  };
  std::string incomplete = copyProjectionFile(control.pf, name, files.outputs, copyTaken,
                                              {Output::kRunoffGrid, Output::kRunoffProjection});
  if (!incomplete.empty()) files.incompleteProjections.push_back(std::move(incomplete));
  return {};
}

}  // namespace vornel
