#pragma once
// The pages of the four boot services in the tools panel (tools 3 to 6): the page's
// header and the service's log, shown live by the log view.
//
// User-interface thread only.

#include "common/pipeMessage.h"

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

}  // namespace zv
