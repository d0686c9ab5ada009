#include "zvc/shell/console.h"

#include "common/installPaths.h"
#include "common/zvcProtocol.h"
#include "htmlview/dom.h"
#include "platform/controlSocket.h"
#include "platform/diagnostics.h"
#include "platform/eventLoop.h"
#include "platform/sockets.h"
#include "platform/terminalInput.h"
#include "zvc/register/consoleState.h"
#include "zvc/shell/configurator.h"
#include "zvc/shell/consoleSession.h"
#include "zvc/shell/gallery.h"
#include "zvc/shell/instanceGuard.h"
#include "zvc/ui/consoleUi.h"
#include "zvc/ui/messageBox.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

// Where `--gallery` finds the style sheets without an installation: the skin of the
// source tree the program was built from.
#ifndef ZV_SKIN_SOURCE_DIR
#define ZV_SKIN_SOURCE_DIR ""
#endif

namespace zv {
namespace {

void printUsage() {
  std::cout << "usage: zvcenter [--no-browser] [--exit-after-start] [--gallery [--skin DIR]]\n"
               "Reads the installation from ZELVAR_HKLM (default /etc/zelvar/registry.conf)\n"
               "and serves the console on 127.0.0.1, port ZELVAR_PORT (default "
            << defaultConsolePort
            << ").\n"
               "  --no-browser        do not open a browser window; open the printed address\n"
               "  --exit-after-start  start, print what was found and the address, then exit\n"
               "  --gallery           show the gallery of controls instead of the console;\n"
               "                      needs no installation, only the skin's style sheets\n"
               "  --skin DIR          the skin directory of the gallery (default: the source\n"
               "                      tree's skin/, "
            << (*ZV_SKIN_SOURCE_DIR ? ZV_SKIN_SOURCE_DIR : "not known") << ")\n";
}

using json = nlohmann::json;

// How long a request waits for the user-interface thread (a modal window does not hold
// it up: modal loops run tasks too).
constexpr std::chrono::milliseconds controlTaskPatience{1500};

// zvctl log save: the log saved on the user-interface thread, which owns the logs.
std::string answerLogSave(eventLoop& loop, consoleSession& session, const json& request) {
  const json& log = request.value("log", json());
  const json& file = request.value("file", json());
  if (!log.is_string() || !file.is_string() || file.get_ref<const std::string&>().empty() ||
      file.get_ref<const std::string&>().front() != '/')
    return json{{"ok", false}, {"error", "A log and an absolute file name are needed."}}.dump();
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = answer->get_future();
  bool queued = loop.postTask([&session, answer, name = log.get<std::string>(),
                               path = file.get<std::string>()] {
    logPanel& logs = session.logs();
    std::optional<logPanel::saved> saved = logs.saveTo(logs.logNamed(name), path);
    if (!saved) {
      answer->set_value(json{{"ok", false}, {"error", "No such log: " + name + "."}}.dump());
    } else if (!saved->written) {
      answer->set_value(
          json{{"ok", false}, {"error", "The log could not be written to " + saved->path + "."}}
              .dump());
    } else {
      answer->set_value(json{{"ok", true}, {"file", saved->path}, {"lines", saved->lines}}.dump());
    }
  });
  if (!queued || result.wait_for(controlTaskPatience) != std::future_status::ready)
    return json{{"ok", false}, {"error", "The console did not answer in time."}}.dump();
  return result.get();
}

// One request of zvctl on the control socket: {"command":"url"} gives a fresh one-time
// address of the console; {"command":"logSave","log":L,"file":F} saves a log.
std::string answerControl(consoleUi& ui, eventLoop& loop, consoleSession& session,
                          const std::string& text) {
  json request = json::parse(text, nullptr, false);
  if (request.is_object() && request.value("command", json()) == "url") {
    std::string url = ui.newLaunchUrl();
    if (!url.empty()) return json{{"ok", true}, {"url", url}}.dump();
    return json{{"ok", false}, {"error", "No address could be made."}}.dump();
  }
  if (request.is_object() && request.value("command", json()) == "logSave")
    return answerLogSave(loop, session, request);
  return json{{"ok", false}, {"error", "Unknown request."}}.dump();
}

// The command line of zvcenter.
struct commandLine {
  consoleUiOptions options;
  bool gallery = false;
  std::string skin;  // --skin DIR, for the gallery only
};

// Reads the options into `line`. An exit code when the program ends here: 0 after
// --help, 2 for an option it does not know.
std::optional<int> readCommandLine(int argc, char** argv, commandLine& line) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printUsage();
      return 0;
    }
    if (std::strcmp(argv[i], "--no-browser") == 0) {
      line.options.openBrowser = false;
    } else if (std::strcmp(argv[i], "--exit-after-start") == 0) {
      line.options.exitAfterStart = true;
    } else if (std::strcmp(argv[i], "--gallery") == 0) {
      line.gallery = true;
    } else if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
      line.skin = argv[++i];
    } else {
      std::cerr << "zvcenter: unknown option " << argv[i] << "\n";
      return 2;
    }
  }
  return std::nullopt;
}

// ZELVAR_PORT, when set, is the browser host's port; a value that is no port is told
// and the default kept.
void readPortFromEnvironment(consoleUiOptions& options) {
  const char* port = std::getenv("ZELVAR_PORT");
  if (!port || !*port) return;
  if (auto parsed = parsePort(port)) {
    options.port = *parsed;
  } else {
    std::cerr << "zvcenter: ZELVAR_PORT \"" << port << "\" is not a port; using "
              << defaultConsolePort << "\n";
  }
}

