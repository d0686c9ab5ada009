#pragma once
// The pages of the four boot services in the tools panel (tools 3 to 6): the page's
// header and the service's log, shown live by the log view.
//
// User-interface thread only.

#include "common/pipeMessage.h"
#include "zvc/ui/screen.h"

#include <functional>

#include <optional>
#include <string>
#include <string_view>

namespace zv {

struct servicePageEntry {
  int tool;
  const char* serviceName;  // the system service's name
  const char* header;
  logSource source;  // whose log the page shows
};

inline constexpr servicePageEntry servicePages[] = {
    {3, "Zelvar TFTP", "Служба TFTP", logSource::tftp},
    {4, "Zelvar HTTP", "Служба HTTP", logSource::http},
    {5, "Zelvar HTTPS", "Управление сервером по HTTPS", logSource::https},
    {6, "Zelvar DHCP", "Служба DHCP", logSource::dhcp},
};

const servicePageEntry* servicePageOf(int tool);

// The page: the header, then `body` (the log's bar, controls and view) in the page's
// contents.
std::string servicePageHtml(const servicePageEntry& entry, std::string_view body);

// What a service page takes from the logs: the log's markup and showing it live.
struct serviceLogView {
  std::function<std::string()> html;
  std::function<void(logSource)> show;
};

// The screen of one service's tools page.
class servicePage : public screen {
 public:
  servicePage(const servicePageEntry& entry, serviceLogView log)
      : entry_(entry), log_(std::move(log)) {}
  std::string_view screenName() const override { return entry_.serviceName; }
  screenMount mount() const override { return screenMount::toolPage(entry_.tool); }
  std::string pageHtml() override;
  void pageShown(document&) override;

 private:
  const servicePageEntry& entry_;
  serviceLogView log_;
};

}  // namespace zv
