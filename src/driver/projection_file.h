#ifndef VORNEL_DRIVER_PROJECTION_FILE_H
#define VORNEL_DRIVER_PROJECTION_FILE_H

#include <functional>
#include <string>
#include <string_view>

#include "driver/run_outputs.h"

namespace vornel {

struct RunOutputs;

/// How a system spells paths: on POSIX only "/" ends a component; on Windows "\" does too, and
/// so does a drive's "X:" at the start.
enum class PathStyle { kPosix, kWindows };

/// The name with the extension of its last component replaced: what follows that component's
/// last dot. A component without a dot, or whose only dot leads, gets the extension added.
std::string withExtension(std::string_view name, std::string_view extension, PathStyle style);

/// True when name denotes a projection file of the grid: its name with `.prj` or `.PRJ`.
bool isProjectionNameOf(const std::string& gridName, const std::string& name);

/// An output grid and the output of its projection file's copy.
struct GridOutputs {
  Output grid;
  Output projection;
};

/// Copies the land-use grid's projection file, byte for byte, beside the output grid, right
/// after the output grid is created among the outputs, so that a GIS places the output grid as
/// its inputs; it is put in place with the other outputs. Does nothing when the land-use grid
/// has none, when the output grid is written directly (a device, a pipe), or when the copy's
/// name is the source's, the output grid's, or `taken`. Returns the name of a copy that could
/// not be written in full, for the report at the end of the run; empty otherwise.
std::string copyProjectionFile(const std::string& landUseName, const std::string& gridName,
                               RunOutputs& outputs,
                               const std::function<bool(const std::string&)>& taken,
                               GridOutputs grid = {Output::kCnGrid, Output::kProjection});

}  // namespace vornel

#endif
