#pragma once
// fileHandle: one owned descriptor of an open file, directory or pipe, and the few
// operations on it that the console's folders need: reading, reading at an offset and
// whole writes. The openers below make handles for reading or writing a file by path,
// and for reading a file inside a directory without following any link on the way.
//
// A handle owns its descriptor: attaching another one or destroying the handle closes
// it, keeping errno. Handles move but never copy. A handle has no lock; one thread uses
// it at a time.
//
// Failures are the caller's to report: an empty handle, false or -1, with errno telling
// why. Nothing here writes to the diagnostic log, since only the caller knows what the
// file was for.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace zv {

class fileHandle {
 public:
  fileHandle() = default;
  // Takes ownership of fd (-1: none).
  explicit fileHandle(int fd) : fd_(fd) {}
  ~fileHandle();
  fileHandle(fileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  fileHandle& operator=(fileHandle&& other) noexcept;
  fileHandle(const fileHandle&) = delete;
  fileHandle& operator=(const fileHandle&) = delete;

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Takes ownership of fd, closing the descriptor held before.
  void attach(int fd);
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // True when nothing was open or the close succeeded. Linux releases the descriptor
  // even when close() reports an error, so the handle is empty afterwards either way.
  bool close();

  // One read of at most `size` bytes (interrupted reads are repeated): the count, 0 at
  // the end, -1 with errno (EBADF when nothing is open).
  long read(void* buffer, std::size_t size);
  // As read, at `offset` from the start, leaving the file position alone.
  long readAt(void* buffer, std::size_t size, std::uint64_t offset) const;
  // Writes until every byte is written; false (errno set) as soon as a write fails or
  // writes nothing.
  bool writeAll(const void* bytes, std::size_t length);

 private:
  int fd_ = -1;
};

// Opens a file read-only (O_RDONLY | O_CLOEXEC).
fileHandle openForReading(const std::string& path);
// Opens a file write-only (O_CLOEXEC), created with `mode` narrowed by the umask when
// it is missing, and emptied first or appended to.
fileHandle openForWriting(const std::string& path, bool append, mode_t mode = 0644);

// A regular file inside `directory`, opened for reading without following any link
// below the directory (each segment of `relative` opened with O_NOFOLLOW, "." and ".."
// refused) and without blocking on a FIFO. Empty, with errno, when there is none, it
// is not a regular file (EINVAL) or it is larger than `maxBytes` (EFBIG).
fileHandle openFileBeneath(const std::string& directory, const std::string& relative,
                           std::uint64_t maxBytes);

}  // namespace zv
