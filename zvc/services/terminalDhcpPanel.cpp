/*
 * Builds the DHCP panel's markup into "panel-dhcp" and fills it from the current terminal. It
 * turns the panel's commands and events into edits of that terminal. frameBuilt sets doc_ and
 * showTerminal sets current_, and nearly every command and render does nothing until both are set.
 * Typing, choosing a boot type, the options window and removing a row only set the edit marks,
 * which enable Save and Restore and keep refresh from overwriting the panel. savePanel writes the
 * terminal's files and clears the marks; restorePanel reloads the terminal from its files and
 * clears them too.
 */
#include "zvc/services/terminalDhcpPanel.h"

#include "common/terminalDHCP.h"
#include "htmlview/markup.h"
#include "platform/diagnostics.h"
#include "platform/sockets.h"
#include "platform/textConv.h"
#include "zvc/register/terminals.h"
#include "zvc/services/terminalAddress.h"
#include "zvc/ui/messageBox.h"

#include <charconv>

namespace zv {
namespace {

// These ids tie the markup built by panelHtml to the lookups through need; an id changed on one
// side only makes need report the element as missing.
constexpr const char* panelId = "panel-dhcp";
constexpr const char* listId = "terminals_DHCP";
constexpr const char* ipId = "terminal_ip";
constexpr const char* hostId = "terminal_host";
constexpr const char* commentId = "terminal_comment";
constexpr const char* bootTypeId = "boot_type";
constexpr const char* saveId = "terminals_dhcp_save";
constexpr const char* restoreId = "terminals_dhcp_restore";

// The id also serves as the command id that commands() maps. A button built with disabled set
// stays so until setButtons changes its state.
void button(markup& m, const char* id, const char* caption, bool disabled = false) {
  m.element(
      "button",
      {{"id", id}, {"class", "command"}, {"title", caption}, attr::flag("disabled", disabled)},
      caption);
}

// Any default other than bootTypeHttp is captioned " (TFTP)"; frameBuilt passes bootTypeTftp when
// the hook is empty.
std::string panelHtml(uint32_t defaultBootType) {
  const char* defaultName = defaultBootType == bootTypeHttp ? " (HTTP)" : " (TFTP)";
  markup m;
  m.element("widget",
            {{"id", listId}, {"class", "select_widget dhcp_options_list"}, {"type", "select"}});
  m.open("div", {{"class", "div_h"}});
  // "terminals_dhcp_new" and "terminals_dhcp_remove" appear again as context menu items, so both
  // the button and the item run the same command.
  button(m, "terminals_dhcp_new", "Добавить");
  button(m, "terminals_dhcp_remove", "Удалить");
  // Save and Restore start disabled until an edit mark is set.
  button(m, saveId, "Сохранить", true);
  button(m, restoreId, "Восстановить", true);
  m.close("div").open("div", {{"class", "dhcp_terminal"}});
  m.open("div").append("IP&nbsp;терминала: ").element("b", {{"id", ipId}}).text(" ");
  button(m, "dhcp_ip", "Изменить IP");
  m.close("div");
  m.open("div").text("Host: ");
  m.open("input",
         {{"type", "text"}, {"id", hostId}, {"maxlength", 16}, {"filter", "0~9a~zA~Z._-"}});
  m.close("div");
  m.open("div").text("Комментарий: ");
  m.open("input", {{"type", "text"},
                   {"id", commentId},
                   {"maxlength", 64},
                   {"filter", "0~9a~zA~Z._- а~яёА~ЯЁіїє'"}});
  m.close("div").open("div");
  button(m, "dhcp_default", "Параметры по умолчанию");
  button(m, "dhcp_interfaces", "Интерфейсы");
  button(m, "dhcp_ranges", "Диапазоны адресов DHCP");
  // The option values are the ones bootTypeOfValue reads back: 0 follows the default, 1 is TFTP
  // and 2 is HTTP.
  m.close("div").open("div").text("Загрузка: ").open("select", {{"id", bootTypeId}});
  m.element("option", {{"value", 0}}, std::string("как у всех") + defaultName);
  m.element("option", {{"value", 1}}, "TFTP");
  m.element("option", {{"value", 2}}, "HTTP");
  m.close("select").text(" ");
  button(m, "boot_default", "Посмотреть как у всех");
  m.close("div").close("div");
  m.open("menu", {{"id", "dhcp_context"}, {"class", "context"}});
  m.element("li", {{"id", "terminals_dhcp_new"}}, "Добавить новый параметр");
  m.element("li", {{"id", "terminals_dhcp_edit"}}, "Изменить параметр");
  m.element("li", {{"id", "terminals_dhcp_remove"}}, "Удалить параметр");
  return m.close("menu").take();
}

elementRef cell(document& doc, const char* width, std::u16string_view text,
                const char* className = nullptr) {
  elementRef td = doc.createElement("td");
  td->setStyle("width", width);
  if (className) td->setAttribute("class", className);
  td->setTextU16(text);
  return td;
}

// The option number a row carries; 0 when it carries none that parses.
int32_t rowCode(const element& row) {
  std::string_view num = row.attribute("num").value_or("");
  int32_t code = 0;
  // For example, "42" gives 42, while "4x" stops at 'x', so end falls short of the string's end
  // and the result is 0. A missing attribute gives an empty view, which fails to parse and also
  // yields 0.
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), code);
  if (ec != std::errc() || end != num.data() + num.size()) return 0;
  return code;
}

