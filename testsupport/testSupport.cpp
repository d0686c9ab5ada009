/*
 * Shared helpers for unit tests. tempDir makes a unique directory under TMPDIR (or /tmp) and
 * removes it with its contents. logCapture owns one such directory, points the diagnostic log at
 * it and restores the previous directory on destruction. loopWatchdog's thread waits on a
 * condition variable and quits the event loop if the test outlives its patience. The rest build
 * byte strings and read files for tests.
 */
#include "testsupport/testSupport.h"

#include "platform/diagnostics.h"
#include "platform/eventLoop.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zv::test {
namespace {

// A test binary run by hand, outside ctest, must not send beyond loopback either: its
// broadcasts and probes are confined to loopback unless the caller named interfaces.
[[maybe_unused]] const bool confinedToLoopback = ::setenv("ZELVAR_INTERFACES", "lo", 0) == 0;

}  // namespace

tempDir::tempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zvtest.XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  if (!made) std::abort();
  path_ = std::string(made) + "/";
}

tempDir::~tempDir() {
  std::error_code error;
  // Owner permissions are added first so that a directory a test made read-only can still be
  // removed; errors are ignored.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

std::string readFile(const std::string& path) {
  return readFileBytes(path).value_or("");
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A failed ASSERT_TRUE returns from writeFile only; the calling test goes on but is marked
  // failed.
  ASSERT_TRUE(writeFileAtomically(path, bytes)) << path;
}

bool exists(const std::string& path) {
  return fileExists(path);
}

logCapture::logCapture() : previous_(logDirectory()) {
  setLogDirectory(dir_.path());
}
logCapture::~logCapture() {
  setLogDirectory(previous_);
}
std::string logCapture::text() const {
  // The log's file in the capture directory; empty before anything was logged.
  return readFile(dir_ / "zvc.log");
}
bool logCapture::contains(std::string_view fragment) const {
  return text().find(fragment) != std::string::npos;
}
void logCapture::clear() const {
  std::filesystem::remove(dir_ / "zvc.log");
}

loopWatchdog::loopWatchdog(eventLoop& loop, std::chrono::seconds patience)
    : thread_([this, &loop, patience] {
        std::unique_lock lock(mutex_);
        // The predicate also covers a destructor that ran before the wait began, and spurious
        // wakeups.
        if (!done_.wait_for(lock, patience, [this] { return finished_; })) {
          ADD_FAILURE() << "the test waited too long; its loops are ended";
          loop.quit(99);
        }
      }) {}

loopWatchdog::~loopWatchdog() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the watchdog cannot miss the notification between its check and its
    // wait.
    finished_ = true;
  }
  done_.notify_all();
  thread_.join();
}

std::string hexBytes(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    // Characters that are not hexadecimal digits, such as spaces, are skipped, and an unpaired
    // last digit is dropped: "41 0D 0a" gives 'A', '\r', '\n'.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // Low byte first: u'é' (0x00E9) gives E9 00.
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

std::string utf16File(std::u16string_view text) {
  return "\xFF\xFE" + utf16le(text);
}

double residentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The second field of statm is the count of resident pages, multiplied below by the page size.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

}  // namespace zv::test