// The gallery shows only the engine's controls: no installation, no start-up steps.
int showGallery(consoleUiOptions options, const std::string& skin) {
  options.skinDirectory = skin.empty() ? std::string(ZV_SKIN_SOURCE_DIR) : skin;
  if (!options.skinDirectory.empty() && options.skinDirectory.back() != '/')
    options.skinDirectory += '/';
  return runGallery(std::move(options));
}

// A message box asked on the terminal the console was started from. Ctrl+C at a
// question ends the console, which holds nothing yet.
boxAnswer askOnTerminal(const std::string& text, const std::string& caption, boxButtons buttons,
                        boxIcon) {
  logMessage("%s: %s", caption.c_str(), text.c_str());
  if (buttons == boxButtons::ok)
    return terminalMessageBox(text, caption, buttons, std::cin, std::cerr);
  stopSignalsAllowed interruptible;
  return terminalMessageBox(text, caption, buttons, std::cin, std::cerr);
}

// Start-up step claimInstance: the name "ZVCInstance", or the take-over from the
// console that holds it.
bool claimOrTakeOver(eventLoop& loop, instanceGuard& instance) {
  if (instance.claimInstance()) return true;
  // No window exists yet. An administrator who started the console from a terminal
  // answers the question there; otherwise it takes its default button (Yes): the
  // request only asks the other console's user, who can refuse it.
  bool onTerminal = isTerminal();
  if (onTerminal) setMessageBoxHandler(askOnTerminal);
  windowHost waiting(loop);
  bool obtained = instance.askRunningInstance(waiting);
  if (onTerminal) setMessageBoxHandler(nullptr);
  return obtained;
}

// What was loaded, in the diagnostic log and on standard output.
void printStartSummary(const consoleState& state) {
  const installationPaths& p = paths();
  logMessage("Zelvar Center started: program directory %s, data directory %s, %d terminals.",
             p.programDir.c_str(), p.dataDir.c_str(), int(state.terminals.size()));
  std::cout << "Zelvar Center\n"
            << "  program directory: " << p.programDir << "\n"
            << "  data directory:    " << p.dataDir << "\n"
            << "  terminals:         " << state.terminals.size() << "\n"
            << "  groups:            " << state.groups.groups().size() << "\n"
            << "  diagnostic log:    " << diagnosticLogPath() << "\n";
}

// The console of an installation: its parts, made by the start-up steps and taken down
// in the reverse order. Lives on the user-interface thread, in consoleMain.
class runningConsole {
 public:
  explicit runningConsole(consoleUiOptions options)
      : instance_(loop_, instanceTimingFromEnvironment()), options_(std::move(options)) {}

  // Runs the start-up steps, the message loop and the shutdown; the exit code.
  int run() {
    startupSteps steps;
    state_.wireStartup(steps);
    steps.claimInstance = [this] { return claimOrTakeOver(loop_, instance_); };
    steps.startInstanceListener = [this] {
      if (!instance_.startInstanceListener()) std::exit(1);
    };
    steps.closeInstance = [this] { instance_.closeInstance(); };
    steps.createMainWindow = [this] { return createMainWindow(); };
    steps.runMessageLoop = [this] { return ui_->runMessageLoop(); };
    int exitCode = runConfigurator(steps);
    control_.reset();
    session_.reset();
    ui_.reset();
    return exitCode;
  }

 private:
  // Start-up step createMainWindow: the browser host, the session and its main window,
  // discovery, the logs and the control socket of zvctl.
  bool createMainWindow() {
    printStartSummary(state_);
    const installationPaths& p = paths();
    options_.skinDirectory = p.skinDir;
    options_.docsDirectory = p.docsDir;
    ui_ = std::make_unique<consoleUi>(loop_, options_);
    session_ = std::make_unique<consoleSession>(ui_->windows(), loop_, state_,
                                                registryStore::currentUser(), p.skinDir);
    ui_->leaveCheck = [this] { return session_->main().closeRequested(); };
    bool opened = session_->open([this](std::unique_ptr<document> doc, const screenRect& place) {
      ui_->setBrowserWindow(place.x == cwUseDefault ? std::nullopt
                                                    : std::optional<std::pair<int, int>>(
                                                          std::in_place, place.x, place.y),
                            place.width, place.height);
      return ui_->createMainWindow(std::move(doc)) ? ui_->windows().mainWindow() : windowId(0);
    });
    if (!opened) return false;
    instance_.setMainWindow(ui_->windows().mainWindow());
    const helloKey key = helloPublicKey(registryStore::localMachine());
    session_->startDiscovery(key);
    if (!session_->startLogs(key)) {
      messageBox(threadStartFailedText, criticalErrorCaption, boxButtons::ok, boxIcon::error);
      std::exit(1);
    }
    control_ = std::make_unique<controlServer>(consoleControlName, [this](const std::string& r) {
      return answerControl(*ui_, loop_, *session_, r);
    });
    return true;
  }

  eventLoop loop_;
  instanceGuard instance_;
  consoleState state_;
  consoleUiOptions options_;
  std::unique_ptr<consoleUi> ui_;
  std::unique_ptr<consoleSession> session_;
  std::unique_ptr<controlServer> control_;
};

}  // namespace

int consoleMain(int argc, char** argv) {
  commandLine line;
  if (std::optional<int> exitCode = readCommandLine(argc, argv, line)) return *exitCode;
  readPortFromEnvironment(line.options);
  if (line.gallery) return showGallery(std::move(line.options), line.skin);
  if (!line.skin.empty()) {
    std::cerr << "zvcenter: --skin goes with --gallery; the console uses the installation's skin\n";
    return 2;
  }
  // Before any thread starts, so that they all leave the signals to the loop.
  blockStopSignals();
  runningConsole console(std::move(line.options));
  return console.run();
}

}  // namespace zv
