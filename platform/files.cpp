/*
 * Wraps POSIX calls for bounded reads, directory listings, atomic whole-file replacement and tree
 * removal. Reads check the file with fstat on the descriptor they opened, and read at most one
 * byte past the caller's limit to learn whether the file goes on. Writes go to a uniquely named
 * sibling temporary that commit() renames over the target. open() must come before write() and
 * commit(), and discard() or the destructor unlinks an uncommitted temporary. The pid in each
 * temporary's name lets removeLeftoverTemporaries tell a dead writer's leftovers from a live
 * one's. Failures return a status or false with errno set, and cleanup steps save and restore
 * errno around their own calls.
 */
#include "platform/files.h"

#include "platform/diagnostics.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace zv {
namespace {

// Shared by every thread: fetch_add hands each temporary a distinct number, so two writers of one
// path in one process never pick the same name.
std::atomic<unsigned> temporaryCounter{0};
constexpr std::string_view temporaryMark = ".zvtmp.";
// Trees deeper than this are not removed: a hostile tree must not exhaust descriptors.
constexpr int removeDepthLimit = 64;

std::string temporaryName(const std::string& path) {
  // For example, path "/d/config.zvc" in process 42 with counter 3 gives
  // "/d/config.zvc.zvtmp.42.3". temporaryOwner parses the same layout back.
  return path + std::string(temporaryMark) + std::to_string(::getpid()) + "." +
         std::to_string(temporaryCounter.fetch_add(1));
}

// The process id in a temporary's name, 0 when the name is not one.
pid_t temporaryOwner(std::string_view name) {
  std::size_t mark = name.rfind(temporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  std::string_view rest = name.substr(mark + temporaryMark.size());
  std::size_t dot = rest.find('.');
  // The text after the mark must be "<digits>.<digits>" with both parts non-empty.
  // "config.zvc.zvtmp.42.3" gives 42, while "config.zvc.zvtmp.x" has no dot and gives 0.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return 0;
  long pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
  // from_chars must consume every character up to the dot and yield a positive value, so a sign, a
  // space or 0 is never taken as an owner.
  if (error != std::errc() || end != rest.data() + dot || pid <= 0) return 0;
  for (char c : rest.substr(dot + 1))
    if (c < '0' || c > '9') return 0;
  return pid_t(pid);
}

// A lone "/" is kept: "/" stays "/", while "a//" becomes "a".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Takes the text before the last slash: "a" gives ".", "/a" gives "/", "/x/y" gives "/x". Callers
// strip trailing slashes first.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Owns one descriptor and closes it at scope exit; a negative value owns nothing. errno is put
// back after close, so an early return can still report the error that caused it.
class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) {
      int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

// Logs one line, then returns refused with errno set to `error`, so every refusal reads alike to
// callers.
fileContents refuse(const std::string& path, const std::string& why, int error) {
  logMessage("File %s is not read: %s.", path.c_str(), why.c_str());
  errno = error;
  return {readStatus::refused, {}, false};
}

// Reads from `dirFd` (or AT_FDCWD) the file `name`; `shown` names it in log lines.
fileContents readAt(int dirFd, const char* name, const std::string& shown, std::size_t limit,
                    bool follow, bool headOnly) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from blocking; it has no effect on reads
  // of a regular file. Without `follow`, O_NOFOLLOW makes a link as last component fail with
  // ELOOP, which is refused below.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  descriptor fd(::openat(dirFd, name, flags));
  if (fd.get() < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {readStatus::missing, {}, false};
    if (error == ELOOP) return refuse(shown, "it is a link", error);
    logMessage("%s", errnoText(("File " + shown + " cannot be opened").c_str(), error).c_str());
    errno = error;
    return {readStatus::failed, {}, false};
  }
  struct stat info {};
  // fstat on the open descriptor examines the object actually opened, not whatever the name points
  // to by now.
  if (::fstat(fd.get(), &info) != 0) {
    int error = errno;
    logMessage("%s", errnoText(("File " + shown + " cannot be examined").c_str(), error).c_str());
    errno = error;
    return {readStatus::failed, {}, false};
  }
  if (!S_ISREG(info.st_mode))
    return refuse(shown, std::string("it is ") + kindOf(info.st_mode), EINVAL);
  // Head reads skip this check and take the first `limit` bytes of any size. A reported size of 0
  // passes, since such files may still yield bytes.
  if (!headOnly && info.st_size > 0 && std::size_t(info.st_size) > limit)
    return refuse(shown, "it is larger than " + std::to_string(limit) + " bytes", EFBIG);
  // Files of /proc report no size; the buffer grows as bytes come, one past the limit.
  fileContents result{readStatus::ok, {}, false};
  std::string& bytes = result.bytes;
  // The buffer is sized one past the expected size and capped at limit + 1. A 5-byte file with
  // limit 5 gets 6 bytes, and the read returning 0 into the spare byte confirms the end.
  bytes.resize(std::min<std::size_t>(std::size_t(info.st_size), limit) + 1);
  std::size_t got = 0;
  for (;;) {
    // When the buffer is full, reading stops once it holds limit + 1 bytes, which proves the file
    // holds more than `limit`. Otherwise the buffer doubles, to at least 4096 and never past limit
    // + 1, so a size-0 /proc file grows 1, 4096, 8192 and onward.
    if (got == bytes.size()) {
      if (bytes.size() > limit) break;
      bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, 4096), limit + 1));
    }
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      logMessage("%s", errnoText(("File " + shown + " cannot be read").c_str(), error).c_str());
      errno = error;
      return {readStatus::failed, {}, false};
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  // Only a head read keeps bytes here: readFileHeadIn of "12345" with limit 3 reads 4 bytes, sets
  // more and keeps "123".
  if (got > limit) {
    // The file grew while it was read.
    if (!headOnly)
      return refuse(shown, "it is larger than " + std::to_string(limit) + " bytes", EFBIG);
    result.more = true;
    got = limit;
  }
  bytes.resize(got);
  return result;
}

