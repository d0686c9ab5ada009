#include "zvc/ui/dialog.h"

#include "htmlview/markup.h"
#include "htmlview/messageBoxWindow.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/editMenus.h"

namespace zv {

std::string dialogButtonsHtml(const std::vector<dialogButton>& buttons, std::string_view rowClass,
                              std::string_view gap) {
  markup m;
  m.open("div", {{"class", rowClass}});
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (i > 0) m.text(gap);
    m.element(
        "button",
        {{"id", buttons[i].id}, {"class", "command"}, attr::flag("disabled", buttons[i].disabled)},
        buttons[i].caption);
  }
  return m.close("div").take();
}

std::unique_ptr<document> dialogDocument(std::string_view body, bool withEditMenus) {
  markup m;
  m.open("html");
  if (withEditMenus)
    m.open("head").open("menu").append(editMenusHtml()).close("menu").close("head");
  m.open("body").append(body).close("body").close("html");
  auto doc = std::make_unique<document>();
  doc->load(m.str());
  return doc;
}

modalDialog::modalDialog(windowHost& windows, windowId owner, dialogSpec spec)
    : windows_(windows), owner_(owner), spec_(std::move(spec)) {}

modalDialog::~modalDialog() {
  if (window_ != 0 && windows_.isOpen(window_)) {
    windows_.setEventHandler(window_, nullptr);
    windows_.setCloseHandler(window_, nullptr);
  }
}

bool modalDialog::open(std::unique_ptr<document> doc, const char* what, bool box) {
  windowSpec spec;
  spec.title = spec_.title;
  spec.width = spec_.width;
  spec.height = spec_.height;
  spec.owner = windows_.isOpen(owner_) ? owner_ : 0;
  spec.modal = true;
  spec.css = spec_.css;
  spec.sizable = spec_.sizable;
  spec.minWidth = spec_.minWidth;
  spec.minHeight = spec_.minHeight;
  window_ = windows_.openWindow(std::move(spec), std::move(doc));
  if (window_ == 0) {
    if (box) internalErrorBox(__FILE__, __LINE__, what);
    return false;
  }
  windows_.setEventHandler(window_, [this](uiEvent& e) { return handle(e); });
  windows_.setCloseHandler(window_, [this] { closeRequested(); });
  return true;
}

void modalDialog::onButton(const std::string& id, std::function<void()> run) {
  handlers_.emplace_back(id, std::move(run));
}

void modalDialog::onKey(const std::string& key, std::function<void(uiEvent&)> run) {
  keys_.emplace_back(key, std::move(run));
}

std::optional<int> modalDialog::run() {
  if (window_ == 0) return std::nullopt;
  return windows_.runModal(window_);
}

void modalDialog::end(int answer) {
  ended_ = true;
  if (window_ != 0) windows_.endModal(window_, answer);
}

document* modalDialog::doc() const {
  return window_ != 0 ? windows_.doc(window_) : nullptr;
}

const dialogButton* modalDialog::withRole(dialogButton::role kind) const {
  for (const dialogButton& b : spec_.buttons)
    if (b.kind == kind) return &b;
  return nullptr;
}

void modalDialog::press(const dialogButton& button) {
  for (auto& [id, run] : handlers_) {
    if (id != button.id || !run) continue;
    auto keep = run;  // the handler may add handlers
    keep();
    return;
  }
  if (button.kind == dialogButton::cancel) end(0);
}

void modalDialog::closeRequested() {
  if (!close_) {
    windows_.closeWindow(window_);
    return;
  }
  auto keep = close_;  // the handler may replace itself
  keep();
}

bool modalDialog::answerKey(uiEvent& e) {
  if (e.kind != eventKind::key) return false;
  for (auto& [key, run] : keys_) {
    if (key != e.key || !run || (key == "Enter" && !isEnter(e))) continue;
    auto keep = run;  // the handler may add handlers
    keep(e);
    return true;
  }
  return false;
}

bool modalDialog::handle(uiEvent& e) {
  if (ended_) return false;
  if (every_) every_(e);
  if (answerKey(e)) return true;
  std::string clicked = buttonOf(e);
  const dialogButton* chosen = nullptr;
  for (const dialogButton& b : spec_.buttons)
    if (!clicked.empty() && b.id == clicked) chosen = &b;
  if (!chosen && isEnter(e)) chosen = withRole(dialogButton::accept);
  if (!chosen && isEscape(e)) chosen = withRole(dialogButton::cancel);
  if (chosen) {
    press(*chosen);
    return true;
  }
  return other_ && other_(e);
}

}  // namespace zv
