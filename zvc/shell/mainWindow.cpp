#include "zvc/shell/mainWindow.h"

#include "htmlview/dom.h"
#include "htmlview/eventRouter.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"

namespace zv {
namespace {

std::string idOf(const element* e) {
  if (!e) return {};
  return std::string(e->attribute("id").value_or(""));
}

}  // namespace

std::string versionCaptionText(const std::optional<sessionTerminal>& session) {
  if (!session || session->version.empty()) return {};
  return "Zelvar v." + session->version + " on " + session->mac.directoryName();
}

mainWindow::mainWindow(windowHost& windows, eventLoop& loop, const installedVersions& versions,
                       std::string skinDirectory, mainWindowHooks hooks)
    : windows_(windows),
      loop_(loop),
      versions_(versions),
      skin_(std::move(skinDirectory)),
      hooks_(std::move(hooks)) {
  tools_.setPageSource([this](int tool) { return screens_.toolPage(tool); });
  // The frame's own controls: the mode buttons and the tools list.
  commandTable modes = {
      {"terminals", [this](uiEvent&) { openTerminals(); }},
      {"tools", [this](uiEvent&) { openTool(tools_.currentTool()); }},
  };
  eventTable events = {{eventKind::selectionChanged, "utility_widget", [this](uiEvent& e) {
                          if (e.target) tools_.selectTool(*e.target);
                        }}};
  modeButtons_ = std::make_unique<tableScreen>("frame", std::move(modes), std::move(events));
  addScreen(*modeButtons_);
}

mainWindow::~mainWindow() {
  if (window_ != 0 && windows_.isOpen(window_)) {
    for (unsigned id : {versionCaptionTimer.id, onlineTimer.id, lastSeenTimer.id})
      loop_.killTimer(window_, id);
    windows_.setEventHandler(window_, nullptr);
    windows_.setProcedure(window_, nullptr);
  }
}

bool mainWindow::addScreen(screen& s) {
  if (!screens_.add(s)) return false;
  s.attached(*this);
  return true;
}

document* mainWindow::doc() const {
  if (window_ != 0) return windows_.doc(window_);
  return pending_.get();
}

std::unique_ptr<document> mainWindow::buildDocument() {
  auto built = std::make_unique<document>();
  built->load(mainDocumentHtml(skin_));
  addEditMenus(*built);
  pending_ = std::move(built);
  mode_ = consoleMode::terminals;
  buildMainFrame();
  return std::move(pending_);
}

void mainWindow::attach(windowId window) {
  window_ = window;
  windows_.setEventHandler(window, [this](uiEvent& e) { return handleEvent(e); });
  windows_.setProcedure(window, [this](message& m) { return procedure(m); });
  if (hooks_.pollSession) hooks_.pollSession();
  refreshVersionCaption();
  for (const consoleTimer& t : {versionCaptionTimer, onlineTimer, lastSeenTimer})
    loop_.setTimer(window, t.id, t.period);
}

void mainWindow::setMode(consoleMode mode) {
  mode_ = mode;
  buildMainFrame();
}

void mainWindow::buildMainFrame() {
  document* d = doc();
  if (!d) return;
  elementRef body = d->selectFirst("body");
  if (!body) {
    ZV_INTERNAL_ERROR();
    return;
  }
  mainFrameChoices choices;
  choices.mode = mode_;
  bootMediaButtons(versions_, choices);
  if (mode_ == consoleMode::terminals)
    choices.versionSelect =
        toUtf8(versions_.versionSelectHtml(u"options_version", versions_.defaultSpec()));
  body->setInnerHtml(mainFrameHtml(choices));
  // The caption is written anew into the new frame.
  captionKnown_ = false;
  if (window_ != 0) refreshVersionCaption();
  for (screen* s : screens_.screens()) s->frameBuilt(mode_, *d);
  if (mode_ == consoleMode::tools) tools_.frameBuilt(*d);
}

void mainWindow::refreshVersionCaption() {
  std::optional<sessionTerminal> session;
  if (hooks_.session) session = hooks_.session();
  std::optional<std::pair<std::string, std::string>> now;
  if (session) now.emplace(session->version, session->mac.directoryName());
  if (captionKnown_ && now == lastSession_) return;
  document* d = doc();
  elementRef caption = d ? d->byId("ver_caption") : elementRef();
  if (!caption) {
    // Tools mode has no caption; the terminals frame gets it when it is built.
    if (mode_ == consoleMode::terminals) ZV_INTERNAL_ERROR();
    return;
  }
  caption->setText(versionCaptionText(session));
  lastSession_ = now;
  captionKnown_ = true;
}

bool mainWindow::mayLeaveTerminal() {
  for (screen* s : screens_.screens())
    if (!s->mayLeave()) return false;
  return true;
}

void mainWindow::openTool(int tool) {
  if (!mayLeaveTerminal()) return;
  tools_.setCurrentTool(tool);
  setMode(consoleMode::tools);
}

void mainWindow::openTerminals() {
  setMode(consoleMode::terminals);
}

void mainWindow::selectPanel(std::string_view panel) {
  document* d = doc();
  eventRouter* router = window_ != 0 ? windows_.router(window_) : nullptr;
  elementRef tabs = d ? d->byId("main_tabs") : elementRef();
  if (!tabs) return;
  if (!router) {
    // The window is not open yet: the tab set reads the selected tab when it attaches.
    for (elementRef& e : tabs->selectAll(":root>.strip>[panel], :root>[name]")) {
      bool chosen = e->attribute("panel") == panel || e->attribute("name") == panel;
      if (chosen) {
        e->setAttribute("selected", "");
      } else {
        e->removeAttribute("selected");
      }
    }
    return;
  }
  methodCall call = methodCall::named("select", std::string(panel));
  if (!router->callMethod(*tabs, call))
    logMessage("No tab of the panel %.*s.", int(panel.size()), panel.data());
}

void mainWindow::post(unsigned message) {
  if (window_ != 0) {
    loop_.post(window_, message);
  } else {
    for (screen* s : screens_.screens()) s->message(message);
  }
}

bool mainWindow::closeRequested() {
  if (!mayLeaveTerminal()) return false;
  if (hooks_.saveSettings) hooks_.saveSettings();
  return true;
}

bool mainWindow::runCommand(const std::string& id, const uiEvent* from) {
  const screenAction* run = screens_.command(id);
  if (!run) return false;
  if (!*run) return true;
  screenAction a = *run;
  uiEvent e;
  if (from && from->source) {
    // Items of one menu share their id: the one clicked is the source.
    e = *from;
  } else if (document* d = doc()) {
    if (elementRef source = d->byId(id)) {
      e = uiEvent::behavior(eventKind::buttonClick, *source);
    }
  }
  a(e);
  return true;
}

bool mainWindow::dispatchById(eventKind kind, element* from, uiEvent& e, bool walkUp) {
  for (element* at = from; at; at = walkUp ? at->parent() : nullptr) {
    std::string id = idOf(at);
    if (!id.empty()) {
      if (const screenAction* run = screens_.handler(kind, id)) {
        if (*run) {
          screenAction a = *run;  // the handler may rebuild what holds it
          a(e);
        }
        return true;
      }
    }
    if (!walkUp) break;
  }
  return false;
}

bool mainWindow::handleEvent(uiEvent& e) {
  switch (e.kind) {
    case eventKind::buttonClick:
    case eventKind::menuItemClick: {
      std::string id = idOf(e.source.get());
      if (!id.empty() && screens_.command(id)) return runCommand(id, &e);
      // A control of a panel whose markup comes from elsewhere (a version's video
      // panel): the panel's handler for clicks.
      return e.kind == eventKind::buttonClick &&
             dispatchById(eventKind::buttonClick, e.source.get(), e, true);
    }
    case eventKind::key: {
      bool ctrl = e.mods.ctrl && !e.mods.alt;
      if (ctrl && (e.key == "s" || e.key == "S")) return runCommand("save_config");
      if (ctrl && (e.key == "z" || e.key == "Z")) return runCommand("restore_config");
      if (e.key == "Enter" && !e.mods.ctrl && !e.mods.alt)
        return dispatchById(eventKind::key, e.target.get(), e, true);
      return false;
    }
    case eventKind::dblclick:
      return dispatchById(eventKind::dblclick, e.target.get(), e, true);
    case eventKind::contextmenu:
      // A list's own context menu (the terminals list's rows), else the screens' mouse.
      if (dispatchById(eventKind::contextmenu, e.target.get(), e, true)) return true;
      mouseToScreens(e);
      return false;
    case eventKind::click:
    case eventKind::drop:
      mouseToScreens(e);
      return false;
    case eventKind::input:
    case eventKind::select:
      for (screen* s : screens_.screens()) s->edit(e);
      return false;
    case eventKind::scroll:
      for (screen* s : screens_.screens()) s->scroll(e);
      return false;
    case eventKind::resized:
      for (screen* s : screens_.screens()) s->resized(e);
      return true;
    case eventKind::elementExpanded: {
      // A tab became current: the panels switch.
      if (!e.target || !e.target->attribute("panel")) return false;
      return dispatchById(eventKind::elementExpanded, e.target.get(), e, false) ||
             dispatchById(eventKind::elementExpanded, doc()->byId("main_tabs").get(), e, false);
    }
    case eventKind::selectionChanged:
    case eventKind::editValueChanged:
    case eventKind::popupReady:
    case eventKind::popupDismissed:
    case eventKind::tableRowDoubleClick:
      // By the source's id, or by a list or table the source is in.
      return dispatchById(e.kind, e.source.get(), e, true);
    default:
      return false;
  }
}

std::intptr_t mainWindow::procedure(message& m) {
  switch (m.id) {
    case wm::timer:
      timer(unsigned(m.wParam));
      return 0;
    case wm::listenerDied:
      messageBox("Умер поток Listener.", "Критическая ошибка", boxButtons::ok, boxIcon::error);
      loop_.quit(1);
      return 0;
    case wm::logLine:
      ZV_INTERNAL_ERROR();
      return 0;
    case wm::logCaptureEnded:
      if (macAddress* mac = m.payload.get<macAddress>(); mac && hooks_.logCaptureEnded)
        hooks_.logCaptureEnded(*mac);
      return 0;
    case wm::terminalChanged:
      if (!hooks_.terminalChanged) return 0;
      if (macAddress* mac = m.payload.get<macAddress>()) hooks_.terminalChanged(*mac);
      // The discovery receiver's batch: the terminals that answered together.
      if (auto* macs = m.payload.get<std::vector<macAddress>>())
        for (const macAddress& each : *macs) hooks_.terminalChanged(each);
      return 0;
    case wm::closeAtOnce:
      // Another console takes over: no leave check, nothing saved, exit code 0.
      logMessage("Zelvar Center: another console takes over; this one ends.");
      if (hooks_.exitNow) {
        hooks_.exitNow(0);
      } else {
        loop_.quit(0);
      }
      return 0;
    default:
      if (m.id >= wm::rebuildTemplates && m.id <= wm::deleteConnection) {
        for (screen* s : screens_.screens()) s->message(m.id);
        return 0;
      }
      return 0;
  }
}

void mainWindow::mouseToScreens(uiEvent& e) {
  for (screen* s : screens_.screens())
    if (s->mouse(e)) return;
}

void mainWindow::timer(unsigned id) {
  if (id == versionCaptionTimer.id) {
    if (hooks_.pollSession) hooks_.pollSession();
    refreshVersionCaption();
    return;
  }
  for (screen* s : screens_.screens()) s->tick(id, mode_);
}

}  // namespace zv
