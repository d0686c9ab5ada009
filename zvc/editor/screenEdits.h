#pragma once
// Edits of a terminal's screen layout that the screens panels, the video panel and zvctl
// share: the workplace type of the second monitor, adding and removing screens, adding a
// library connection to a screen, the hidden flag, and a whole layout checked against
// the limits (four screens a monitor, one connection on a hidden screen, 42 on any).
//
// Every edit either succeeds whole or leaves the configuration as it was and says why
// with the message the panels show. Writing the file is the caller's part.
// User-interface thread only (the libraries are read).

#include "common/GUIConfigFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace zv {

// The panels' messages for the limits.
constexpr const char* tooManyScreensMessage = "Добавить более 4 экранов невозможно.";
constexpr const char* noMoreScreensMessage = "Экранов больше нет.";
constexpr const char* hiddenScreenMessage = "Скрытый экран может содержать не более 1 соединения";

// The workplace type: 1, the first monitor's session stretched over the second (no
// second-monitor screens); 2, the second monitor with screens of its own.
constexpr int workplaceExtend = 1;
constexpr int workplaceSecondMonitor = 2;

// 2 when the second monitor has screens, else 1.
int workplaceType(const configFile& config);
// Type 2 gives the second monitor one screen when it has none; any other type (1, or 0
// from the video panel: no second monitor) removes every second-monitor screen.
void applyWorkplaceType(configFile& config, int type);

struct screenEdit {
  bool ok = true;
  std::string message;  // one of the messages above when refused
  static screenEdit refused(const char* message) { return {false, message}; }
};

// The real connections of a screen: its empty placeholder left out.
std::vector<configConnection> realConnections(const configScreen& screen);

// Appends a screen holding an empty connection (the second monitor first gets its
// first screen when it has none).
screenEdit addScreen(GUIConfigFile& config, monitor which);
// Removes the screen; the first monitor's last screen holding nothing but the
// placeholder, or a second monitor without screens, is refused.
screenEdit removeScreen(GUIConfigFile& config, int screen, monitor which);
// Appends a connection to the library connection `name` to the screen (its placeholder
// dropped). Refused on a hidden screen that already holds a connection and for a name
// the library does not hold or a full screen (internal error).
screenEdit addConnectionToScreen(GUIConfigFile& config, int screen, monitor which,
                                 std::string_view name);
// Sets or clears the hidden flag; setting it on a screen of more than one connection
// is refused.
screenEdit setScreenHidden(GUIConfigFile& config, int screen, monitor which, bool hidden);

// A whole monitor's layout checked against the limits: the message of the first one
// broken, empty when it fits.
std::string layoutProblem(const std::vector<configScreen>& screens);
// Replaces a monitor's screens with `screens` (checked first; the first monitor keeps
// one screen at least) and resolves its connections; refused with the limit's message
// or "Connection not found: NAME".
screenEdit replaceScreens(GUIConfigFile& config, monitor which,
                          const std::vector<configScreen>& screens);

}  // namespace zv
