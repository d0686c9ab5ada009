#include "zvc/tools/toolsPanel.h"

#include "htmlview/markup.h"
#include "platform/diagnostics.h"

#include <charconv>

namespace zv {

const toolEntry* toolOf(int number) {
  for (const toolEntry& t : toolsCatalogue)
    if (t.number == number) return &t;
  return nullptr;
}

void toolsPanel::frameBuilt(document& doc) {
  doc_ = &doc;
  elementRef list = doc.byId("utility_widget");
  if (!list) {
    ZV_INTERNAL_ERROR();
    return;
  }
  list->setAttribute("class", "terminals_widget utility_widget");
  markup m;
  for (const toolEntry& t : toolsCatalogue) {
    m.element("option",
              {{"id", t.id}, {"utilityID", t.number}, attr::flag("selected", t.number == current_)},
              t.caption);
  }
  list->setInnerHtml(m.str());
  if (elementRef chosen = list->selectFirst("option[selected]")) chosen->setStates(stateCurrent, 0);
  renderTool();
}

void toolsPanel::selectTool(element& option) {
  std::string_view text = option.attribute("utilityID").value_or("");
  int number = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return;
  if (number == current_) return;
  current_ = number;
  renderTool();
}

void toolsPanel::renderTool() {
  elementRef fill = doc_ ? doc_->byId("utility_fill") : elementRef();
  if (!fill) return;
  screen* page = pages_ ? pages_(current_) : nullptr;
  if (!page) {
    fill->setInnerHtml(toolOf(current_) ? "" : "ERROR");
    return;
  }
  fill->setInnerHtml(page->pageHtml());
  page->pageShown(*doc_);
}

}  // namespace zv
