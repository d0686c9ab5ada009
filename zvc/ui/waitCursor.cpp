/*
 * A waitCursor calls the current handler with true when constructed and false when destroyed;
 * without a handler, nothing happens.
 */
#include "zvc/ui/waitCursor.h"

#include <utility>

namespace zv {
namespace {

waitCursorHandler currentHandler;

}  // namespace

void setWaitCursorHandler(waitCursorHandler handler) {
  currentHandler = std::move(handler);
}

waitCursor::waitCursor() {
  if (currentHandler) currentHandler(true);
}

waitCursor::~waitCursor() {
  if (currentHandler) currentHandler(false);
}

}  // namespace zv
