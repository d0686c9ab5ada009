#include "zvc/tools/toolsPanel.h"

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
  std::string html;
  for (const toolEntry& t : toolsCatalogue) {
    html += "<option id=\"";
    html += t.id;
    html += "\" utilityID=\"" + std::to_string(t.number) + "\"";
    if (t.number == current_) html += " selected";
    html += ">";
    html += t.caption;
    html += "</option>";
  }
  list->setInnerHtml(html);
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
