#pragma once
// The logs of a running console: the four service logs and the terminals' logs, the
// log pipe's listener, the captures of terminals' logs over TCP 779, the one view that
// draws the shown log, and the commands of the terminal page's log panel and of the
// service pages.
//
// The listener's and the captures' threads hand their lines over as records posted to
// the log window (wm::logLine); a terminal-changed report is sent to the main window
// (wm::terminalChanged) and waited for, as is the end of a capture
// (wm::logCaptureEnded). What needs the rest of the console (the list's rows, the
// terminal's page, the register's re-reads) comes in through hooks.
//
// User-interface thread only, apart from the hooks handed to the threads.

#include "common/zvcProtocol.h"
#include "zvc/logs/logCapture.h"
#include "zvc/logs/logDispatch.h"
#include "zvc/logs/logListener.h"
#include "zvc/logs/logWindow.h"
#include "zvc/ui/screen.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// The address the message after saving a terminal's log asks to send it to.
inline constexpr std::string_view supportAddress = "support@zelvar.ru";

// The inside of "panel-logs": the bar of buttons, the log, its scroll bar and the
// terminal actions.
std::string terminalLogPanelHtml(bool showTime);
// The log part of a service page: the bar with "service_logSave" and
// "service_logClear", then the log "service_log" with its scroll bar and
// "service_logEnd". `controls` goes between the two (the service's buttons).
std::string serviceLogHtml(std::string_view controls);

struct logPanelHooks {
  // The log dispatcher's needs (re-read, changed, register, installed version, ARP).
  logDispatchHooks dispatch;
  // The user's "serverTime" setting, read once and written when the box is toggled.
  std::function<bool()> showTime;
  std::function<void(bool)> setShowTime;
  // The installation's logs directory, where saved logs are proposed.
  std::string logsDirectory;
  // Asks for the file a log is saved to (proposed full path); empty: cancelled.
  std::function<std::string(const std::string& proposed)> chooseFile;
};

class logPanel : public screen {
 public:
  logPanel(eventLoop& loop, terminalRegister& terminals, logPanelHooks hooks);
  ~logPanel();
  logPanel(const logPanel&) = delete;
  logPanel& operator=(const logPanel&) = delete;

  // Starts the log pipe's listener. Its death is sent to `mainWindow` (wm::listenerDied).
  // False when the thread cannot start.
  bool startListener(windowId mainWindow, logListenerConfig config = {});
  // Makes captures possible: hellos are checked with `key`; the end of a capture and the
  // terminal-changed report go to `mainWindow`.
  void enableCaptures(windowId mainWindow, const helloKey& key, uint16_t port = logStreamPort);

  // Where records are posted: what the console writes into logs itself.
  recordPoster poster();
  logSet& logs() { return logs_; }
  logWindow& view() { return *view_; }

  // The frame was built in terminals mode: the panel goes into "panel-logs".
  void frameBuilt(document& doc);
  // The current terminal (none: nothing shown).
  void showTerminal(terminal* t);
  // A service page shows its log.
  void showService(logSource source);
  // The capture of the terminal ended (wm::logCaptureEnded).
  void captureEnded(const macAddress& mac);
  bool capturing(const macAddress& mac);

  // The screen: the panel's buttons, the log's scroll bar, "panel-logs" in terminals mode.
  std::string_view screenName() const override { return "logs panel"; }
  commandTable commands() override;
  void scroll(uiEvent& e) override { scrolled(e); }
  void frameBuilt(consoleMode mode, document& doc) override {
    if (mode == consoleMode::terminals) frameBuilt(doc);
  }
  // A move of "log_scrollbar" (position in lines); false for other elements.
  bool scrolled(uiEvent& e);

  // Saves a log to `path` (".txt" appended when missing), as the save button does
  // once the file is chosen; nullopt when that log does not exist, else whether the
  // file was written, with the number of lines.
  struct saved {
    bool written = false;
    std::size_t lines = 0;
    std::string path;
  };
  std::optional<saved> saveTo(logviewControl* log, const std::string& path);
  // The log of a service name ("TFTP", "dhcp"…) or a terminal's MAC; null when none.
  logviewControl* logNamed(std::string_view name);

 private:
  enum class action { start, save, clear, end, showTime };
  friend struct logCommand;
  void run(action what, uiEvent& e);
  void saveShown();
  void refreshPanel();
  document* doc() const;

  eventLoop& loop_;
  terminalRegister& terminals_;
  logPanelHooks hooks_;
  logSet logs_;
  logDispatcher dispatcher_;
  std::unique_ptr<logWindow> view_;
  std::unique_ptr<logListener> listener_;
  std::unique_ptr<logCaptures> captures_;
  terminal* current_ = nullptr;
  elementRef page_;  // "panel-logs" of the current frame
};

}  // namespace zv
