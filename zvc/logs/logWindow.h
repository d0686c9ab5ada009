#pragma once
// The log window: the one view that draws the shown log (the current terminal's, or a
// boot service's) into the page's element of type "logview", and the loop window that
// log records are posted to.
//
// The browser reports how many whole rows fit in the element (a viewRows event) and
// turns of the mouse wheel over it; the console draws exactly those rows, the line at
// the view's bottom last and blank rows above the first line, as one text, and sets
// the scroll bar `log_scrollbar` (range, page and position in lines, as a scroll bar
// has them). Lines that arrive mark the shown log for repainting; the repaint follows
// on a short timer, so that a burst of lines costs one change of the page.
//
// Records (WM_APP + 1, a logRecord payload) posted to window() go to the dispatcher
// the owner gives.
//
// User-interface thread only.

#include "common/pipeMessage.h"
#include "htmlview/dom.h"
#include "htmlview/events.h"
#include "platform/eventLoop.h"
#include "zvc/logs/logDispatch.h"

#include <chrono>
#include <functional>
#include <span>

namespace zv {

struct terminal;

// What is drawn when a line does not fit: lines are cut at this many characters.
inline constexpr std::size_t logColumnLimit = 1000;
// Rows drawn before the browser has told how many fit.
inline constexpr long defaultLogRows = 20;
inline constexpr std::chrono::milliseconds logRepaintDelay{40};

// The rows of `log` as the view draws them, top first: `rows` rows ending with the
// line at the log's bottom, blank rows above the first line.
std::string logViewText(const logviewControl& log, long rows, bool showTime);

class logWindow {
 public:
  using recordHandler = std::function<void(std::span<const uint8_t>)>;
  // Connects the change notification of every log of `logs` (those made later too).
  logWindow(eventLoop& loop, logSet& logs, recordHandler dispatch);
  ~logWindow();
  logWindow(const logWindow&) = delete;
  logWindow& operator=(const logWindow&) = delete;

  // Where log records are posted.
  windowId window() const { return window_; }

  // The shown log: the terminal's (none: nothing is drawn) or a service's.
  void showTerminal(const terminal* t);
  void showService(logSource source);
  logviewControl* shown() const { return shown_; }
  bool showsTerminal() const { return terminalShown_; }
  const terminal* shownTerminal() const { return terminal_; }

  void setShowTime(bool show);
  bool showTime() const { return showTime_; }

  // The page's log element came and went (the logview behaviour's hooks).
  void attached(element& view);
  void detached(element& view);
  // viewRows and wheel events of the log element; true when taken.
  bool viewEvent(element& view, uiEvent& e);
  // A scroll of the scroll bar `log_scrollbar` to a position in lines.
  void scrollBarMoved(long position);

  // The log panel's commands on the shown log.
  void scrollToEnd();
  void clearShown();

  // Draws the shown log now.
  void paint();
  long visibleRows() const { return rows_; }

 private:
  void logChanged(const logviewControl& log);
  void scheduleRepaint();
  void connect(logviewControl& log);
  std::intptr_t procedure(message& m);

  eventLoop& loop_;
  logSet& logs_;
  recordHandler dispatch_;
  windowId window_ = 0;
  logviewControl* shown_ = nullptr;
  const terminal* terminal_ = nullptr;
  bool terminalShown_ = true;
  bool showTime_ = true;
  elementRef view_;
  long rows_ = defaultLogRows;
  bool repaintPending_ = false;
};

}  // namespace zv
