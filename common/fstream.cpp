#include "common/fstream.h"

#include "platform/diagnostics.h"
#include "platform/files.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace zv {
namespace {

constexpr std::size_t printfBufferSize = 10240;
constexpr std::size_t formattedFileLimit = 255;
constexpr std::size_t retryPathLimit = 1024;
constexpr int openRetryAttempts = 11;
constexpr auto openRetryPause = std::chrono::milliseconds(30);

// Cuts a UTF-8 path to at most `limit` bytes without splitting a character.
void cutPath(std::string& path, std::size_t limit) {
  if (path.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  path.resize(end);
}

}  // namespace

// --- file side ---------------------------------------------------------------------
//
// Opening replaces the handle only when the open succeeded; a failed open leaves the
// stream as it was. There is no "deny writers" sharing mode on Linux: other programs
// may open the file while the stream holds it.

bool byteStream::openRead(const std::string& path) {
  fileHandle opened = openForReading(path);
  if (!opened.isOpen()) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  file_ = std::move(opened);
  return true;
}

bool byteStream::openWrite(const std::string& path, bool append, bool quiet) {
  fileHandle opened = openForWriting(path, append);
  if (!opened.isOpen()) {
    if (!quiet) ZV_INTERNAL_ERROR();
    return false;
  }
  file_ = std::move(opened);
  return true;
}

// The retry covers the moment when another program still holds or prepares the file.
// Linux has no sharing violations, so every failed open is retried alike: a directory
// that is being created (ENOENT), permissions being fixed (EACCES), a full descriptor
// table (EMFILE).
bool byteStream::openWriteRetry(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  cutPath(path, retryPathLimit);
  for (int attempt = 1;; ++attempt) {
    if (openWrite(path, false, true)) return true;
    if (attempt == openRetryAttempts) break;
    std::this_thread::sleep_for(openRetryPause);
  }
  ZV_INTERNAL_ERROR();
  return false;
}

long byteStream::read(void* buffer, std::size_t size) {
  return file_.read(buffer, size);
}

bool byteStream::writeAll(const void* bytes, std::size_t length) {
  return file_.writeAll(bytes, length);
}

long byteStream::printf(const char* format, ...) {
  if (!file_.isOpen()) return -1;
  char buffer[printfBufferSize];
  va_list args;
  va_start(args, format);
  errno = 0;
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length <= 0 || std::size_t(length) >= sizeof buffer) {
    // An empty text is a caller's mistake; a text that does not fit would be written
    // cut, so nothing is written at all.
    ZV_INTERNAL_ERROR(length > 0 ? EMSGSIZE : errno);
    return -1;
  }
  if (!writeAll(buffer, std::size_t(length))) {
    ZV_INTERNAL_ERROR();
    return -1;
  }
  return length;
}

// --- whole-file writers ------------------------------------------------------------

bool writeBytesFile(const std::string& path, std::string_view bytes, const writeOptions& options) {
  if (writeFileAtomically(path, bytes, options)) return true;
  ZV_INTERNAL_ERROR();
  return false;
}

bool writeFormattedFile(const std::string& path, const char* format, ...) {
  char buffer[formattedFileLimit + 1];
  va_list args;
  va_start(args, format);
  errno = 0;
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0 || std::size_t(length) > formattedFileLimit) {
    // A cut text would leave a wrong file behind; the old file stays instead.
    ZV_INTERNAL_ERROR(length > 0 ? EMSGSIZE : errno);
    return false;
  }
  return writeBytesFile(path, std::string_view(buffer, std::size_t(length)));
}

bool writeUtf16File(const std::string& path, std::u16string_view text,
                    const writeOptions& options) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + 2 * text.size());
  for (char16_t unit : text) {
    bytes.push_back(char(unit & 0xFF));
    bytes.push_back(char(unit >> 8));
  }
  return writeBytesFile(path, bytes, options);
}

}  // namespace zv
