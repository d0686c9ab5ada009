/*
 * Runs one zvrc viewer process per terminal and connects its pipes to the user-interface thread.
 * launch spawns the viewer and a reader thread; the reader parses output into a bounded inbox and
 * posts drain, which handles messages in order on the UI thread: log lines, password requests
 * answered from memory, the store or the dialog, acceptance that saves the digest, and rejection
 * that asks again. terminals_ holds each MAC's ip, digest and current session; sessions_ keeps
 * every session whose reader has not been joined, so a released session lives until readerDone or
 * closeAll. Posted tasks reach the object only through a weak pointer to self_.
 */
#include "zvc/control/zvrcSession.h"

#include "common/installPaths.h"
#include "htmlview/markup.h"
#include "platform/diagnostics.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/wakeSignal.h"
#include "platform/windowMessages.h"
#include "zvc/control/zvrcMasterPassword.h"
#include "zvc/control/zvrcPassword.h"
#include "zvc/register/selection.h"
#include "zvc/register/terminals.h"
#include "zvc/ui/terminalLog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zv {

// One viewer: what its reader and the user-interface thread share. `input` belongs to
// the user-interface thread, `output` and the child to the reader; the rest is under
// the mutex.
struct zvrcSessions::session {
  macAddress mac;
  pipedChild child;
  wakeSignal wake;  // the reader stops reading when it is raised
  // Joined by readerDone or closeAll, never detached.
  std::thread reader;

  std::mutex mutex;
  // The reader waits here while the inbox is full; it is notified when drain takes a message or
  // stop runs.
  std::condition_variable room;
  std::deque<viewerMessage> inbox;
  // At most one drain task is pending per session; the reader posts only when this is false.
  bool drainPosted = false;
  bool stopping = false;

  // User-interface thread.
  bool busy = false;  // a message of this session is being handled (a dialog may be open)

  // `stopping` is set under the lock before notifying, so a reader blocked in `room` sees it. The
  // wake signal breaks the reader out of waitForInput and waitRaised.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    room.notify_all();
    if (!wake.raise()) logMessage("zvrc: the reader could not be woken");
  }
  bool stopped() {
    std::lock_guard lock(mutex);
    return stopping;
  }
};

namespace {

// The only timer the wait window's procedure reacts to.
constexpr unsigned waitTimerId = 1;

// Reads the viewer's output until it ends or the session is stopped, queueing what it
// says; `post` asks the user-interface thread to take the queue.
void readViewer(zvrcSessions::session& s, std::size_t limit, const std::function<void()>& post) {
  // One parser for the reader's lifetime, so a message split across reads is completed.
  viewerMessageParser parser;
  std::array<unsigned char, 4096> buffer;
  auto queue = [&](viewerMessage&& m) {
    std::unique_lock lock(s.mutex);
    // Back-pressure: with `limit` messages queued the reader blocks, so it stops reading and the
    // viewer's pipe fills instead of memory.
    s.room.wait(lock, [&] { return s.inbox.size() < limit || s.stopping; });
    if (s.stopping) return false;
    s.inbox.push_back(std::move(m));
    // A drain already posted loops until the inbox is empty, so it also takes this message.
    if (s.drainPosted) return true;
    s.drainPosted = true;
    lock.unlock();
    post();
    return true;
  };
  while (true) {
    const wakeSignal::waitResult waited = s.wake.waitForInput(s.child.output.fd());
    if (waited == wakeSignal::waitResult::failed) {
      logMessage("%s", errnoText("zvrc: poll", errno).c_str());
      return;
    }
    if (waited == wakeSignal::waitResult::raised) return;
    long n = s.child.output.read(buffer.data(), buffer.size());
    // A readiness report with nothing to read is retried; end of output (0) or any other error
    // ends the reader.
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return;
    if (!parser.feed(std::span(buffer.data(), std::size_t(n)), queue)) return;
  }
}

}  // namespace

