#include "zvc/tools/toolsPanel.h"

#include "platform/diagnostics.h"

#include <charconv>

namespace zv {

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
  auto it = pages_.find(current_);
  if (it == pages_.end() || !it->second.build) {
    fill->setInnerHtml(current_ >= 0 && current_ <= 17 && current_ != 14 ? "" : "ERROR");
    return;
  }
  fill->setInnerHtml(it->second.build());
  if (it->second.shown) it->second.shown(*doc_);
}

}  // namespace zv