// The current state is cleared from every row before it is set on `row`, so at most one row is
// current. A null row, as with an empty list, leaves no row current.
void makeCurrent(element& list, element* row) {
  for (std::size_t i = 0; i < list.childCount(); ++i) list.child(i)->setStates(0, stateCurrent);
  if (row) row->setStates(stateCurrent, 0);
}

// "0" or any other text gives bootTypeNone, which savePanel takes as clearing the terminal's own
// boot type.
uint32_t bootTypeOfValue(std::string_view value) {
  if (value == "1") return bootTypeTftp;
  if (value == "2") return bootTypeHttp;
  return bootTypeNone;
}

}  // namespace

terminalDhcpPanel::terminalDhcpPanel(windowHost& windows, terminalRegister& terminals,
                                     dhcpDefaults& defaults, terminalDhcpPanelHooks hooks)
    : windows_(windows), terminals_(terminals), defaults_(defaults), hooks_(std::move(hooks)) {}

terminalDhcpPanel::~terminalDhcpPanel() = default;

commandTable terminalDhcpPanel::commands() {
  // The links open their tools page; the rest act on the shown terminal.
  auto openTool = [this](int tool) {
    return [this, tool](uiEvent&) {
      if (host_) host_->openTool(tool);
    };
  };
  // onTerminal wraps a member that needs both a document and a terminal, so that member can assume
  // both are set.
  auto onTerminal = [this](void (terminalDhcpPanel::*run)()) {
    return [this, run](uiEvent&) {
      if (doc_ && current_) (this->*run)();
    };
  };
  return {
      {"dhcp_interfaces", openTool(interfacesTool)},
      {"dhcp_ranges", openTool(rangesTool)},
      {"boot_default", openTool(bootModeTool)},
      {"dhcp_default",
       [this](uiEvent&) {
         // A null terminal opens the defaults, and the result is ignored. The list is rendered
         // again because the defaults can change which options are in effect; the render itself
         // returns early without a document or terminal.
         if (hooks_.openOptions) hooks_.openOptions(nullptr, 0);
         renderTerminalDhcpPanel();
       }},
      {"terminals_dhcp_new",
       [this](uiEvent&) {
         if (doc_ && current_) openOptions(0);
       }},
      {"terminals_dhcp_edit",
       [this](uiEvent&) {
         if (doc_ && current_) openOptions(currentCode());
       }},
      {"terminals_dhcp_remove", onTerminal(&terminalDhcpPanel::removeCurrentOption)},
      {saveId,
       [this](uiEvent&) {
         if (doc_ && current_) savePanel();
       }},
      {restoreId, onTerminal(&terminalDhcpPanel::restorePanel)},
      {"dhcp_ip", onTerminal(&terminalDhcpPanel::changeAddress)},
  };
}

