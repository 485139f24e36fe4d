#ifndef VORNEL_PLATFORM_SYSTEM_FILES_H
#define VORNEL_PLATFORM_SYSTEM_FILES_H

// The system's own calls, and nothing else, for the files and the console of a run: one side for
// POSIX systems and one for Windows, the build choosing which. Every stream is binary: the text
// streams above keep their line ends themselves.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vornel::platform {

/// An open file of the system: a descriptor on POSIX, a handle on Windows.
using SystemFile = std::intptr_t;
inline constexpr SystemFile kNoFile = -1;

/// The standard streams the program reads and writes.
struct StandardStreams {
  SystemFile input;
  SystemFile output;
  bool outputIsConsole;  ///< a terminal or a Windows console, where text must show at once
};

/// Standard input and output, each closed one replaced by the null device. On a Windows console
/// the output code page is 1252 until the process ends, so that the byte 0xE0 shows as "à".
StandardStreams openStandardStreams();

/// The path the system gives a file name's bytes as read from a file: the bytes themselves on
/// POSIX; on Windows their Unicode name when they are valid UTF-8, else their reading in the
/// ANSI code page, and one whose full path is too long for the plain Windows calls made full
/// under the "\\?\" prefix ("\\?\UNC\" for a "\\server\share" path).
std::filesystem::path systemPath(const std::string& name);

/// What a name stands for, as an output sees it (through its links).
enum class FileKind {
  kNone,       ///< no file stands there
  kRegular,    ///< a regular file
  kDirectory,  ///< a directory
  kOther,      ///< a device, a named pipe, a socket
  kUnusable,   ///< a name the system cannot look up: too long, say, or a loop of links
};
FileKind fileKind(const std::string& name);

/// True when name denotes a regular file: not a directory, a device or a pipe. Asked of the
/// system itself: the C runtime's stat behind std::filesystem takes no "\\?\" name on Windows.
inline bool isRegularFile(const std::string& name) { return fileKind(name) == FileKind::kRegular; }

/// Opens an existing file for reading; kNoFile when it cannot be opened or is a directory.
SystemFile openForReading(const std::string& name);
/// Creates a file for writing, or empties an existing one (a device, a pipe).
SystemFile createForWriting(const std::string& name);
/// Creates a new file for writing where no file of that name stands, with the mode (and on
/// POSIX the group) of the regular file `like` when there is one, as the file it will replace
/// would have kept; kNoFile when it cannot be created.
SystemFile createNewFile(const std::string& name, const std::string& like);
/// True when an existing file could be opened for writing, as emptying it would need.
bool canWrite(const std::string& name);
/// Puts the file `from` under the name `to`, in one step that replaces the file that stood
/// there (rename; MoveFileExW on Windows); false when it cannot. A large file replaced is
/// freed without the caller waiting for it.
bool replaceFile(const std::string& from, const std::string& to);
/// Removes a file's name; false when it cannot.
bool removeFile(const std::string& name);
/// The file a name leads to: the name itself, or where its symbolic links end.
std::string linkTarget(const std::string& name);

/// This process's number.
std::int64_t processId();
/// False when no process of that number runs; true while one does, or may (one the system does
/// not let this process look at).
bool processRuns(std::int64_t id);
/// The size of an open regular file; -1 for a pipe, a device or a file whose size the system
/// does not give.
std::int64_t regularFileSize(SystemFile file);
/// Reads at most size bytes: the count read, 0 at the end of the file, negative on failure.
std::ptrdiff_t readBytes(SystemFile file, char* data, std::size_t size);
/// Writes at most size bytes: the count written, 0 or negative on failure.
std::ptrdiff_t writeBytes(SystemFile file, const char* data, std::size_t size);
/// Closes a file opened here; false when the system reports a failure.
bool closeFile(SystemFile file);

/// True where "\\" ends a path component as "/" does, and so does a drive's "X:" at the start.
bool usesWindowsPaths();

/// True when the two names denote one file: the same existing file by any name (a link
/// included), or the same place for a file not yet there.
bool sameFile(const std::string& first, const std::string& second);

}  // namespace vornel::platform

#endif
