#pragma once
// The markup of the screens panels: "panel-workplace1" (first monitor) and
// "panel-workplace2" (second monitor, every id and the screen classes with "M2_" in
// front, and the workplace type above them).
//
// A screen N is a block of class "screenN" ("hiddenscreen" added when hidden) holding
//   <ul id="connections_listN" class="dstlist dstlist_ru connectionlist
//       connections_listN_ru" screen="N" dropzone draggable="true">
// with one item per real connection (none for a screen holding only its placeholder).
// A connection's item carries "screen" and "connection", its 1-based place, so that the
// page can be read back into the configuration after a drag.
//
// Pure functions; user-interface thread because of the specification calls.

#include "common/GUIConfigFile.h"

#include <string>
#include <string_view>

namespace zv {

// "" for the first monitor, "M2_" for the second.
std::string_view monitorPrefix(monitor which);

// The panel's skeleton: the screens block, its buttons, the trash, the connection
// library and the context menus; the second monitor's with the workplace type block.
std::string screensPanelHtml(monitor which);

// The shown name of a connection: its own "displayName", else its library
// connection's, else its name, else "Connection".
std::u16string connectionLabel(const configConnection& c);
// The item of connection `connection` of screen `screen` (0-based).
std::string screenConnectionHtml(const configConnection& c, int screen, int connection,
                                 monitor which, const versionSpec* spec);
// The screen blocks of a monitor.
std::string screenBlocksHtml(const GUIConfigFile& config, monitor which, const versionSpec* spec);
// The items of "menu#add_source_connection2screen": id "menuScreen", attribute "screen"
// and the text "Экран N", one per screen of the monitor.
std::string screenMenuHtml(std::size_t screens, monitor which);

}  // namespace zv
