#pragma once
// The wait cursor the console shows while the user-interface thread is blocked on the
// network (a command to a terminal waits up to a few seconds for its answer). The
// console's user interface installs the handler that shows it in the browser; without
// one (tests, zvctl) nothing is shown.
//
// User-interface thread only.

#include <functional>

namespace zv {

using waitCursorHandler = std::function<void(bool wait)>;

// Installs the handler; an empty one shows nothing.
void setWaitCursorHandler(waitCursorHandler handler);

// Shows the wait cursor for its lifetime.
class waitCursor {
 public:
  waitCursor();
  ~waitCursor();
  waitCursor(const waitCursor&) = delete;
  waitCursor& operator=(const waitCursor&) = delete;
};

}  // namespace zv
