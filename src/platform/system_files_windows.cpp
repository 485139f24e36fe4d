#include "platform/system_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

HANDLE handleOf(SystemFile file) { return reinterpret_cast<HANDLE>(file); }
SystemFile fileOf(HANDLE handle) { return reinterpret_cast<SystemFile>(handle); }

// Reads and writes are asked for in pieces that a DWORD counts.
DWORD pieceSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

SystemFile openPath(const wchar_t* path, DWORD access, DWORD disposition) {
  return fileOf(
      ::CreateFileW(path, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A standard stream that the process was started without reads and writes the null device,
// as on POSIX systems.
SystemFile standardStream(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return fileOf(handle);
  return openPath(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

// The console's own output code page, given back when the process ends: at its exit, or at a
// Ctrl-C or a closed console window, whose default handling then ends it.
UINT consoleCodePageBefore = 0;

void restoreConsoleCodePage() { ::SetConsoleOutputCP(consoleCodePageBefore); }

BOOL WINAPI restoreOnInterrupt(DWORD) {
  restoreConsoleCodePage();
  return FALSE;
}

// The program's texts are ISO 8859-1 bytes, which code page 1252 shows as they are meant.
void showConsoleInLatin1() {
  constexpr UINT kWesternEuropean = 1252;
  consoleCodePageBefore = ::GetConsoleOutputCP();
  if (consoleCodePageBefore == kWesternEuropean || !::SetConsoleOutputCP(kWesternEuropean)) return;
  std::atexit(restoreConsoleCodePage);
  ::SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
}

// The wide text of bytes in a code page, or nothing when they are not valid in it.
bool decode(UINT codePage, DWORD flags, const std::string& bytes, std::wstring& text) {
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  text.resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), length) == length;
}

std::wstring fullPath(const fs::path& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(written < length ? written : 0);
  return full;
}

// A name or full path longer than this goes to the system under the "\\?\" prefix, which lifts
// the MAX_PATH limit: MAX_PATH - 12 is the strictest of the calls' limits (CreateDirectoryW's).
constexpr std::size_t kLongestPlainPath = MAX_PATH - 12;

// The prefix turns off the system's own handling of "/", "." and "..", so a long path takes it
// once made full; a UNC path "\\server\share\..." takes its own form, "\\?\UNC\server\share\...".
std::wstring withLongPathPrefix(const std::wstring& name) {
  if (name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) return name;
  const std::wstring full = fullPath(name);
  if (std::max(name.size(), full.size()) <= kLongestPlainPath) return name;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The same full path, as Windows compares names: letter case aside, `\` or `/`, "." and "..".
bool sameFullPath(const fs::path& first, const fs::path& second) {
  const std::wstring a = fullPath(first), b = fullPath(second);
  return !a.empty() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

StandardStreams openStandardStreams() {
  StandardStreams streams{standardStream(STD_INPUT_HANDLE), standardStream(STD_OUTPUT_HANDLE),
                          false};
  // GetConsoleMode succeeds on a console only; _isatty would also take the NUL device for one.
  DWORD mode = 0;
  streams.outputIsConsole = ::GetConsoleMode(handleOf(streams.output), &mode) != 0;
  if (streams.outputIsConsole) showConsoleInLatin1();
  return streams;
}

fs::path systemPath(const std::string& name) {
  std::wstring text;
  if (decode(CP_UTF8, MB_ERR_INVALID_CHARS, name, text) || decode(CP_ACP, 0, name, text))
    return withLongPathPrefix(text);
  return {};
}

// A name that no file could take: longer than the longest path, or with a component longer
// than the 255 characters of a file name. The system may report it as a file not found.
bool isTooLong(const std::wstring& path) {
  constexpr size_t kLongestPath = 32767, kLongestComponent = 255;
  if (path.size() >= kLongestPath) return true;
  size_t start = 0;
  for (size_t end; (end = path.find_first_of(L"\\/", start)) != std::wstring::npos; start = end + 1)
    if (end - start > kLongestComponent) return true;
  return path.size() - start > kLongestComponent;
}

FileKind fileKind(const std::string& name) {
  const std::wstring path = systemPath(name).wstring();
  if (isTooLong(path)) return FileKind::kUnusable;
  // No access asked for: any file opens so, a directory with backup semantics.
  const HANDLE file = ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKind::kNone
                                                                          : FileKind::kUnusable;
  }
  FileKind kind = FileKind::kOther;
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information))
    kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::kDirectory
                                                                   : FileKind::kRegular;
  ::CloseHandle(file);
  return kind;
}

SystemFile openForReading(const std::string& name) {
  // Without backup semantics CreateFileW opens no directory.
  return openPath(systemPath(name).c_str(), GENERIC_READ, OPEN_EXISTING);
}

SystemFile createForWriting(const std::string& name) {
  return openPath(systemPath(name).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
}

// Windows files have no mode to keep: a read-only one could not have been replaced.
SystemFile createNewFile(const std::string& name, const std::string&) {
  return openPath(systemPath(name).c_str(), GENERIC_WRITE, CREATE_NEW);
}

bool canWrite(const std::string& name) {
  const SystemFile file = openPath(systemPath(name).c_str(), GENERIC_WRITE, OPEN_EXISTING);
  if (file == kNoFile) return false;
  closeFile(file);
  return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& name) { return ::DeleteFileW(systemPath(name).c_str()) != 0; }

// Symbolic links are rare on Windows and need rights to make: a name is its own file.
std::string linkTarget(const std::string& name) { return name; }

std::int64_t processId() { return ::GetCurrentProcessId(); }

bool processRuns(std::int64_t id) {
  if (id <= 0 || id > 0xFFFFFFFF) return false;
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

std::int64_t regularFileSize(SystemFile file) {
  LARGE_INTEGER size{};
  if (::GetFileType(handleOf(file)) != FILE_TYPE_DISK || !::GetFileSizeEx(handleOf(file), &size))
    return -1;
  return size.QuadPart;
}

std::ptrdiff_t readBytes(SystemFile file, char* data, std::size_t size) {
  DWORD count = 0;
  if (::ReadFile(handleOf(file), data, pieceSize(size), &count, nullptr)) return count;
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe whose writer has gone: its end
}

std::ptrdiff_t writeBytes(SystemFile file, const char* data, std::size_t size) {
  DWORD count = 0;
  if (::WriteFile(handleOf(file), data, pieceSize(size), &count, nullptr)) return count;
  return -1;
}

bool closeFile(SystemFile file) { return ::CloseHandle(handleOf(file)) != 0; }

bool usesWindowsPaths() { return true; }

// An existing file by its volume and file index, which std::filesystem::equivalent compares
// here; a file not yet there by its full path.
bool sameFile(const std::string& first, const std::string& second) {
  const fs::path a = systemPath(first), b = systemPath(second);
  std::error_code error;
  return fs::equivalent(a, b, error) || sameFullPath(a, b);
}

}  // namespace vornel::platform
