#pragma once
// zvrc_win: remote-control sessions. "terminal_zvrc" starts the viewer `zvrc` (Bin/zvrc)
// for the current terminal as a child process: "zvrc -w WINDOW A.B.C.D", its standard
// input and output on pipes (zvrcMessages.h). The console answers the viewer's
// password requests with the terminal's digest (stored, or asked from the user), stores
// the digest once the terminal accepted it, asks again after a rejection (never sooner
// than 11 seconds after it), and writes the viewer's text lines into the terminal's log.
//
// One session per terminal: a second "terminal_zvrc" tells the running viewer that its
// session is over (a single 0 byte) and starts a new one. Every question to the user
// ends the session first and starts a fresh viewer afterwards, so a viewer never waits
// on an open dialog. The digest travels only through the viewer's standard input,
// never on a command line, in the environment or in a log.
//
// Threads. Each session has one reader thread: it reads the viewer's output, parses it
// and queues the messages (at most `queuedMessages`; then it stops reading, and the
// viewer waits); the user-interface thread takes them from there through the event
// loop and does everything else: the dialogs, the files, the log. A reader owns its
// child: when its session ends it waits `grace` for the viewer to leave, then
// terminates it, and reaps it. The reader of an ended session never touches a newer
// session of the same terminal: each launch is a session object of its own.
//
// The object belongs to the user-interface thread; closeAll() (also run by the
// destructor) ends every viewer and joins every reader.

#include "common/aes_encrypt.h"
#include "common/mac.h"
#include "htmlview/events.h"
#include "htmlview/windowHost.h"
#include "platform/eventLoop.h"
#include "platform/registry.h"
#include "zvc/control/passwordStore.h"
#include "zvc/control/zvrcMessages.h"
#include "zvc/ui/screen.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv {

class selection;

inline constexpr const char* noTerminalAddressText = "Не указан корректный IP терминала.";
inline constexpr const char* wrongRemotePasswordText =
    "Указан неверный пароль для удаленного управления терминалом.\nПо умолчанию пароль ZVRC "
    "совпадает с паролем на Setup и HTTPS, указанным в DHCP, или при создании загрузочной "
    "microSD/USB, или в меню Setup на терминале.\nВведите пароль заново.";
inline constexpr const char* waitAfterRejectionText =
    "Пожалуйста, подождите 10 секунд после неправильного ввода пароля...";
inline constexpr const char* failedWriteText = "Failed to write 2 child";
inline constexpr const char* sessionBoxCaption = "Zelvar";
// No new viewer starts sooner than this after a rejected password.
inline constexpr std::chrono::milliseconds rejectionPause{11000};

struct zvrcSessionContext {
  eventLoop& loop;
  windowHost& windows;
  registryStore& userStore;  // ZVRC_savePasswords and ZVRC_saveType
  // The main window: the owner of the dialogs and the number after "-w".
  std::function<windowId()> owner{};
  // The storage tool of the tools panel (the password dialog's link).
  std::function<void()> openStorageTool{};
  // The viewer's program and any leading arguments; empty: Bin/zvrc.
  std::vector<std::string> viewer{};
  // How long an ended viewer has to leave before SIGTERM, and again before SIGKILL.
  std::chrono::milliseconds grace{1000};
  // Messages a session's reader queues for the user-interface thread at most.
  std::size_t queuedMessages = 64;
  // The password dialog; empty: askRemotePassword over `owner`.
  std::function<digestText()> askPassword{};
  // Boxes and the master password dialog; empty members: dialogPasswordPrompts.
  passwordPrompts prompts{};
};

class zvrcSessions {
 public:
  explicit zvrcSessions(zvrcSessionContext context);
  ~zvrcSessions();
  zvrcSessions(const zvrcSessions&) = delete;
  zvrcSessions& operator=(const zvrcSessions&) = delete;

  // "terminal_zvrc": ends the terminal's running session, then starts a viewer for the
  // address (0.0.0.0 or 255.255.255.255: the box, nothing started).
  void openSession(const macAddress& mac, uint32_t ip);
  // Tells the viewer the session is over and lets it go; nothing when none runs.
  void endSession(const macAddress& mac);
  bool running(const macAddress& mac) const;
  // Viewers started and not yet reaped.
  std::size_t viewers() const { return sessions_.size(); }

  // At shutdown: every viewer is told its session is over, given `grace` to leave,
  // then terminated; every reader is joined and every child reaped.
  void closeAll();

  // "terminal_zvrc" for the selection's current terminal: the rows of its screen.
  commandTable commands(selection& selected);

  struct session;

 private:
  struct terminalState {
    std::shared_ptr<session> current;  // the running session, if any
    digestText rcPassword;             // the digest the next request is answered with
    uint32_t ip = 0;                   // where the last viewer was sent
  };

  void launch(const macAddress& mac);
  void release(terminalState& t);
  bool isRunning(const terminalState& t, const std::shared_ptr<session>& s) const;
  void drain(const std::shared_ptr<session>& s);
  void handle(const std::shared_ptr<session>& s, viewerMessageType type, std::string_view text);
  void sendPassword(const macAddress& mac, const std::shared_ptr<session>& s);
  void rejected(const macAddress& mac);
  bool askUser(const macAddress& mac, std::optional<clock::timePoint> rejectedAt);
  void waitAfterRejection(std::chrono::milliseconds remaining);
  void readerEnded(const std::shared_ptr<session>& s);
  void readerDone(const std::shared_ptr<session>& s);
  boxAnswer box(const std::string& text, boxButtons buttons);

  zvrcSessionContext context_;
  std::map<macAddress, terminalState> terminals_;
  std::vector<std::shared_ptr<session>> sessions_;  // every session whose reader runs
  std::shared_ptr<zvrcSessions*> self_;             // tasks in the queue check it
};

}  // namespace zv
