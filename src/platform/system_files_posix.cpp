#include "platform/system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

// A closed standard stream would lend its number to the next file opened, and console text
// would land in that file: such a stream reads and writes /dev/null instead.
void keepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
}

fs::path resolvedPath(const std::string& name) {
  std::error_code error;
  // From an absolute path: weakly_canonical leaves a relative name relative when none of it exists.
  fs::path absolute = fs::absolute(name, error);
  // A link to a file not yet there names that file: creating through it would create the target.
  constexpr int kMaxLinkHops = 40;
  for (int hop = 0; hop < kMaxLinkHops && fs::is_symlink(absolute, error); ++hop)
    absolute = absolute.parent_path() / fs::read_symlink(absolute, error);
  fs::path path = fs::weakly_canonical(absolute, error);
  if (error) path = absolute.lexically_normal();
  return path;
}

}  // namespace

StandardStreams openStandardStreams() {
  keepStandardStreamsOpen();
  return {STDIN_FILENO, STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1};
}

fs::path systemPath(const std::string& name) { return name; }

SystemFile openForReading(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

SystemFile createForWriting(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kNoFile : fd;
}

std::ptrdiff_t readBytes(SystemFile file, char* data, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(file), data, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

std::ptrdiff_t writeBytes(SystemFile file, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t count = ::write(static_cast<int>(file), data, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool closeFile(SystemFile file) { return ::close(static_cast<int>(file)) == 0; }

bool usesWindowsPaths() { return false; }

// The same path once "." and ".." are resolved, or the same existing file by another name.
bool sameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return fs::equivalent(first, second, error) || resolvedPath(first) == resolvedPath(second);
}

}  // namespace vornel::platform
