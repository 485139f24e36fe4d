#include "driver/run_outputs.h"

#include <utility>

#include "platform/system_files.h"
#include "platform/temporary_files.h"

namespace vornel {
namespace {

// The temporary file of an output, a new file in its place's folder; kNoFile when the folder
// takes none. A file of that name can only be left by an earlier process of the same number.
platform::SystemFile createTemporary(OutputFile& file, Output output) {
  file.temporary = platform::temporaryNameFor(file.place, static_cast<int>(output));
  platform::SystemFile created = platform::createNewFile(file.temporary, file.place);
  if (created == platform::kNoFile && platform::removeFile(file.temporary))
    created = platform::createNewFile(file.temporary, file.place);
  if (created == platform::kNoFile) file.temporary.clear();
  return created;
}

}  // namespace

bool openOutput(RunOutputs& outputs, Output output, const std::string& name, TextWriter& writer,
                size_t bufferSize) {
  OutputFile& file = outputs[output];
  file = {name, platform::linkTarget(name), {}};
  if (name.find('\0') != std::string::npos) return false;  // the system would use another name
  const platform::FileKind kind = platform::fileKind(file.place);
  // A name the system cannot look up (too long, say) could not be renamed to either.
  if (kind == platform::FileKind::kDirectory || kind == platform::FileKind::kUnusable) return false;
  if (kind == platform::FileKind::kOther)
    return writer.create(name, bufferSize);  // written through
  platform::removeStaleTemporaries(file.place);
  if (kind == platform::FileKind::kRegular && !platform::canWrite(file.place)) return false;
  const platform::SystemFile temporary = createTemporary(file, output);
  if (temporary == platform::kNoFile) return false;
  writer.own(temporary, name, bufferSize);
  return true;
}

bool placeOutput(RunOutputs& outputs, Output output) {
  OutputFile& file = outputs[output];
  if (file.temporary.empty()) return true;
  const bool placed = platform::replaceFile(file.temporary, file.place);
  if (!placed) {
    discardOutput(outputs, output);
    return false;
  }
  file.temporary.clear();
  return true;
}

void discardOutput(RunOutputs& outputs, Output output) {
  OutputFile& file = outputs[output];
  if (file.temporary.empty()) return;
  platform::removeFile(file.temporary);
  file.temporary.clear();
}

}  // namespace vornel
