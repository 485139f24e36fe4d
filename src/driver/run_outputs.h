#ifndef VORNEL_DRIVER_RUN_OUTPUTS_H
#define VORNEL_DRIVER_RUN_OUTPUTS_H

#include <array>
#include <cstddef>
#include <string>

#include "textio/text_writer.h"

namespace vornel {

/// The outputs of a run, in the order in which they are put in place at its end: the run log
/// last, so that it tells of the others. Each grid comes after the copy of its projection file.
enum class Output { kProjection, kCnGrid, kRunoffProjection, kRunoffGrid, kResults, kReport, kLog };
inline constexpr size_t kOutputCount = static_cast<size_t>(Output::kLog) + 1;

/// One output of the run. A regular file, or a name where no file stands yet, is written under
/// a temporary name in the folder of the file it becomes, and put in place only at the end of
/// the run: an earlier run's file stays whole until then, and stays as it was when the run
/// fails. Any other name (a device, a named pipe) is written directly, as no rename can take
/// its place.
struct OutputFile {
  std::string name;       ///< as the run was given it: messages name it
  std::string place;      ///< the file it becomes: the name, or where its symbolic links end
  std::string temporary;  ///< what it is written under; empty when written directly, or once
                          ///< put in place or removed
};

/// The outputs of a run, by Output.
struct RunOutputs {
  std::array<OutputFile, kOutputCount> files;

  OutputFile& operator[](Output output) { return files[static_cast<size_t>(output)]; }
};

/// Opens an output for writing into `writer`, named `name` in its messages. False when the name
/// cannot take the output: a directory, a folder that takes no new file, or an existing file
/// that cannot be replaced (or, written directly, opened).
bool openOutput(RunOutputs& outputs, Output output, const std::string& name, TextWriter& writer,
                size_t bufferSize = TextWriter::kBufferSize);

/// True when the output is written under a temporary name, to be put in place.
inline bool hasTemporary(const RunOutputs& outputs, Output output) {
  return !outputs.files[static_cast<size_t>(output)].temporary.empty();
}

/// Puts an output, written and closed, in place over the file that stood there; false when it
/// cannot be (its temporary file is then removed). True for an output written directly, or
/// none.
bool placeOutput(RunOutputs& outputs, Output output);

/// Removes an output's temporary file: the file it would have replaced stays as it was.
void discardOutput(RunOutputs& outputs, Output output);

}  // namespace vornel

#endif
