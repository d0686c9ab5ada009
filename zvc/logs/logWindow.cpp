/*
 * Draws the shown log into the page's log element and keeps its scroll bar in step. logViewText
 * builds the visible rows as one text, and paint pushes that text plus the range, page and
 * position to the element and `log_scrollbar`. Change notices from logs only arm a one-shot timer,
 * and the timer message in procedure does the paint, so a burst of lines costs one paint. paint
 * clears the pending flag and kills the timer first, so a timer already queued finds nothing to
 * do.
 */
#include "zvc/logs/logWindow.h"

#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"

#include <algorithm>
#include <string>

namespace zv {
namespace {

// The only timer this window sets; procedure matches it in wParam.
constexpr unsigned repaintTimer = 1;

std::string rowText(const logLine& line, bool showTime) {
  std::u16string text = logDisplayText(line, showTime);
  if (text.size() > logColumnLimit) {
    // A pair is never split: the cut falls before its high half.
    std::size_t cut = logColumnLimit;
    // A UTF-16 high surrogate as the last kept unit would lose its low half, so the cut moves back
    // one: with the limit at 1000 and a high half at index 999, 999 units are kept.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
  }
  // The cut is counted in UTF-16 units, before the conversion to UTF-8.
  return toUtf8(text);
}

}  // namespace

std::string logViewText(const logviewControl& log, long rows, bool showTime) {
  std::string text;
  if (rows <= 0) return text;
  const long bottom = log.bottomLine();
  // The rows end at bottomLine, so the first row may be negative: with bottom 9 and 20 rows, rows
  // -10 to -1 stay empty and draw as blank lines. Rows are joined by '\n' with no newline after
  // the last.
  const long first = bottom - rows + 1;
  for (long row = first; row <= bottom; ++row) {
    if (row > first) text += '\n';
    if (row >= 0 && row < long(log.count())) text += rowText(log.line(std::size_t(row)), showTime);
  }
  return text;
}

logWindow::logWindow(eventLoop& loop, logSet& logs, recordHandler dispatch)
    : loop_(loop), logs_(logs), dispatch_(std::move(dispatch)) {
  // Posted records and timer messages reach procedure through this loop window.
  window_ = loop_.createWindow([this](message& m) { return procedure(m); });
  // The boot services' existing logs are connected here; logs made later connect through
  // logs_.made.
  for (const bootService& service : bootServices)
    if (logviewControl* log = logs_.service(service.source)) connect(*log);
  logs_.made = [this](logviewControl& log) { connect(log); };
}

logWindow::~logWindow() {
  // made and the service logs' changed are unhooked before the window is destroyed, so that no
  // notice calls into this object.
  logs_.made = nullptr;
  for (const bootService& service : bootServices)
    if (logviewControl* log = logs_.service(service.source)) log->changed = nullptr;
  loop_.destroyWindow(window_);
}

void logWindow::connect(logviewControl& log) {
  // The log is captured by reference so that logChanged can compare it with shown_; what the
  // change was is ignored.
  log.changed = [this, &log](const logChange&) { logChanged(log); };
}

std::intptr_t logWindow::procedure(message& m) {
  if (m.id == wm::logLine) {
    // A logLine message without a logRecord payload is an internal error; a record goes on only
    // when a dispatcher was given.
    if (logRecord* record = m.payload.get<logRecord>()) {
      if (dispatch_) dispatch_(record->bytes);
    } else {
      ZV_INTERNAL_ERROR();
    }
    return 0;
  }
  if (m.id == wm::timer && m.wParam == repaintTimer) {
    // The timer is one-shot: it is killed at its first firing.
    loop_.killTimer(window_, repaintTimer);
    if (repaintPending_) paint();
  }
  return 0;
}

void logWindow::showTerminal(const terminal* t) {
  terminalShown_ = true;
  terminal_ = t;
  // A null terminal leaves nothing shown, and paint then empties the text.
  shown_ = t ? &logs_.of(*t) : nullptr;
  paint();
}

void logWindow::showService(logSource source) {
  terminalShown_ = false;
  terminal_ = nullptr;
  shown_ = logs_.service(source);
  if (!shown_) ZV_INTERNAL_ERROR();
  paint();
}

void logWindow::setShowTime(bool show) {
  if (show == showTime_) return;
  showTime_ = show;
  paint();
}

void logWindow::attached(element& view) {
  view_ = elementRef(&view);
  paint();
}

void logWindow::detached(element& view) {
  // Only the element attached last is forgotten; detaching an older one leaves view_ as it is.
  if (view_.get() == &view) view_ = {};
}

bool logWindow::viewEvent(element& view, uiEvent& e) {
  if (view_.get() != &view) return false;
  if (e.kind == eventKind::viewRows) {
    // A negative row count becomes 0, and the count is capped at logCapacity.
    rows_ = std::clamp<long>(e.index, 0, long(logCapacity));
    paint();
    return true;
  }
  if (e.kind == eventKind::wheel) {
    // A positive index scrolls a page down, zero or a negative one a page up. paint runs only when
    // scrollLog reports a move, but the event counts as taken even with nothing shown.
    if (shown_ && shown_->scrollLog(e.index > 0 ? logviewControl::scroll::pageDown
                                                : logviewControl::scroll::pageUp))
      paint();
    return true;
  }
  return false;
}

void logWindow::scrollBarMoved(long position) {
  if (shown_ && shown_->scrollLog(logviewControl::scroll::position, position)) paint();
}

void logWindow::scrollToEnd() {
  if (shown_) shown_->scrollLog(logviewControl::scroll::end);
  paint();
}

void logWindow::clearShown() {
  if (shown_) shown_->clearLog();
  paint();
}

void logWindow::logChanged(const logviewControl& log) {
  // Changes to logs not shown are ignored; they appear when that log is shown, since showing
  // paints.
  if (&log == shown_) scheduleRepaint();
}

void logWindow::scheduleRepaint() {
  // While a repaint is pending, further changes add no timer.
  if (repaintPending_) return;
  repaintPending_ = true;
  loop_.setTimer(window_, repaintTimer, logRepaintDelay);
}

void logWindow::paint() {
  repaintPending_ = false;
  loop_.killTimer(window_, repaintTimer);
  if (!view_) return;
  if (!view_->isConnected()) {
    // The page that held the view was left (another tools page, the other mode): the
    // next page's view attaches itself.
    view_ = {};
    return;
  }
  if (!shown_) {
    view_->setText("");
    return;
  }
  // The visible rows are set before bottomLine is read, so its clamping uses the current row
  // count.
  shown_->setVisibleLines(rows_);
  const long count = long(shown_->count());
  // When everything fits, the view follows the end again.
  if (rows_ >= count - 1 && shown_->bottomLine() != count - 1)
    shown_->scrollLog(logviewControl::scroll::end);
  view_->setText(logViewText(*shown_, rows_, showTime_));
  document* doc = view_->ownerDocument();
  elementRef bar = doc ? doc->byId("log_scrollbar") : elementRef();
  if (!bar) {
    ZV_INTERNAL_ERROR();
    return;
  }
  // The position is top-based, the same value scrollBarMoved hands back: bottom minus rows, never
  // below 0. The range is at least the page. For example, 100 lines and 10 rows at the end give
  // range 99, page 10 and position 89.
  const long position = std::max(shown_->bottomLine() - rows_, 0L);
  bar->setAttribute("range", std::to_string(std::max(count - 1, rows_)));
  bar->setAttribute("page", std::to_string(rows_));
  bar->setAttribute("position", std::to_string(position));
}

}  // namespace zv