// Only these two kinds are routed here; mouse and edit events reach handleEvent through the
// overrides.
eventTable terminalDhcpPanel::events() {
  return {
      {eventKind::dblclick, "terminals_DHCP", [this](uiEvent& e) { handleEvent(e); }},
      {eventKind::selectionChanged, "boot_type", [this](uiEvent& e) { handleEvent(e); }},
  };
}

void terminalDhcpPanel::frameBuilt(consoleMode mode, document& doc) {
  // In any mode but terminals, the frame has no panel, so doc_ is dropped and later calls write
  // nothing. The dialogs' owner comes from the attached host when there is one; otherwise the last
  // main window is kept.
  if (mode == consoleMode::terminals) {
    frameBuilt(doc, host_ ? host_->window() : mainWindow_);
  } else {
    frameLeft();
  }
}

void terminalDhcpPanel::frameBuilt(document& doc, windowId mainWindow) {
  mainWindow_ = mainWindow;
  elementRef panel = doc.byId(panelId);
  if (!panel) {
    ZV_REPORT("ui: the element \"%s\" is missing.", panelId);
    // Without the panel element, doc_ stays null and every later render or command does nothing.
    doc_ = nullptr;
    return;
  }
  doc_ = &doc;
  uint32_t defaultBoot = hooks_.defaultBootType ? hooks_.defaultBootType() : bootTypeTftp;
  panel->setInnerHtml(panelHtml(defaultBoot));
  renderTerminalDhcpPanel();
  setButtons();
}

void terminalDhcpPanel::frameLeft() {
  doc_ = nullptr;
}

void terminalDhcpPanel::showTerminal(terminal* t) {
  // The marks are cleared before rendering; otherwise the render would stop early and keep the
  // previous terminal's typed text in the inputs.
  current_ = t;
  inputsEdited_ = optionsEdited_ = hostEdited_ = false;
  renderTerminalDhcpPanel();
  setButtons();
}

void terminalDhcpPanel::refresh() {
  // hostEdited_ is never set without inputsEdited_, so marked() covers all three marks.
  if (!marked()) renderTerminalDhcpPanel();
}

bool terminalDhcpPanel::marked() const {
  return inputsEdited_ || optionsEdited_;
}

element* terminalDhcpPanel::need(const char* id) {
  elementRef e = doc_ ? doc_->byId(id) : elementRef();
  if (!e) ZV_REPORT("ui: the element \"%s\" is missing.", id);
  return e.get();
}

// setStates takes the states to add and then the states to remove. When marked, the disabled state
// is removed; when not, it is added.
void terminalDhcpPanel::setButtons() {
  if (!doc_) return;
  for (const char* id : {saveId, restoreId})
    if (element* b = need(id))
      b->setStates(marked() ? 0u : uint32_t(stateDisabled),
                   marked() ? uint32_t(stateDisabled) : 0u);
}

void terminalDhcpPanel::renderTerminalDhcpPanel() {
  if (!doc_ || !current_) return;
  element* list = need(listId);
  element* ip = need(ipId);
  element* host = need(hostId);
  element* comment = need(commentId);
  element* boot = need(bootTypeId);
  if (!list || !ip || !host || !comment || !boot) return;
  std::vector<elementRef> rows;
  for (const dhcpOptionReport& r : reportTerminalOptions(current_->dhcp, defaults_.directory())) {
    // Only options with a code from 1 to 255 that are set become rows. Each row keeps its code in
    // "num" for rowCode and three cells of 30%, 30% and 40%.
    if (r.code < 1 || r.code > 255 || !r.isSet) continue;
    elementRef row = doc_->createElement("option");
    row->setAttribute("num", std::to_string(r.code));
    row->append(cell(*doc_, "30%", r.displayName));
    row->append(cell(*doc_, "30%", r.valueText));
    row->append(
        cell(*doc_, "40%", u"/" + std::u16string(optionSourceText(r.source)) + u"/", "source"));
    rows.push_back(std::move(row));
  }
  list->setChildren(std::move(rows));
  // The first row becomes current, or none when the list is empty.
  makeCurrent(*list, list->child(0));
  // An address of 0 is shown as "-".
  ip->setText(current_->ip ? ipv4Text(current_->ip) : "-");
  // Text typed and not saved yet stays when the list is shown again (after the options
  // window or a removed row).
  if (inputsEdited_) return;
  host->setValue(current_->host);
  comment->setValue(toUtf8(current_->comment));
  boot->setValue(std::to_string(current_->bootType));
  std::string bootValue = std::to_string(current_->bootType);
  // Besides the select's value, the matching option is marked current and every other option is
  // cleared, so both the value and the current state agree.
  for (elementRef& option : boot->selectAll("option")) {
    if (option->attribute("value") == bootValue) {
      option->setStates(stateCurrent, 0);
    } else {
      option->setStates(0, stateCurrent);
    }
  }
}

