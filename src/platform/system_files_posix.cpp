#include "platform/system_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <spawn.h>
#include <cerrno>
#include <string_view>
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

// A file whose last name is about to go, held open so that its blocks are freed at its close,
// which for tens of megabytes takes milliseconds: a regular file of 1 MiB or more with one name.
// -1 otherwise.
int holdLargeFile(const std::string& name) {
  constexpr off_t kLargeFileSize = off_t{1} << 20;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      info.st_size >= kLargeFileSize)
    return fd;
  ::close(fd);
  return -1;
}

// The last descriptor goes to a small program, cat, that reads a pipe to its end: once this
// process has closed its own descriptor and the pipe, cat ends, and its end frees the blocks
// while this process goes on, and ends, without waiting for them. The spawn shares this
// process's memory until cat starts, so it costs no copy of it; cat is not waited for, and the
// system takes it over once this process ends.
void releaseHeldFile(int file) {
  int closed[2];
  if (::pipe2(closed, O_CLOEXEC) != 0) {
    ::close(file);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, closed[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, file, STDERR_FILENO + 1);  // held, unread
  char program[] = "/bin/cat";
  char* const arguments[] = {program, nullptr};
  char* const environment[] = {nullptr};
  pid_t child = 0;
  (void)::posix_spawn(&child, program, &actions, nullptr, arguments, environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(file);
  ::close(closed[0]);
  ::close(closed[1]);
}

}  // namespace

StandardStreams openStandardStreams() {
  keepStandardStreamsOpen();
  return {STDIN_FILENO, STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1};
}

fs::path systemPath(const std::string& name) { return name; }

FileKind fileKind(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileKind::kNone : FileKind::kUnusable;
  if (S_ISREG(info.st_mode)) return FileKind::kRegular;
  return S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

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

SystemFile createNewFile(const std::string& name, const std::string& like) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return kNoFile;
  struct stat old {};
  // The mode past the umask, and the group past a directory's set-group-ID bit, that the old
  // file had; a failure leaves the new file's own, as a new output gets.
  if (::stat(like.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd, old.st_mode & 07777);
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  return fd;
}

bool canWrite(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  // Exchanged, the new file takes the name without the flush that ext4 makes of a file renamed
  // over another (auto_da_alloc), tens of milliseconds for a CN grid; the old one, under the
  // temporary name now, then goes. Where no file stands, or the system has no exchange, a rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // An exchange takes a directory's place too, which a rename refuses: a directory made
    // there since the name was checked gets its name back and stays whole.
    struct stat exchanged {};
    if (::lstat(from.c_str(), &exchanged) == 0 && S_ISDIR(exchanged.st_mode)) {
      (void)::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
      return false;
    }
    const int old = holdLargeFile(from);
    ::unlink(from.c_str());  // if it stays, the next run removes it with the temporary files
    if (old >= 0) releaseHeldFile(old);
    return true;
  }
#endif
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::string linkTarget(const std::string& name) {
  std::string target = name;
  constexpr int kMaxLinkHops = 40;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    char link[4096];
    const ssize_t length = ::readlink(target.c_str(), link, sizeof link);
    if (length < 0 || static_cast<size_t>(length) == sizeof link) break;
    const std::string_view text(link, static_cast<size_t>(length));
    // A relative target stands in the link's folder.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    target = text.starts_with('/') ? std::string(text) : folder + std::string(text);
  }
  return target;
}

std::int64_t processId() { return ::getpid(); }

bool processRuns(std::int64_t id) {
  if (id <= 0 || id != static_cast<pid_t>(id)) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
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