// Opens a directory of the installation without following it when it is a link.
int openDirectoryNoFollow(const std::string& directory) {
  // Trailing slashes are stripped first, since a trailing slash would make a link in the last
  // component be resolved despite O_NOFOLLOW.
  return ::open(withoutTrailingSlashes(directory).c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Opens the directory without following it, then the file by openat relative to that descriptor,
// so neither is reached through a link. `shown` joins the two with one slash for log lines.
fileContents readIn(const std::string& directory, std::string_view name, std::size_t limit,
                    bool headOnly) {
  std::string shown = directory;
  if (!shown.empty() && shown.back() != '/') shown += '/';
  shown += name;
  descriptor dir(openDirectoryNoFollow(directory));
  if (dir.get() < 0) {
    int error = errno;
    // ENOENT, and ENOTDIR for something that is not a link, are both quietly missing; only a link
    // in the directory's place is refused with a log line.
    if (error == ENOENT) return {readStatus::missing, {}, false};
    // O_NOFOLLOW | O_DIRECTORY on a link gives ENOTDIR or ELOOP.
    if ((error == ENOTDIR || error == ELOOP) && isLink(withoutTrailingSlashes(directory)))
      return refuse(shown, "its directory is a link", error);
    if (error == ENOTDIR) return {readStatus::missing, {}, false};
    logMessage("%s",
               errnoText(("Directory " + directory + " cannot be opened").c_str(), error).c_str());
    errno = error;
    return {readStatus::failed, {}, false};
  }
  return readAt(dir.get(), std::string(name).c_str(), shown, limit, false, headOnly);
}

// unlinkat without AT_REMOVEDIR removes files and links themselves, so a link is never descended
// into. EISDIR or EPERM signal a directory, which is emptied depth-first and then removed. A name
// already gone counts as removed.
bool removeTreeAt(int parentFd, const char* name, int depth) {
  if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  if (depth > removeDepthLimit) {
    errno = ELOOP;
    return false;
  }
  descriptor dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (dir.get() < 0) return false;
  // closedir closes the descriptor handed to fdopendir. The stream therefore gets a copy, while
  // dir keeps the original as the parent for the recursive unlinkat calls.
  int copy = ::dup(dir.get());
  if (copy < 0) return false;
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ::close(copy);
    return false;
  }
  bool ok = true;
  int firstError = 0;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    // A failing entry does not stop the others. The errno of the first failure is kept, since
    // later calls overwrite errno.
    if (!removeTreeAt(dir.get(), entry->d_name, depth + 1)) {
      if (ok) firstError = errno;
      ok = false;
    }
  }
  ::closedir(stream);
  if (!ok) {
    errno = firstError;
    return false;
  }
  // The directory is removed only after all its entries are gone. ENOENT here means another
  // process removed it meanwhile.
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

fileContents readFileLimited(const std::string& path, std::size_t limit, linkRule links) {
  return readAt(AT_FDCWD, path.c_str(), path, limit, links == linkRule::follow, false);
}

fileContents readFileIn(const std::string& directory, std::string_view name, std::size_t limit) {
  return readIn(directory, name, limit, false);
}

fileContents readFileHeadIn(const std::string& directory, std::string_view name,
                            std::size_t limit) {
  return readIn(directory, name, limit, true);
}

std::optional<std::string> readFileBytes(const std::string& path) {
  fileContents contents = readFileLimited(path, defaultReadLimit, linkRule::follow);
  if (!contents.ok()) {
    // Callers see ENOENT for a missing file, while ENOTDIR from a non-directory in the path is
    // kept.
    if (contents.status == readStatus::missing && errno != ENOTDIR) errno = ENOENT;
    return std::nullopt;
  }
  return std::move(contents.bytes);
}

std::optional<std::vector<directoryEntry>> listDirectory(const std::string& directory,
                                                         linkRule links) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == linkRule::follow ? 0 : O_NOFOLLOW);
  int fd = ::open(withoutTrailingSlashes(directory).c_str(), flags);
  if (fd < 0) return std::nullopt;
  // From here the stream owns fd and closedir closes it. fd stays usable for fstatat while the
  // stream is open.
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    int error = errno;
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  std::vector<directoryEntry> entries;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    directoryEntry found{std::string(name), entryType::other};
    unsigned char type = entry->d_type;
    // Some file systems leave d_type unknown, so fstatat without following links fills it in. An
    // entry that cannot be examined is skipped, and a FIFO, socket or device stays
    // entryType::other.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode)   ? DT_REG
             : S_ISDIR(info.st_mode) ? DT_DIR
             : S_ISLNK(info.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
    }
    if (type == DT_REG) found.type = entryType::file;
    if (type == DT_DIR) found.type = entryType::directory;
    if (type == DT_LNK) found.type = entryType::link;
    entries.push_back(std::move(found));
  }
  ::closedir(stream);
  return entries;
}