void terminalDhcpPanel::selectPanelOption(int32_t code) {
  element* list = doc_ ? need(listId) : nullptr;
  if (!list) return;
  // Code 0 skips the search and keeps the first row. An unknown code also keeps the first row, and
  // when codes repeat the last matching row wins.
  element* row = list->child(0);
  for (std::size_t i = 0; code != 0 && i < list->childCount(); ++i)
    if (rowCode(*list->child(i)) == code) row = list->child(i);
  makeCurrent(*list, row);
  if (row) row->scrollIntoView();
}

int32_t terminalDhcpPanel::currentCode() {
  // Returns the code of the first current row, or 0 when the list is missing, no row is current,
  // or the row's "num" does not parse.
  element* list = need(listId);
  for (std::size_t i = 0; list && i < list->childCount(); ++i)
    if (list->child(i)->hasState(stateCurrent)) return rowCode(*list->child(i));
  return 0;
}

bool terminalDhcpPanel::inputsValid(std::u16string& host, std::u16string& comment) {
  element* hostInput = need(hostId);
  element* commentInput = need(commentId);
  if (!hostInput || !commentInput) return false;
  host = fromUtf8(hostInput->value());
  // The record keeps at most 63 units of a comment; the input takes 64, and what is
  // beyond the record's limit is cut as the add window cuts it, not refused.
  comment = fromUtf8(commentInput->value()).substr(0, terminal::commentLimit);
  // The host is checked only when it was typed, so a stored host that fails validHostText does not
  // block saving the other fields.
  if (hostEdited_ && !validHostText(host)) {
    messageBox(hostFormatText, errorCaption, boxButtons::ok, boxIcon::error);
    return false;
  }
  if (!validCommentText(comment)) {
    messageBox(commentFormatText, errorCaption, boxButtons::ok, boxIcon::error);
    return false;
  }
  return true;
}

bool terminalDhcpPanel::savePanel() {
  if (!doc_ || !current_) return false;
  element* boot = need(bootTypeId);
  std::u16string host, comment;
  // Every input is checked before anything is written.
  if (!boot || !inputsValid(host, comment)) return false;
  uint32_t bootType = bootTypeOfValue(boot->value());
  if (bootType != bootTypeNone) {
    current_->bootType = bootType;
  } else if (!clearTerminalBootType(*current_, current_->bootType)) {
    return false;
  }
  if (!writeTerminalDhcp(*current_, current_->dhcp, current_->bootType)) return false;
  current_->comment = comment;
  saveComment(*current_);
  if (hostEdited_) {
    std::string hostText = toUtf8(host);
    // An emptied host clears the name; any other host is set and stored.
    if (hostText.empty()) {
      current_->clearHost();
    } else {
      current_->setHostFromDhcp(hostText);
      current_->storeHost();
    }
    // When option 12 follows the new host, the options are written again and read back so that the
    // list shows the new name.
    if (followHostInOption12(current_->dhcp, current_->host)) {
      writeTerminalDhcp(*current_, current_->dhcp, current_->bootType);
      readTerminalDhcp(*current_, current_->dhcp, current_->bootType);
    }
  }
  inputsEdited_ = optionsEdited_ = hostEdited_ = false;
  renderTerminalDhcpPanel();
  setButtons();
  // This lets the terminal's row elsewhere show the saved values.
  if (hooks_.terminalChanged) hooks_.terminalChanged(*current_);
  return true;
}

