/*
 * Builds the markup of the terminal log panel and of a service log row, and drives that panel.
 * logPanel owns the log window (view_), the dispatcher that sorts records into logs_, and
 * optionally the listener and the terminal captures. Both producers reach the window through
 * poster(), which posts each record to the window's event loop; the window then hands it to
 * dispatcher_.dispatchLogRecord. The page's buttons reach run() through the id table from
 * commands(). Nothing is touched in the page until frameBuilt has found "panel-logs".
 */
#include "zvc/logs/logPanel.h"

#include "htmlview/behavior.h"
#include "htmlview/markup.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"
#include "zvc/register/statusFeed.h"
#include "zvc/register/terminals.h"
#include "zvc/ui/messageBox.h"
#include "zvc/ui/terminalLog.h"

#include <chrono>

namespace zv {
namespace {

// Must equal the ids written by terminalLogPanelHtml: refreshPanel looks them up by these strings,
// and a mismatch makes byId return nothing, so the refresh is skipped without a word.
constexpr const char* startId = "terminals_logStart";
constexpr const char* portId = "WOL_port";

}  // namespace

// The commands and which log they act on: the terminal page's or a service page's.
struct logCommand {
  using action = logPanel::action;
  const char* id;
  action what;
};

namespace {

// The terminal and service pages share save, clear and end; run() acts on whatever log view_
// shows, not on the page the button sits on.
constexpr logCommand logCommands[] = {
    {"terminals_logStart", logCommand::action::start},
    {"terminals_logSave", logCommand::action::save},
    {"terminals_logClear", logCommand::action::clear},
    {"terminals_logEnd", logCommand::action::end},
    {"serverTime", logCommand::action::showTime},
    {"service_logSave", logCommand::action::save},
    {"service_logClear", logCommand::action::clear},
    {"service_logEnd", logCommand::action::end},
};

// scrolled() recognises the bar by the id "log_scrollbar", so both panels' bars share it.
void scrollBar(markup& m) {
  m.element("widget", {{"id", "log_scrollbar"},
                       {"type", "vscrollbar"},
                       {"range", 0},
                       {"page", 0},
                       {"position", 0}});
}

void endButton(markup& m, const char* id) {
  m.element("button", {{"id", id}, {"class", "command"}, {"title", "К последней строке"}}, "_");
}

void commandButton(markup& m, const char* id, const char* kind, const char* title,
                   const char* caption) {
  m.element("button", {{"id", id}, {"class", kind}, {"title", title}}, caption);
}

}  // namespace

// showTime sets the "serverTime" checkbox; the WOL port's 7 is overwritten by refreshPanel once
// the frame is built.
std::string terminalLogPanelHtml(bool showTime) {
  markup m;
  m.open("div", {{"class", "div_h"}});
  m.open("button", {{"id", "terminals_logStart"},
                    {"class", "command playbutton"},
                    {"title", "НАЖМИТЕ сюда, чтобы получить лог с терминала"}});
  m.element("b", {}, "НАЖМИТЕ сюда").text(",").open("br").text(" чтобы получить ");
  m.element("b", {}, "лог с терминала").close("button");
  commandButton(m, "terminals_logSave", "command savebutton", "Сохранить лог", "Сохранить лог");
  commandButton(m, "terminals_logClear", "command deletebutton", "Очистить лог", "Очистить лог");
  m.open("label").open(
      "input", {{"type", "checkbox"}, {"id", "serverTime"}, attr::flag("checked", showTime)});
  m.text("server time").close("label").close("div");
  m.open("div", {{"class", "div_h logbox"}})
      .element("widget", {{"id", "terminal_log"}, {"type", "logview"}});
  scrollBar(m);
  endButton(m, "terminals_logEnd");
  m.close("div").open("div", {{"class", "div_h"}});
  m.element("button", {{"id", "reboot_terminal"}, {"class", "command"}}, "Перегрузить терминал");
  m.element("button", {{"id", "shutdown_terminal"}, {"class", "command"}}, "Выключить терминал");
  m.element("button", {{"id", "WOL"}, {"class", "command"}}, "Wake On Lan").text(" WOL порт: ");
  m.open("input", {{"type", "text"},
                   {"id", "WOL_port"},
                   {"size", 5},
                   {"maxlength", 5},
                   {"filter", "0~9"},
                   {"value", 7}});
  return m.close("div").take();
}

// controls is inserted as markup into the same row, after the clear button and before the row
// closes.
std::string serviceLogHtml(std::string_view controls) {
  markup m;
  m.open("div", {{"class", "div_h"}}).element("b", {}, "Лог:");
  commandButton(m, "service_logSave", "command savebutton", "Сохранить лог", "Сохранить лог");
  commandButton(m, "service_logClear", "command deletebutton", "Очистить", "Очистить");
  m.append(controls).close("div");
  m.open("div", {{"class", "div_h logbox"}})
      .element("widget", {{"id", "service_log"}, {"type", "logview"}});
  scrollBar(m);
  endButton(m, "service_logEnd");
  return m.close("div").take();
}

// view_ is made in the body because its callback uses dispatcher_, which must already exist.
logPanel::logPanel(eventLoop& loop, terminalRegister& terminals, logPanelHooks hooks)
    : loop_(loop),
      terminals_(terminals),
      hooks_(std::move(hooks)),
      dispatcher_(terminals, logs_, hooks_.dispatch) {
  view_ = std::make_unique<logWindow>(loop_, logs_, [this](std::span<const uint8_t> record) {
    dispatcher_.dispatchLogRecord(record);
  });
  // Without a showTime hook the window keeps its own setting.
  if (hooks_.showTime) view_->setShowTime(hooks_.showTime());
  setLogViewHooks({[this](element& e) { view_->attached(e); },
                   [this](element& e) { view_->detached(e); },
                   [this](element& e, uiEvent& event) { return view_->viewEvent(e, event); }});
  // The console's own lines for a terminal ("[zvc.exe] …") go to that terminal's log.
  setTerminalLogHandler([this](const macAddress& mac, std::string_view line) {
    dispatcher_.terminalText(mac, line);
  });
}

logPanel::~logPanel() {
  // The threads end first: they post to the log window and send to the main window.
  listener_.reset();
  captures_.reset();
  // The handlers capture this, so they are cleared before the object goes away.
  setTerminalLogHandler(nullptr);
  setLogViewHooks({});
}

// Captures the loop by reference and the window id by value, so the loop must outlive every thread
// holding a poster; each record is moved into the posted payload.
recordPoster logPanel::poster() {
  return [&loop = loop_, window = view_->window()](logRecord record) {
    loop.post(window, wm::logLine, messagePayload::of(std::move(record)));
  };
}

// Lines are posted, but terminal changes and the listener's death are sent, so those threads wait
// for the main window. Returns false when the listener thread could not be started.
bool logPanel::startListener(windowId mainWindow, logListenerConfig config) {
  logListenerHooks hooks;
  hooks.post = poster();
  hooks.terminalChanged = [&loop = loop_, mainWindow](const macAddress& mac) {
    loop.send(mainWindow, wm::terminalChanged, messagePayload::of(mac));
  };
  hooks.died = [&loop = loop_, mainWindow] { loop.send(mainWindow, wm::listenerDied); };
  listener_ = logListener::start(std::move(hooks), std::move(config));
  return listener_ != nullptr;
}

// A second call replaces captures_, destroying the earlier ones. The ARP source comes from the
// dispatch hooks when one is given, otherwise the system's.
void logPanel::enableCaptures(windowId mainWindow, const helloKey& key, uint16_t port) {
  captureHooks hooks;
  hooks.key = key;
  recordPoster post = poster();
  hooks.terminalLog = [post](const macAddress& mac, std::string_view text) {
    postTerminalLine(post, mac, text);
  };
  hooks.terminalChanged = [&loop = loop_, mainWindow](const macAddress& mac) {
    loop.send(mainWindow, wm::terminalChanged, messagePayload::of(mac));
  };
  hooks.ended = [&loop = loop_, mainWindow](const macAddress& mac) {
    loop.send(mainWindow, wm::logCaptureEnded, messagePayload::of(mac));
  };
  hooks.arp = hooks_.dispatch.arp ? hooks_.dispatch.arp : systemArpSource();
  hooks.dhcpQuery = cachedDhcpAddressQuery();
  hooks.port = port;
  captures_ = std::make_unique<logCaptures>(std::move(hooks));
}

// nullptr until frameBuilt has found the page, and for good if it never does.
document* logPanel::doc() const {
  return page_ ? page_->ownerDocument() : nullptr;
}

void logPanel::frameBuilt(document& doc) {
  page_ = doc.byId("panel-logs");
  if (!page_) {
    // page_ stays null, so every later refreshPanel and doc() call does nothing.
    ZV_INTERNAL_ERROR();
    return;
  }
  page_->setInnerHtml(terminalLogPanelHtml(view_->showTime()));
  // showTerminal may have run before the frame existed; the remembered terminal is applied to the
  // new page.
  view_->showTerminal(current_);
  refreshPanel();
}

void logPanel::showTerminal(terminal* t) {
  current_ = t;
  view_->showTerminal(t);
  refreshPanel();
}

void logPanel::showService(logSource source) {
  view_->showService(source);
}

bool logPanel::capturing(const macAddress& mac) {
  return captures_ && captures_->running(mac);
}

void logPanel::captureEnded(const macAddress& mac) {
  (void)mac;  // the captures forget a finished one themselves
  refreshPanel();
}

// The start button is disabled while a capture of the current terminal runs. The port field shows
// the terminal's wolPort, or 7 when it is 0 or no terminal is chosen: wolPort 9 gives "9", none
// gives "7".
void logPanel::refreshPanel() {
  document* d = doc();
  if (!d) return;
  if (elementRef start = d->byId(startId)) {
    bool running = current_ && capturing(current_->mac);
    start->setStates(running ? uint32_t(stateDisabled) : 0u,
                     running ? 0u : uint32_t(stateDisabled));
  }
  if (elementRef port = d->byId(portId))
    port->setValue(std::to_string(current_ && current_->wolPort != 0 ? current_->wolPort : 7));
}

commandTable logPanel::commands() {
  commandTable rows;
  for (const logCommand& c : logCommands)
    rows.push_back({c.id, [this, what = c.what](uiEvent& e) { run(what, e); }});
  return rows;
}

void logPanel::run(action what, uiEvent& e) {
  switch (what) {
    // Returns doing nothing when there is no terminal, enableCaptures was never called, or a
    // capture is already running; a failed start is only reported.
    case action::start:
      // Disabled while its capture runs; a terminal without a record has nothing to fetch.
      if (!current_ || !captures_ || capturing(current_->mac)) return;
      if (!captures_->start(*current_)) ZV_INTERNAL_ERROR();
      refreshPanel();
      return;
    case action::save:
      saveShown();
      return;
    case action::clear:
      view_->clearShown();
      return;
    case action::end:
      view_->scrollToEnd();
      return;
    case action::showTime: {
      // Takes the checkbox's checked state when the event carries its source, otherwise toggles
      // the current setting.
      bool show = e.source ? e.source->hasState(stateChecked) : !view_->showTime();
      view_->setShowTime(show);
      if (hooks_.setShowTime) hooks_.setShowTime(show);
      return;
    }
  }
}

// True only for the log scrollbar, so the caller stops handling the event there; e.y is the new
// position.
bool logPanel::scrolled(uiEvent& e) {
  if (!e.target || e.target->attribute("id") != "log_scrollbar") return false;
  view_->scrollBarMoved(e.y);
  return true;
}

// An empty or missing log saves nothing. A terminal log is named after its MAC, and when no
// capture runs a yes to the question returns without saving. A service log is named by finding the
// service whose log is the shown one; with no match the name stays empty. An empty chosen path
// cancels.
void logPanel::saveShown() {
  logviewControl* log = view_->shown();
  if (!log || log->count() == 0) return;
  const terminal* t = view_->showsTerminal() ? view_->shownTerminal() : nullptr;
  std::string name;
  if (t) {
    name = t->mac.directoryName();
    if (!capturing(t->mac) &&
        messageBox(std::string(saveWithoutCaptureQuestion), std::string(saveWithoutCaptureCaption),
                   boxButtons::yesNo, boxIcon::question) == boxAnswer::yes)
      return;
  } else {
    for (const bootService& service : bootServices)
      if (logs_.service(service.source) == log) name = service.name;
  }
  std::string proposed =
      hooks_.logsDirectory + proposedLogFileName(name, std::chrono::system_clock::now());
  std::string chosen = hooks_.chooseFile ? hooks_.chooseFile(proposed) : std::string();
  if (chosen.empty()) return;
  std::optional<saved> result = saveTo(log, chosen);
  if (!result || !result->written) {
    internalErrorBox(__FILE__, __LINE__, "saveLog");
    return;
  }
  if (t)
    messageBox(std::string(sendLogNotice) + std::string(supportAddress),
               std::string(sendLogCaption), boxButtons::ok, boxIcon::information);
}

// The path always gets the .txt extension; a log of zero lines counts as written without saveLog
// being called.
std::optional<logPanel::saved> logPanel::saveTo(logviewControl* log, const std::string& path) {
  if (!log) return std::nullopt;
  saved result;
  result.path = withTxtExtension(path);
  result.lines = log->count();
  result.written = result.lines == 0 || log->saveLog(result.path);
  return result;
}

// Service names match case-insensitively first; otherwise the name must parse as a colon-separated
// MAC such as "00:11:22:33:44:55", and a MAC of no registered terminal gives nullptr.
logviewControl* logPanel::logNamed(std::string_view name) {
  for (const bootService& service : bootServices)
    if (equalsNoCase(name, service.name)) return logs_.service(service.source);
  std::optional<macAddress> mac = parseMac(name, ':');
  if (!mac) return nullptr;
  terminal* t = terminals_.findByMac(*mac);
  return t ? &logs_.of(*t) : nullptr;
}

}  // namespace zv
