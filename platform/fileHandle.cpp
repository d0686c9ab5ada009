/*
 * A fileHandle owns one descriptor and closes it on destruction, attach and move assignment,
 * keeping errno across the close. It wraps read, pread and write, repeating calls that EINTR
 * interrupted. The openers return an empty handle with errno set on failure. openFileBeneath walks
 * `relative` one segment at a time with openat from O_PATH directory descriptors, using O_NOFOLLOW
 * throughout. It then checks with fstat that the last segment is a regular file within `maxBytes`.
 */
#include "platform/fileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace zv {

fileHandle::~fileHandle() {
  if (fd_ < 0) return;
  int saved = errno;
  ::close(fd_);
  errno = saved;
}

fileHandle& fileHandle::operator=(fileHandle&& other) noexcept {
  // The self check keeps a handle from closing its own descriptor; exchange leaves `other` empty.
  if (this != &other) attach(std::exchange(other.fd_, -1));
  return *this;
}

void fileHandle::attach(int fd) {
  // Re-attaching the held descriptor must not close it.
  if (fd == fd_) return;
  int saved = errno;
  close();
  errno = saved;
  fd_ = fd;
}

bool fileHandle::close() {
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  // The handle is emptied whatever close returned.
  fd_ = -1;
  return result == 0;
}

long fileHandle::read(void* buffer, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return long(n);
  }
}

long fileHandle::readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    return long(n);
  }
}

bool fileHandle::writeAll(const void* bytes, std::size_t length) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = ::write(fd_, next, length);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno itself, so EIO is supplied; partial writes advance and
    // loop.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    next += n;
    length -= std::size_t(n);
  }
  return true;
}

fileHandle openForReading(const std::string& path) {
  return fileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

fileHandle openForWriting(const std::string& path, bool append, mode_t mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return fileHandle(::open(path.c_str(), flags, mode));
}

fileHandle openFileBeneath(const std::string& directory, const std::string& relative,
                           std::uint64_t maxBytes) {
  // An O_PATH descriptor serves only as the base for openat.
  fileHandle dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.isOpen()) return {};
  std::string_view rest = relative;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string segment(rest.substr(0, slash));
    // An empty segment ("", a leading or doubled '/', a trailing '/') or "." or ".." ends the walk
    // with EINVAL; for example "a//b/page.css" stops at the second segment.
    if (segment.empty() || segment == "." || segment == "..") break;
    if (slash == std::string_view::npos) {
      fileHandle file(
          ::openat(dir.fd(), segment.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!file.isOpen()) return {};
      struct stat st {};
      if (::fstat(file.fd(), &st) != 0) return {};
      if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > maxBytes) {
        // A non-regular file (FIFO, directory) gets EINVAL; a regular file of 100 bytes with
        // maxBytes 99 gets EFBIG.
        errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        return {};
      }
      return file;
    }
    // Each middle segment must be a real directory, since O_NOFOLLOW with O_DIRECTORY fails a link
    // to one with ENOTDIR; assigning to dir closes the previous level's descriptor.
    dir = fileHandle(
        ::openat(dir.fd(), segment.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isOpen()) return {};
    rest = rest.substr(slash + 1);
  }
  errno = EINVAL;
  return {};
}

}  // namespace zv