void terminalDhcpPanel::restorePanel() {
  // The terminal is reloaded even without a document, because the render and setButtons return
  // early on their own. The marks are cleared before rendering, so the inputs are refilled from
  // the files.
  if (!current_) return;
  // The host and comment inputs come back from the files too.
  current_->loadIdentity();
  loadComment(*current_);
  readTerminalDhcp(*current_, current_->dhcp, current_->bootType);
  inputsEdited_ = optionsEdited_ = hostEdited_ = false;
  setButtons();
  renderTerminalDhcpPanel();
}

void terminalDhcpPanel::openOptions(int32_t code) {
  // A valid typed host goes into the terminal in memory only, so the options window sees it. An
  // invalid one is left for savePanel to refuse.
  if (hostEdited_) {
    element* host = need(hostId);
    if (host && validHostText(fromUtf8(host->value()))) current_->setHostFromDhcp(host->value());
  }
  // optionsEdited_ is only set here and never cleared; the window's answer cannot undo an earlier
  // edit.
  if (hooks_.openOptions && hooks_.openOptions(current_, code)) optionsEdited_ = true;
  if (hooks_.terminalChanged) hooks_.terminalChanged(*current_);
  renderTerminalDhcpPanel();
  // Code 0, from "Добавить", selects the first row after the render.
  selectPanelOption(code);
  setButtons();
}

void terminalDhcpPanel::removeCurrentOption() {
  int32_t code = currentCode();
  // This is the same range that the render admits. A 0 here means that no row is current or its
  // "num" did not parse.
  if (code < 1 || code > 255) {
    ZV_REPORT("ui: the current DHCP row carries no option number (%d).", code);
    return;
  }
  // In memory only: the files change with "Сохранить".
  if (removeOption(current_->dhcp, code)) optionsEdited_ = true;
  renderTerminalDhcpPanel();
  selectPanelOption(0);
  setButtons();
}

void terminalDhcpPanel::changeAddress() {
  // The dialog stores the address itself. On success only the address text is updated, so any
  // typed inputs stay as they are.
  if (openChangeAddressDialog(windows_, mainWindow_, terminals_, *current_, hooks_.reboot)) {
    if (element* ip = need(ipId)) ip->setText(current_->ip ? ipv4Text(current_->ip) : "-");
    if (hooks_.terminalChanged) hooks_.terminalChanged(*current_);
  }
}

bool terminalDhcpPanel::handleEvent(uiEvent& e) {
  // Events from outside "#panel-dhcp" are left to other screens.
  if (!doc_ || !current_ || !e.target || !e.target->closest(std::string("#") + panelId))
    return false;
  std::string_view id = e.target->attribute("id").value_or("");
  std::string_view sourceId = e.source ? e.source->attribute("id").value_or("") : "";
  if (e.kind == eventKind::input && (id == hostId || id == commentId)) {
    inputsEdited_ = true;
    // hostEdited_ is kept apart because savePanel validates and writes the host only when it was
    // typed.
    if (id == hostId) hostEdited_ = true;
    setButtons();
    return false;
  }
  // The boot type is recognized by the event's source, because the target can be the chosen option
  // element rather than the select.
  if ((e.kind == eventKind::select || e.kind == eventKind::selectionChanged) &&
      sourceId == bootTypeId) {
    inputsEdited_ = true;
    setButtons();
    return false;
  }
  // The nearest option row above the target is found, so a click on a cell finds its row.
  elementRef row = e.target->closest(std::string("#") + listId + " option");
  if (e.kind == eventKind::contextmenu && e.target->closest(std::string("#") + listId)) {
    // A right click between rows still opens the menu but leaves the current row as it was.
    if (row) makeCurrent(*row->parent(), row.get());
    if (element* menu = need("dhcp_context")) menu->setStates(statePopup, 0);
    return true;
  }
  if (e.kind == eventKind::dblclick && row) {
    // The row is made current first, so that a later edit or remove command acts on it.
    makeCurrent(*row->parent(), row.get());
    openOptions(rowCode(*row));
    return true;
  }
  return false;
}

}  // namespace zv
