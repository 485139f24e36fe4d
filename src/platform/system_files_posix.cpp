#include "platform/system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Emptying a file frees its blocks before the open returns: about 40 ms for the 80 MB of a
// CN grid of 4000 x 4000 cells on ext4, longer than the rest of its creation by far.
constexpr off_t kLargeFileSize = off_t{1} << 20;

// An existing file that a new one may replace, unseen, in place of emptying it: a regular file
// of this user and group, with no other name to show the new content through, that this
// process could open for writing (as emptying it would), and with room beside it on its file
// system for a new file of its size while its blocks are freed. -1 when there is none.
int replaceableFile(const std::string& name, struct stat& info) {
  // Looked at before it is opened: a pipe's reader would see a writer come and go, and a
  // device may act on an open; fstat then checks the file that was opened.
  if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct statvfs space {};
  const bool replaceable =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      info.st_uid == ::geteuid() && info.st_gid == ::getegid() && info.st_size >= kLargeFileSize &&
      ::fstatvfs(fd, &space) == 0 &&
      static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize) >=
          2.0 * static_cast<double>(info.st_size);
  if (replaceable) return fd;
  ::close(fd);
  return -1;
}

// A new file under the name of a large old one, which stays open, unnamed, for the caller to
// free; file is kNoFile when the old one is to be emptied in place instead.
CreatedFile replaceLargeFile(const std::string& name) {
  struct stat info {};
  const int old = replaceableFile(name, info);
  if (old < 0) return {};
  const mode_t mode = info.st_mode & 07777;
  int fd = -1;
  if (::unlink(name.c_str()) == 0)
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  // The mode the emptied file would have kept, past the umask, and its group past a directory's
  // set-group-ID bit.
  if (fd >= 0 &&
      (::fchmod(fd, mode) != 0 || ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    ::close(old);
    return {};
  }
  return {fd, old};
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

CreatedFile createForWriting(const std::string& name) {
  if (CreatedFile created = replaceLargeFile(name); created.file != kNoFile) return created;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return {fd < 0 ? kNoFile : fd, kNoFile};
}

std::int64_t regularFileSize(SystemFile file) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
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
