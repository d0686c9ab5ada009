/*
 * Fills the span from getrandom, resuming after short or interrupted reads; an empty span
 * succeeds.
 */
#include "platform/randomBytes.h"

#include <sys/random.h>

#include <cerrno>

namespace zv {

bool fillRandom(std::span<unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 would never advance, so it fails as EIO.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zv
