#pragma once
// The tools panel: in tools mode the left column lists the console's tools
// ("utility_widget") and the right side ("utility_fill") shows the page of the current
// tool. The panel owns the catalogue, the current tool (1 at start, kept across mode
// changes for the run) and the rendering of a page; the pages themselves are screens
// (zvc/ui/screen.h) that their modules register with their catalogue number, and the
// main window hands the panel the look-up. A tool without a page shows an empty page.
//
// User-interface thread only.

#include "htmlview/dom.h"
#include "htmlview/events.h"
#include "zvc/ui/screen.h"

#include <array>
#include <functional>
#include <string>

namespace zv {

struct toolEntry {
  const char* id;       // the option's id
  int number;           // its utilityID
  const char* caption;  // the option's text
};

inline constexpr std::array<toolEntry, 17> toolsCatalogue = {{
    {"zvrc", 1, "Хранение паролей удаленного управления"},
    {"setuppass", 2, "Пароль на Setup и HTTPS"},
    {"tftpservice", 3, "Служба TFTP"},
    {"httpservice", 4, "Служба HTTP"},
    {"httpsservice", 5, "Управление сервером по HTTPS"},
    {"dhcpservice", 6, "Служба DHCP"},
    {"interfaces", 7, "Интерфейсы"},
    {"dhcpranges", 8, "Диапазоны адресов DHCP"},
    {"ignorelist", 9, "Список терминалов, игнорируемых службой ZVDHCP"},
    {"seconddhcp", 10, "Поиск DHCP-серверов в сети"},
    {"hiddenterminal", 11, "Список скрытых терминалов"},
    {"speed", 12, "Тест скорости RDP"},
    {"versions", 13, "Версии терминалов"},
    {"groupslist", 15, "Список групп терминалов"},
    {"httpboot", 16, "Загрузка по TFTP/HTTP"},
    {"updateImages", 17, "Файлы для обновления"},
    {"cdboot", 0, "Загрузка с CD"},
}};

// The catalogue entry of a tool number; null for a number not in it.
const toolEntry* toolOf(int number);

class toolsPanel {
 public:
  using pageSource = std::function<screen*(int tool)>;

  void setPageSource(pageSource source) { pages_ = std::move(source); }
  int currentTool() const { return current_; }

  // The tools frame was built: the list is filled and the current page rendered.
  void frameBuilt(document& doc);
  // A selection in "utility_widget": the chosen tool's page, unless it is current.
  void selectTool(element& option);
  // Makes `tool` current; its page is rendered when the tools frame is next built.
  void setCurrentTool(int tool) { current_ = tool; }
  // Builds the page of the current tool into "utility_fill".
  void renderTool();

 private:
  document* doc_ = nullptr;
  int current_ = 1;
  pageSource pages_;
};

}  // namespace zv