atomicFileWriter::~atomicFileWriter() {
  discard();
}

bool atomicFileWriter::open(const std::string& path, const writeOptions& options) {
  // A writer reused for another file first drops the previous uncommitted temporary.
  discard();
  path_ = path;
  options_ = options;
  temporary_ = temporaryName(path);
  haveDirectoryTimes_ = false;
  // The times are taken before the temporary exists, since creating and renaming it change them.
  if (options.keepDirectoryTimes) {
    struct stat dir {};
    if (::stat(parentOf(path).c_str(), &dir) == 0) {
      directoryTimes_[0] = dir.st_atim;
      directoryTimes_[1] = dir.st_mtim;
      haveDirectoryTimes_ = true;
    }
  }
  // A link in place of the file is replaced, never written through: lstat, not stat.
  struct stat old {};
  // Only a regular file, and only with keepOwnership, passes on its permission bits (07777, set-id
  // included) and owner; otherwise newMode applies.
  bool replacing =
      ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && options.keepOwnership;
  mode_t mode = replacing ? (old.st_mode & 07777) : options.newMode;
  // O_EXCL with O_NOFOLLOW requires a new file, never an existing file or a link under the
  // temporary's name. open's mode is narrowed by the umask.
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd_ < 0) {
    temporary_.clear();
    return false;
  }
  if (replacing) {
    // The owner first: a change of owner clears set-id bits that fchmod then restores.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd_, old.st_uid, old.st_gid) != 0)
      logMessage("%s", errnoText(("File " + path + " loses its owner").c_str(), errno).c_str());
    // The umask must not narrow an existing file's permissions.
    ::fchmod(fd_, mode);
  } else if (!options.keepOwnership) {
    ::fchmod(fd_, mode);
  }
  return true;
}