// Prompts the context does not supply fall back to the dialogs; self_ is the pointer that posted
// tasks hold weakly.
zvrcSessions::zvrcSessions(zvrcSessionContext context)
    : context_(std::move(context)), self_(std::make_shared<zvrcSessions*>(this)) {
  passwordPrompts dialogs = dialogPasswordPrompts(context_.windows, context_.owner);
  if (!context_.prompts.box) context_.prompts.box = dialogs.box;
  if (!context_.prompts.askMaster) context_.prompts.askMaster = dialogs.askMaster;
}

zvrcSessions::~zvrcSessions() {
  closeAll();
}

boxAnswer zvrcSessions::box(const std::string& text, boxButtons buttons) {
  return context_.prompts.box(text, buttons);
}

bool zvrcSessions::running(const macAddress& mac) const {
  auto it = terminals_.find(mac);
  return it != terminals_.end() && it->second.current != nullptr;
}

// False for a session that has been released or replaced, even if its viewer still runs.
bool zvrcSessions::isRunning(const terminalState& t, const std::shared_ptr<session>& s) const {
  return s && t.current == s;
}

// Ending first keeps at most one viewer per terminal; the ip is stored before launch reads it.
void zvrcSessions::openSession(const macAddress& mac, uint32_t ip) {
  ZV_ASSERT_UI_THREAD();
  endSession(mac);
  terminals_[mac].ip = ip;
  launch(mac);
}

// Only detaches: the session stays in sessions_ and its reader keeps running until it notices
// `stopping`.
void zvrcSessions::release(terminalState& t) {
  if (!t.current) return;
  std::shared_ptr<session> s = std::move(t.current);
  t.current = nullptr;
  s->child.input.close();
  s->stop();
}

void zvrcSessions::endSession(const macAddress& mac) {
  ZV_ASSERT_UI_THREAD();
  auto it = terminals_.find(mac);
  if (it == terminals_.end() || !it->second.current) return;
  writeToPipe(it->second.current->child.input.fd(), sessionOverByte);
  release(it->second);
}

void zvrcSessions::launch(const macAddress& mac) {
  terminalState& t = terminals_[mac];
  if (t.ip == 0 || t.ip == 0xFFFFFFFFu) {
    box(noTerminalAddressText, boxButtons::ok);
    return;
  }
  std::vector<std::string> argv = context_.viewer;
  if (argv.empty()) argv.push_back(paths().binDir + "zvrc");
  argv.push_back("-w");
  // The owner window id, or 0 without an owner, is passed after -w.
  argv.push_back(std::to_string(context_.owner ? context_.owner() : 0));
  argv.push_back(ipv4Text(t.ip));

  auto s = std::make_shared<session>();
  s->mac = mac;
  if (!s->wake.open()) {
    ZV_INTERNAL_ERROR();
    return;
  }
  std::optional<pipedChild> child = spawnWithPipes(argv);
  if (!child) {
    ZV_INTERNAL_ERROR();
    // Only the wake signal exists yet; no session is recorded.
    s->wake.close();
    return;
  }
  s->child = std::move(*child);
  t.current = s;
  sessions_.push_back(s);

  std::weak_ptr<zvrcSessions*> alive = self_;
  eventLoop* loop = &context_.loop;
  // Each task holds `s`, so the session outlives the task, and calls the step only while self_
  // still exists.
  auto onUi = [alive, loop, s](void (zvrcSessions::*step)(const std::shared_ptr<session>&)) {
    loop->postTask([alive, s, step] {
      if (auto self = alive.lock()) ((*self)->*step)(s);
    });
  };
  // A limit of 0 would never satisfy `size < limit`, leaving the reader blocked until stop.
  std::size_t limit = std::max<std::size_t>(context_.queuedMessages, 1);
  std::chrono::milliseconds grace = context_.grace;
  s->reader = std::thread([s, limit, grace, onUi] {
    readViewer(*s, limit, [&] { onUi(&zvrcSessions::drain); });
    s->child.output.close();
    // Skipped when the UI already ended the session, so readerEnded is not posted for it.
    if (!s->stopped()) onUi(&zvrcSessions::readerEnded);
    // A viewer that closed its output normally leaves at once; one that stays is left
    // alone until its session is ended.
    while (!s->stopped()) {
      // Polled every 100 ms; a reaped child gets pid -1, so endChild is skipped.
      if (waitChild(s->child.pid, std::chrono::milliseconds(0))) {
        s->child.pid = -1;
        break;
      }
      s->wake.waitRaised(std::chrono::milliseconds(100));
    }
    if (s->child.pid > 0) endChild(s->child.pid, grace);
    s->child.pid = -1;
    // Posted last, so the join in readerDone waits only for this thread to return.
    onUi(&zvrcSessions::readerDone);
  });
}

