#ifndef VORNEL_PLATFORM_TEMPORARY_FILES_H
#define VORNEL_PLATFORM_TEMPORARY_FILES_H

// The temporary files under which a run writes its outputs before it puts them in place: named
// so that they are known as this program's and whose, and removed by a later run once their
// process has ended (a run killed midway leaves them).

#include <cstddef>
#include <string>
#include <string_view>

namespace vornel::platform {

/// Where the last component of a name begins: after its last "/", or where windowsPaths also
/// after its last "\" or a drive's "X:" at the start.
std::size_t lastComponentStart(std::string_view name, bool windowsPaths);

/// The name under which an output is written before it takes the place of `place`: in the same
/// folder, `.vornel-<process>-<index>.tmp`, whatever the length of place's own last component.
std::string temporaryNameFor(const std::string& place, int index);

/// Removes from the folder of `place` the temporary files of runs whose process no longer runs.
void removeStaleTemporaries(const std::string& place);

}  // namespace vornel::platform

#endif