bool atomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  // write() may take fewer bytes than asked, so the loop writes the rest. A return of 0 counts as
  // failure, so the loop cannot spin.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

void atomicFileWriter::restoreDirectoryTimes() {
  if (!haveDirectoryTimes_) return;
  int saved = errno;
  ::utimensat(AT_FDCWD, parentOf(path_).c_str(), directoryTimes_, 0);
  errno = saved;
}

bool atomicFileWriter::commit() {
  if (fd_ < 0) return false;
  // With durable, the data reaches the disk before the rename, so after a crash the name holds
  // either the old file or the whole new one.
  int result = options_.durable ? ::fsync(fd_) : 0;
  // The descriptor is closed in every case, and a close error fails the commit only when fsync had
  // not already failed.
  if (::close(fd_) != 0 && result == 0) result = -1;
  fd_ = -1;
  if (result == 0 && ::rename(temporary_.c_str(), path_.c_str()) == 0) {
    // The temporary name is cleared at once, so discard() and the destructor cannot unlink the
    // file that now bears the target's name.
    temporary_.clear();
    if (options_.durable) {
      // Syncing the directory makes the rename itself durable. If the directory cannot be opened,
      // the commit still succeeds.
      descriptor dir(::open(parentOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir.get() >= 0) ::fsync(dir.get());
    }
    restoreDirectoryTimes();
    return true;
  }
  // After a failed fsync, close or rename, the temporary is removed and the target keeps its old
  // content. errno is kept from the failure.
  int saved = errno;
  ::unlink(temporary_.c_str());
  temporary_.clear();
  restoreDirectoryTimes();
  errno = saved;
  return false;
}

void atomicFileWriter::discard() {
  // Repeated calls are harmless, since the second finds fd_ at -1 and no temporary. errno is kept
  // so discard can run on error paths.
  int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    restoreDirectoryTimes();
  }
  temporary_.clear();
  errno = saved;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes,
                         const writeOptions& options) {
  atomicFileWriter writer;
  if (!writer.open(path, options)) return false;
  if (!writer.write(bytes)) {
    // A write returning 0 does not set errno, so EIO stands in when errno is 0.
    int saved = errno == 0 ? EIO : errno;
    writer.discard();
    errno = saved;
    return false;
  }
  return writer.commit();
}

bool isTemporaryName(std::string_view name) {
  return temporaryOwner(name) != 0;
}

int removeLeftoverTemporaries(const std::string& directory) {
  // Links are refused for the directory, and only regular files are examined, so a link named like
  // a temporary is left alone.
  auto entries = listDirectory(directory, linkRule::refuse);
  if (!entries) return 0;
  std::string base = directory;
  if (!base.empty() && base.back() != '/') base += '/';
  int removed = 0;
  for (const directoryEntry& entry : *entries) {
    if (entry.type != entryType::file) continue;
    pid_t owner = temporaryOwner(entry.name);
    if (owner == 0 || owner == ::getpid()) continue;
    // A writer that still runs may be about to rename its temporary.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    if (::unlink((base + entry.name).c_str()) == 0) {
      logMessage("Removed %s%s, left by a writer that did not finish.", base.c_str(),
                 entry.name.c_str());
      ++removed;
    }
  }
  return removed;
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds are summed, then duration_cast truncates to the clock's tick. stat
  // follows links.
  auto since =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

int openForWritingError(const std::string& path) {
  // O_NONBLOCK: a FIFO put in the file's place must not hang the console.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Without O_CREAT a missing file gives ENOENT instead of being created. The EIO fallback keeps 0
  // meaning success only.
  if (fd < 0) return errno != 0 ? errno : EIO;
  ::close(fd);
  return 0;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<entryType> pathType(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) return entryType::file;
  if (S_ISDIR(info.st_mode)) return entryType::directory;
  if (S_ISLNK(info.st_mode)) return entryType::link;
  return entryType::other;
}