void zvrcSessions::readerEnded(const std::shared_ptr<session>& s) {
  // The viewer closed its output: the session is over (silently).
  auto it = terminals_.find(s->mac);
  // Only the terminal's current session is released; one already replaced is left alone.
  if (it != terminals_.end() && isRunning(it->second, s)) release(it->second);
}

void zvrcSessions::readerDone(const std::shared_ptr<session>& s) {
  auto it = std::find(sessions_.begin(), sessions_.end(), s);
  // closeAll may have joined and removed the session already; returning here avoids a second join.
  if (it == sessions_.end()) return;
  if (s->reader.joinable()) s->reader.join();
  s->wake.close();
  sessions_.erase(it);
}

// Clearing drainPosted under the lock lets the reader post again for later messages. A handler may
// open a modal dialog whose nested loop runs another drain; `busy` makes that nested call return,
// and this loop handles the rest in order.
void zvrcSessions::drain(const std::shared_ptr<session>& s) {
  std::unique_lock lock(s->mutex);
  s->drainPosted = false;
  if (s->busy) return;  // the handler below this one takes the rest
  s->busy = true;
  while (!s->inbox.empty()) {
    viewerMessage m = std::move(s->inbox.front());
    s->inbox.pop_front();
    // Handled without the lock so the reader can keep queueing; the notify tells it a slot is
    // free.
    lock.unlock();
    s->room.notify_all();
    auto it = terminals_.find(s->mac);
    // Messages of an ended session are dropped, as its pipe would have been.
    if (it != terminals_.end() && isRunning(it->second, s)) handle(s, m.type, m.text);
    lock.lock();
  }
  s->busy = false;
}

void zvrcSessions::handle(const std::shared_ptr<session>& s, viewerMessageType type,
                          std::string_view text) {
  const macAddress mac = s->mac;
  switch (type) {
    case viewerMessageType::text:
      // Lines that are empty after cleaning are not logged.
      if (std::string line = viewerLogText(text); !line.empty()) terminalLogLine(mac, line);
      break;
    case viewerMessageType::passwordRequest:
      sendPassword(mac, s);
      break;
    case viewerMessageType::accepted: {
      // Saving may go through the prompts, for example to ask the master password.
      digestText digest = terminals_[mac].rcPassword;
      if (!digest.empty()) saveTerminalPassword(mac, digest, context_.userStore, context_.prompts);
      break;
    }
    case viewerMessageType::rejected:
      rejected(mac);
      break;
  }
}

void zvrcSessions::sendPassword(const macAddress& mac, const std::shared_ptr<session>& s) {
  // With no digest in memory, the store is tried first; the callback given to the load ends this
  // terminal's session. If the load fails, the user is asked.
  if (terminals_[mac].rcPassword.empty()) {
    loadedPassword loaded =
        loadTerminalPassword(mac, context_.prompts, [this, mac] { endSession(mac); });
    if (loaded.ok())
      terminals_[mac].rcPassword = loaded.digest;
    else
      askUser(mac, std::nullopt);
  }
  terminalState& t = terminals_[mac];
  if (t.rcPassword.empty()) {
    endSession(mac);
    return;
  }
  // askUser ends the session before asking, so after a dialog `s` is no longer current; the new
  // viewer sends its own request, which is answered from rcPassword.
  if (!isRunning(t, s)) {
    // A question ended this viewer; the new one asks again and gets the digest.
    launch(mac);
    return;
  }
  // On a failed write the session is released without the session-over byte.
  if (!writeToPipe(s->child.input.fd(), passwordAnswer(t.rcPassword))) {
    box(failedWriteText, boxButtons::ok);
    release(terminals_[mac]);
  }
}

