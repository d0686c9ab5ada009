#include "zvc/register/terminalDialogs.h"

#include "htmlview/controlActions.h"
#include "htmlview/events.h"
#include "htmlview/markup.h"
#include "htmlview/messageBoxWindow.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "zvc/register/consoleState.h"
#include "zvc/ui/dialog.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/editMenus.h"
#include "zvc/ui/messageBox.h"

#include <cerrno>

namespace zv {
namespace {

// What tells the two windows apart.
struct dialogTable {
  const char* title;
  int width;
  int height;
  const char* ok;
  const char* okLabel;
  const char* clear;
  const char* cancel;
};
constexpr dialogTable addDialog{"Добавить терминал", 330,         280,
                                "addTerminal_ok",    "Сохранить", "addTerminal_clear",
                                "addTerminal_cancel"};
constexpr dialogTable findDialog{"Найти терминал",     330,     240,
                                 "findTerminal_ok",    "Найти", "findTerminal_clear",
                                 "findTerminal_cancel"};

const dialogTable& tableOf(terminalDialogKind kind) {
  return kind == terminalDialogKind::add ? addDialog : findDialog;
}

constexpr const char* arpButton = "addARP";
constexpr const char* versionSelect = "options_version";

std::vector<dialogButton> buttonsOf(const dialogTable& t) {
  return {{t.ok, t.okLabel, dialogButton::accept},
          {t.clear, "Очистить", dialogButton::plain},
          {t.cancel, "Отмена", dialogButton::cancel}};
}

void inputRow(markup& m, const formField& f, bool withArp) {
  m.open("tr").open("td").element("b", {}, f.label).close("td").open("td");
  m.open("input", {{"type", "text"},
                   {"id", f.id},
                   {"size", 20},
                   {"novalue", " "},
                   {"maxlength", int(f.maxLength)},
                   {"filter", toUtf8(f.filter)}});
  m.close("td").open("td");
  if (withArp) m.element("button", {{"id", arpButton}, {"class", "command noimage"}}, "ARP");
  m.close("td").close("tr");
}

// Each input and the text of the form it holds.
struct inputBinding {
  const formField* field;
  std::u16string terminalFormText::*text;
};
constexpr inputBinding inputs[] = {{&macField, &terminalFormText::mac},
                                   {&ipField, &terminalFormText::ip},
                                   {&hostField, &terminalFormText::host},
                                   {&commentField, &terminalFormText::comment}};

// The four inputs of the window, or none (an internal error) when one is missing.
std::optional<terminalFormText> readInputs(document& doc) {
  terminalFormText form;
  for (const inputBinding& i : inputs) {
    elementRef input = doc.byId(i.field->id);
    if (!input) {
      ZV_INTERNAL_ERROR(ENOENT);
      return std::nullopt;
    }
    form.*i.text = fromUtf8(input->value());
  }
  return form;
}

void writeInput(document& doc, const formField& f, std::u16string_view text) {
  if (elementRef input = doc.byId(f.id))
    input->setValue(toUtf8(text));
  else
    ZV_INTERNAL_ERROR();
}

void fillInputs(document& doc, const terminalFormText& form) {
  for (const inputBinding& i : inputs) writeInput(doc, *i.field, form.*i.text);
}

// Boxes over the dialog window.
formBox boxesOver(windowHost& windows, windowId window) {
  return
      [&windows, window](const std::string& text, const std::string& caption, boxButtons buttons) {
        boxIcon icon = buttons == boxButtons::yesNo ? boxIcon::question
                       : caption == errorCaption    ? boxIcon::error
                                                    : boxIcon::warning;
        return showMessageBox(windows, window, text, caption, buttons, icon);
      };
}

// The caption of the version selector's current option: "Без версии" for the
// "noversion" option, otherwise the version name it carries.
std::optional<std::u16string> versionCaption(document& doc) {
  elementRef select = doc.selectFirst(std::string("select#") + versionSelect);
  if (!select) {
    ZV_INTERNAL_ERROR(ENOENT);
    return std::nullopt;
  }
  std::string value = select->value();
  if (value == "noversion") return std::u16string(noVersionCaption);
  return fromUtf8(value);
}

// The window of `kind`, opened prefilled; false when it cannot be opened (internal error).
bool openDialog(modalDialog& dialog, terminalDialogKind kind, const consoleState& state) {
  std::string select;
  if (kind == terminalDialogKind::add)
    select = toUtf8(
        state.versions.versionSelectHtml(fromUtf8(versionSelect), state.versions.defaultSpec()));
  auto doc = std::make_unique<document>();
  doc->load(terminalDialogHtml(kind, select));
  fillInputs(*doc, prefilledForm(state.selected.current()));
  if (elementRef first = doc->byId(macField.id)) first->focus();
  return dialog.open(std::move(doc),
                     kind == terminalDialogKind::add ? "addTerminalDialog" : "findTerminalDialog");
}

dialogSpec specOf(terminalDialogKind kind) {
  const dialogTable& t = tableOf(kind);
  dialogSpec spec{t.title,
                  t.width,
                  t.height,
                  {"/skin/common-body.css", "/skin/command-button.css"},
                  buttonsOf(t)};
  spec.sizable = kind == terminalDialogKind::find;
  return spec;
}

void clearInputs(document& doc) {
  for (elementRef& input : doc.selectAll("input")) input->setValue("");
}

}  // namespace

std::string terminalDialogHtml(terminalDialogKind kind, const std::string& versionSelectHtml) {
  bool add = kind == terminalDialogKind::add;
  markup m;
  m.open("html").open("head").open("style");
  // The form is as wide as the window: the inputs take what the labels and the ARP
  // button leave (at their size of 20 characters they would not fit beside them).
  m.append(
      "table.terminal_form { width: 100%; }"
      "table.terminal_form td { padding: 2px 4px; white-space: nowrap; }"
      "table.terminal_form td:nth-child(2) { width: 100%; }"
      "table.terminal_form input { width: 100%; }"
      "div.terminal_buttons { margin-top: 8px; text-align: center; }");
  m.close("style").open("menu").append(editMenusHtml()).close("menu").close("head");
  m.open("body").open("table", {{"class", "terminal_form"}});
  for (const inputBinding& i : inputs) inputRow(m, *i.field, add && i.field == &macField);
  if (add) {
    m.open("tr").open("td").element("b", {}, "Версия:").close("td");
    m.open("td").append(versionSelectHtml).close("td").element("td", {}).close("tr");
  }
  m.close("table");
  m.append(dialogButtonsHtml(buttonsOf(tableOf(kind)), "terminal_buttons"));
  return m.close("body").close("html").take();
}

terminal* runAddTerminalDialog(windowHost& windows, windowId owner, consoleState& state,
                               const terminalDialogHooks& hooks) {
  modalDialog dialog(windows, owner, specOf(terminalDialogKind::add));
  if (!openDialog(dialog, terminalDialogKind::add, state)) return nullptr;
  windowId window = dialog.window();
  terminal* added = nullptr;
  formBox box = boxesOver(windows, window);
  arpSource arp = hooks.arp ? hooks.arp : systemArpSource();

  auto save = [&] {
    document* doc = windows.doc(window);
    auto form = readInputs(*doc);
    auto version = form ? versionCaption(*doc) : std::nullopt;
    if (!version) return;
    addResult result =
        addFromForm(state.terminals, state.versions, *form, *version, box, hooks.insertRow);
    if (result.outcome == addOutcome::added) added = result.added;
    // Yes and No both close the window; a refused form stays for correcting.
    if (result.outcome == addOutcome::added || result.outcome == addOutcome::declined)
      dialog.end(0);
  };
  auto completeArp = [&] {
    document* doc = windows.doc(window);
    auto form = readInputs(*doc);
    if (form && completeFromArp(*form, arp, box)) fillInputs(*doc, *form);
  };

  dialog.onButton(addDialog.ok, save);
  dialog.onButton(addDialog.clear, [&] { clearInputs(*dialog.doc()); });
  // The ARP button is no button of the row: it sits beside the MAC input.
  dialog.onOther([&](uiEvent& e) {
    if (buttonOf(e) != arpButton) return false;
    completeArp();
    return true;
  });
  dialog.run();
  if (added && hooks.makeCurrent) hooks.makeCurrent(*added);
  return added;
}

void runFindTerminalDialog(windowHost& windows, windowId owner, consoleState& state,
                           const terminalDialogHooks& hooks) {
  modalDialog dialog(windows, owner, specOf(terminalDialogKind::find));
  if (!openDialog(dialog, terminalDialogKind::find, state)) return;
  windowId window = dialog.window();
  formBox box = boxesOver(windows, window);

  auto find = [&] {
    document* doc = windows.doc(window);
    auto form = readInputs(*doc);
    if (!form) return;
    // A MAC typed in small letters is shown as the list shows it.
    if (auto mac = parseMac(std::u16string_view(form->mac), u':'))
      writeInput(*doc, macField, mac->displayText());
    // The window stays open: the next search starts from the same fields.
    if (terminal* found = findFromForm(state.terminals, *form, box); found && hooks.makeCurrent)
      hooks.makeCurrent(*found);
  };

  dialog.onButton(findDialog.ok, find);
  dialog.onButton(findDialog.clear, [&] { clearInputs(*dialog.doc()); });
  dialog.run();
}

}  // namespace zv