bool touchModificationTime(const std::string& path) {
  // UTIME_OMIT leaves the access time alone, and UTIME_NOW sets the modification time to the
  // present.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(withoutTrailingSlashes(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Recurses to the nearest existing ancestor, then creates each level on the way back. For "a/b/c"
// with only "a" present, it creates "a/b" then "a/b/c", each with `mode`. parent != target stops
// at "/".
bool makeDirectories(const std::string& path, mode_t mode) {
  std::string target = withoutTrailingSlashes(path);
  if (target.empty()) return false;
  if (isDirectory(target)) return true;
  std::string parent = parentOf(target);
  if (parent != target && !isDirectory(parent) && !makeDirectories(parent, mode)) return false;
  if (::mkdir(target.c_str(), mode) == 0) return true;
  // A racing creator between the check and mkdir gives EEXIST, which counts as success when a
  // directory is there.
  return errno == EEXIST && isDirectory(target);
}

bool removeTree(const std::string& path) {
  std::string target = withoutTrailingSlashes(path);
  if (target.empty()) return false;
  std::string parent = parentOf(target);
  // Splits off the last component: "/x/linked/" gives parent "/x" and name "linked". A link there
  // is removed itself, while links in the parent path are followed.
  std::string name =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  descriptor dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno == ENOENT;
  return removeTreeAt(dir.get(), name.c_str(), 0);
}

removal removeFile(const std::string& path) {
  // A removal is no sighting either: the directory keeps its times.
  struct stat dir {};
  // The times are read before the unlink changes them, and restored only after a successful
  // removal.
  bool haveTimes = ::stat(parentOf(path).c_str(), &dir) == 0;
  if (::unlink(path.c_str()) == 0) {
    if (haveTimes) {
      const struct timespec times[2] = {dir.st_atim, dir.st_mtim};
      ::utimensat(AT_FDCWD, parentOf(path).c_str(), times, 0);
    }
    return removal::removed;
  }
  // ENOTDIR, a path through a non-directory, counts as absent. Other failures, such as a
  // directory, are logged.
  if (errno == ENOENT || errno == ENOTDIR) return removal::absent;
  int error = errno;
  logMessage("%s", errnoText(("File " + path + " cannot be removed").c_str(), error).c_str());
  errno = error;
  return removal::failed;
}

bool removeIfPresent(const std::string& path) {
  return removeFile(path) != removal::failed;
}

made makeDirectory(const std::string& path, mode_t mode) {
  std::string target = withoutTrailingSlashes(path);
  if (::mkdir(target.c_str(), mode) == 0) return made::created;
  if (errno != EEXIST) return made::failed;
  struct stat info {};
  // lstat makes a link to a directory, or a file in the way, count as failed with EEXIST rather
  // than existed.
  if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return made::existed;
  errno = EEXIST;
  return made::failed;
}

std::string makePrivateTemporaryDirectory() {
  std::error_code error;
  // temp_directory_path consults TMPDIR; on error or an empty result /tmp is used.
  std::string base = std::filesystem::temp_directory_path(error).string();
  if (error || base.empty()) base = "/tmp";
  if (base.back() != '/') base += '/';
  std::random_device random;
  // Each attempt tries 16 hex digits from two random draws. Only a directory this call created is
  // returned, so a taken name is skipped, and after 8 failures the result is empty.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    std::string path = base + "zelvar_tmp." + suffix;
    if (makeDirectory(path, 0700) == made::created) return path + "/";
  }
  return {};
}

bool renamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// File systems without RENAME_NOREPLACE get link() + unlink(), which refuses an existing
// name as well.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  // EINVAL or ENOSYS mean the flag is unsupported. Any other error, EEXIST included, is final.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link fails with EEXIST when `to` exists. If `from` then cannot be unlinked, the new name is
  // removed again, so only `from` remains.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace zv
