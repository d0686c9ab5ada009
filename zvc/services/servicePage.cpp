/*
 * Finds a service page's entry by its tool number and wraps a body under the entry's header.
 * servicePage takes that body from its log's html callback when one is set, and calls the show
 * callback with the entry's source when the page is shown.
 */
#include "zvc/services/servicePage.h"

#include "htmlview/markup.h"

namespace zv {

const servicePageEntry* servicePageOf(int tool) {
  for (const servicePageEntry& e : servicePages)
    if (e.tool == tool) return &e;
  return nullptr;
}

std::string servicePageHtml(const servicePageEntry& entry, std::string_view body) {
  markup m;
  m.element("div", {{"class", "utility_header"}}, entry.header);
  m.open("div", {{"class", "utility_contents"}, {"style", "height:100%;"}}).append(body);
  return m.close("div").take();
}

std::string servicePage::pageHtml() {
  return servicePageHtml(entry_, log_.html ? log_.html() : std::string());
}

void servicePage::pageShown(document&) {
  if (log_.show) log_.show(entry_.source);
}

}  // namespace zv
