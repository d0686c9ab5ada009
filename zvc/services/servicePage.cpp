#include "zvc/services/servicePage.h"

namespace zv {

const servicePageEntry* servicePageOf(int tool) {
  for (const servicePageEntry& e : servicePages)
    if (e.tool == tool) return &e;
  return nullptr;
}

std::string servicePageHtml(const servicePageEntry& entry, std::string_view body) {
  std::string html = "<div class=\"utility_header\">";
  html += entry.header;
  html += "</div><div class=\"utility_contents\" style=\"height:100%;\">";
  html += body;
  html += "</div>";
  return html;
}

std::string servicePage::pageHtml() {
  return servicePageHtml(entry_, log_.html ? log_.html() : std::string());
}

void servicePage::pageShown(document&) {
  if (log_.show) log_.show(entry_.source);
}

}  // namespace zv
