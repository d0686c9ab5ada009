/*
 * Implements the layout edits declared in the header. Most edits check their limits first, then
 * change a copy of the GUIConfigFile, resolve and normalize it, and only then move the copy over
 * the caller's object, so a refusal leaves the configuration as it was. A connection with no name
 * and no options counts as the empty placeholder and is left out before connections are counted or
 * stored. An invalid screen index or an unknown library connection is reported through
 * ZV_INTERNAL_ERROR before the edit is refused.
 */
#include "zvc/editor/screenEdits.h"

#include "common/errorCFHandler.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"

namespace zv {
namespace {

bool isPlaceholder(const configConnection& c) {
  return c.name.empty() && c.options.empty();
}

// A negative index or one past the end of that monitor's screens is invalid.
bool validScreen(const GUIConfigFile& config, int screen, monitor which) {
  return screen >= 0 && std::size_t(screen) < config.screens(which).size();
}

}  // namespace

int workplaceType(const configFile& config) {
  return config.screens(monitor::second).empty() ? workplaceExtend : workplaceSecondMonitor;
}

void applyWorkplaceType(configFile& config, int type) {
  if (type == workplaceSecondMonitor) {
    if (config.screens(monitor::second).empty()) config.addScreen(monitor::second);
    return;
  }
  // Screens are removed from the last one down, so every remaining index stays valid while the
  // loop runs.
  for (std::size_t n = config.screens(monitor::second).size(); n-- > 0;)
    config.removeScreen(int(n), monitor::second);
}

std::vector<configConnection> realConnections(const configScreen& screen) {
  std::vector<configConnection> real;
  for (const configConnection& c : screen.connections)
    if (!isPlaceholder(c)) real.push_back(c);
  return real;
}

screenEdit addScreen(GUIConfigFile& config, monitor which) {
  // The limit is checked before copying, and the return value of addScreen on the copy is checked
  // again in case it refuses.
  if (config.screens(which).size() >= maxScreens) return screenEdit::refused(tooManyScreensMessage);
  GUIConfigFile copy = config;
  // An empty second monitor first gets its first screen, and then the appended one is added.
  if (which == monitor::second && copy.screens(which).empty()) copy.addScreen(which);
  if (!copy.addScreen(which)) return screenEdit::refused(tooManyScreensMessage);
  copy.normalizeScreens();
  config = std::move(copy);
  return {};
}

screenEdit removeScreen(GUIConfigFile& config, int screen, monitor which) {
  const std::vector<configScreen>& screens = config.screens(which);
  if (screens.empty()) return screenEdit::refused(noMoreScreensMessage);
  // The first monitor cannot lose its only screen while that screen is empty, so it always keeps
  // at least one screen.
  if (which == monitor::first && screens.size() == 1 && config.screenIsEmpty(0, which))
    return screenEdit::refused(noMoreScreensMessage);
  if (!validScreen(config, screen, which)) {
    ZV_INTERNAL_ERROR();
    return screenEdit::refused(noMoreScreensMessage);
  }
  GUIConfigFile copy = config;
  copy.removeScreen(screen, which);
  copy.normalizeScreens();
  config = std::move(copy);
  return {};
}

screenEdit addConnectionToScreen(GUIConfigFile& config, int screen, monitor which,
                                 std::string_view name) {
  if (!validScreen(config, screen, which) || screen >= int(maxScreens)) {
    ZV_INTERNAL_ERROR();
    return screenEdit::refused("");
  }
  connectionPtr entry = config.libraries().findLibraryConnection(name);
  if (!entry) {
    ZV_INTERNAL_ERROR();
    return screenEdit::refused("");
  }
  configScreen target = config.screens(which)[std::size_t(screen)];
  // Dropping the placeholder first means a screen holding only the empty connection counts as
  // empty. Such a screen can take a connection even when it is hidden.
  target.connections = realConnections(target);
  if (!target.connections.empty() && target.hidden)
    return screenEdit::refused(hiddenScreenMessage);
  if (target.connections.size() >= maxConnections) {
    ZV_INTERNAL_ERROR();
    return screenEdit::refused("");
  }
  // The new connection takes the library entry's name and pointer, with an empty option list of
  // the connection section.
  target.connections.push_back({entry->name(), entry, optionList(ZV_SECTION_CONNECTION)});
  GUIConfigFile copy = config;
  if (!copy.setScreen(screen, target, which)) return screenEdit::refused("");
  // The result of resolveConnections is not checked here, because the entry was already found in
  // the library.
  copy.resolveConnections(which);
  copy.normalizeScreens();
  config = std::move(copy);
  return {};
}

screenEdit setScreenHidden(GUIConfigFile& config, int screen, monitor which, bool hidden) {
  if (!validScreen(config, screen, which)) {
    ZV_INTERNAL_ERROR();
    return screenEdit::refused("");
  }
  configScreen target = config.screens(which)[std::size_t(screen)];
  if (hidden && realConnections(target).size() > 1)
    return screenEdit::refused(hiddenScreenMessage);
  target.hidden = hidden;
  // This edit writes straight to the config without a copy, and the result of setScreen is not
  // checked.
  config.setScreen(screen, target, which);
  return {};
}

std::string layoutProblem(const std::vector<configScreen>& screens) {
  // Problems are reported in order: the screen count first, then screen by screen a hidden screen
  // with more than one connection, then an over-full screen. A layout of five screens therefore
  // reports the count limit and nothing else.
  if (screens.size() > maxScreens) return tooManyScreensMessage;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    std::size_t count = realConnections(screens[i]).size();
    if (screens[i].hidden && count > 1) return hiddenScreenMessage;
    if (count > maxConnections)
      return "Screen " + std::to_string(i + 1) + " holds more than 42 connections.";
  }
  return {};
}

screenEdit replaceScreens(GUIConfigFile& config, monitor which,
                          const std::vector<configScreen>& screens) {
  std::string problem = layoutProblem(screens);
  if (!problem.empty()) return {false, problem};
  GUIConfigFile copy = config;
  // The monitor's old screens are removed from the last one down before the new ones are stored at
  // indexes 0, 1 and so on.
  for (std::size_t n = copy.screens(which).size(); n-- > 0;) copy.removeScreen(int(n), which);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    configScreen screen = screens[i];
    screen.connections = realConnections(screen);
    if (!copy.setScreen(int(i), screen, which)) return {false, "The layout does not fit."};
  }
  // Any connection names that could not be resolved come back as UTF-16 text, which becomes the
  // refusal message; an empty result means all were found.
  std::u16string missing = copy.resolveConnections(which);
  if (!missing.empty()) return {false, toUtf8(missing)};
  copy.normalizeScreens();
  config = std::move(copy);
  return {};
}

}  // namespace zv
