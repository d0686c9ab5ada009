#include "zvc/editor/fileNameDialog.h"

#include "common/installPaths.h"
#include "htmlview/controlActions.h"
#include "htmlview/events.h"
#include "htmlview/markup.h"
#include "htmlview/messageBoxWindow.h"
#include "htmlview/parser.h"
#include "platform/diagnostics.h"
#include "zvc/ui/dialog.h"
#include "zvc/ui/editMenus.h"
#include "zvc/ui/messageBox.h"

#include <memory>

namespace zv {
namespace {

constexpr const char* nameInput = "fileName";
constexpr const char* resultId = "resultValue";
constexpr const char* okButton = "fileName_ok";
constexpr const char* cancelButton = "fileName_cancel";
constexpr std::size_t maxNameLength = 64;

// What the name input lets through: the filter's characters, at most 64 of them. The
// browser applies the same filter; a frame from outside may not have.
std::string cleanName(std::string_view text) {
  std::string name;
  for (char c : text) {
    bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '_' || c == '-';
    if (allowed && name.size() < maxNameLength) name += c;
  }
  return name;
}

std::string resultText(const std::string& directory, std::string_view name) {
  return "\"" + directory + std::string(name) + ".zvc\"";
}

const std::vector<dialogButton> fileNameButtons = {
    {okButton, "OK", dialogButton::accept},
    {cancelButton, "Отмена", dialogButton::cancel},
};

}  // namespace

std::string fileNameDialogHtml(const std::string& directory, const std::string& proposed) {
  std::string name = cleanName(proposed);
  markup m;
  m.element("div", {}, "Name:");
  m.open("input", {{"type", "text"},
                   {"id", nameInput},
                   {"maxlength", unsigned(maxNameLength)},
                   {"filter", "0~9a~zA~Z_-"},
                   {"novalue", "(Enter_name)"},
                   {"value", name}});
  m.element("div", {{"id", resultId}}, resultText(directory, name));
  m.append(dialogButtonsHtml(fileNameButtons));
  return m.take();
}

std::string runFileNameDialog(windowHost& windows, windowId owner, const configLibraries& libraries,
                              libraryKind kind, const std::string& proposed) {
  bool templates = kind == libraryKind::templates;
  const std::string& directory = templates ? paths().templatesDir : paths().connectionsDir;
  modalDialog dialog(
      windows, owner,
      {templates ? "Создать шаблон" : "Создать соединение",
       350,
       150,
       {"/skin/command-button.css", "/skin/inputFileName.css", "/skin/common-body.css"},
       fileNameButtons});
  std::unique_ptr<document> doc = dialogDocument(fileNameDialogHtml(directory, proposed));
  if (elementRef input = doc->byId(nameInput)) {
    input->setValue(cleanName(proposed));
    input->focus();
  }
  if (!dialog.open(std::move(doc), "fileNameDialog")) return {};
  std::string chosen;
  auto currentName = [&] {
    elementRef input = dialog.doc()->byId(nameInput);
    return input ? cleanName(input->value()) : std::string();
  };
  dialog.onButton(okButton, [&] {
    std::string name = currentName();
    if (name.empty()) return;
    bool taken = templates ? bool(libraries.findTemplate(name))
                           : bool(libraries.findLibraryConnection(name));
    if (taken) {
      showMessageBox(windows, dialog.window(), "Файл с таким именем уже существует", errorCaption,
                     boxButtons::ok, boxIcon::error);
      return;
    }
    chosen = name;
    dialog.end(0);
  });
  // Typing shows the file at once; the input's own action then takes the value.
  dialog.onOther([&](uiEvent& e) {
    if (e.kind == eventKind::input && e.target && e.target->attribute("id") == nameInput) {
      if (elementRef result = dialog.doc()->byId(resultId))
        result->setText(resultText(directory, cleanName(e.value)));
    }
    return false;
  });
  dialog.run();
  return chosen;
}

}  // namespace zv