void zvrcSessions::rejected(const macAddress& mac) {
  // Taken before the box, so the time the box stays open counts toward the pause.
  const clock::timePoint rejectedAt = context_.loop.timeSource().now();
  terminals_[mac].rcPassword.clear();
  // Any answer other than OK ends the session.
  if (box(wrongRemotePasswordText, boxButtons::okCancel) != boxAnswer::ok) {
    endSession(mac);
    return;
  }
  removeTerminalPassword(mac);
  // askUser ended the viewer; a new one starts unless a session for the terminal was opened while
  // the dialog ran.
  if (askUser(mac, rejectedAt) && !running(mac)) launch(mac);
  if (terminals_[mac].rcPassword.empty()) endSession(mac);
}

// context_.askPassword, when set, replaces the dialog. True only when a digest was obtained; it is
// stored for the terminal before any wait.
bool zvrcSessions::askUser(const macAddress& mac, std::optional<clock::timePoint> rejectedAt) {
  // The question may take long: the viewer is told now that no password comes.
  endSession(mac);
  digestText digest =
      context_.askPassword
          ? context_.askPassword()
          : askRemotePassword(context_.windows, context_.owner ? context_.owner() : 0,
                              context_.userStore, context_.openStorageTool);
  if (digest.empty()) return false;
  terminals_[mac].rcPassword = digest;
  if (rejectedAt) {
    // The wait covers only the part of rejectionPause that the box and the dialog did not already
    // use.
    auto passed = context_.loop.timeSource().now() - *rejectedAt;
    if (passed < rejectionPause)
      waitAfterRejection(
          std::chrono::duration_cast<std::chrono::milliseconds>(rejectionPause - passed));
  }
  return true;
}

// A modal window that its own timer closes; runModal returns once the procedure calls endModal.
void zvrcSessions::waitAfterRejection(std::chrono::milliseconds remaining) {
  windowSpec spec;
  spec.title = "Внимание";
  spec.width = 420;
  spec.height = 120;
  spec.owner = context_.owner ? context_.owner() : 0;
  // An owner that has closed is dropped, so the window opens with no owner.
  if (spec.owner != 0 && !context_.windows.isOpen(spec.owner)) spec.owner = 0;
  spec.modal = true;
  spec.css = {"/skin/common-body.css"};
  markup body;
  body.open("body").element("p", {}, waitAfterRejectionText).close("body");
  windowId w = context_.windows.openWindow(spec, body.take());
  // If the window does not open, there is no wait.
  if (w == 0) return;
  windowHost* windows = &context_.windows;
  context_.windows.setProcedure(w, [windows, w](message& m) -> std::intptr_t {
    if (m.id == wm::timer && m.wParam == waitTimerId) windows->endModal(w, 0);
    return 0;
  });
  context_.loop.setTimer(w, waitTimerId, remaining);
  context_.windows.runModal(w);
}

// Current sessions first get the session-over byte and are released; then every session, released
// or not, is stopped and its reader joined, so readerDone tasks still pending find nothing to do.
void zvrcSessions::closeAll() {
  for (auto& [mac, t] : terminals_) {
    if (!t.current) continue;
    writeToPipe(t.current->child.input.fd(), sessionOverByte);
    release(t);
  }
  for (const std::shared_ptr<session>& s : sessions_) s->stop();
  for (const std::shared_ptr<session>& s : sessions_) {
    if (s->reader.joinable()) s->reader.join();
    s->wake.close();
  }
  sessions_.clear();
}

// The table keeps a pointer to `selected`, which must outlive it; the command does nothing when no
// terminal is current.
commandTable zvrcSessions::commands(selection& selected) {
  selection* list = &selected;
  return {{"terminal_zvrc", [this, list](uiEvent&) {
             if (const terminal* t = list->current()) openSession(t->mac, t->ip);
           }}};
}

}  // namespace zv
