#include "zvc/control/passwordStorageTool.h"

#include "htmlview/markup.h"
#include "platform/diagnostics.h"
#include "zvc/ui/passwordWidget.h"

#include <openssl/crypto.h>

#include <cerrno>

namespace zv {
namespace {

constexpr const char* builtInRadio = "ZVRC_save";
constexpr const char* masterRadio = "ZVRC_saveencrypted";
constexpr const char* encryptedBlock = "div_encrypted";
constexpr const char* firstInput = "ZVMaster";
constexpr const char* secondInput = "ZVMaster2";
constexpr const char* saveButton = "saveZVRCSettings";
constexpr const char* restoreButton = "restoreZVRCSettings";

void appendRadio(markup& m, const char* id, int value, bool checked, const char* text) {
  m.element("button",
            {{"type", "radio"},
             {"name", "ZVRC_saveType"},
             {"id", id},
             {"value", value},
             attr::flag("checked", checked)},
            text);
}

}  // namespace

std::string passwordStorageTool::pageHtml() {
  passwordSettings settings = readPasswordSettings(store_);
  bool master = settings.type == keyType::master;
  std::string placeholder = master && masterPasswordSet() ? "** encrypted **" : "";
  markup m;
  m.element("div", {{"class", "utility_header"}}, "Хранение паролей удаленного управления");
  m.open("div", {{"class", "utility_contents"}}).open("div", {{"class", "radio_list"}});
  appendRadio(m, builtInRadio, 0, !master,
              "Конфигуратор сохраняет пароли удаленного управления терминалами, используя "
              "стандартный алгоритм шифрования. ");
  appendRadio(m, masterRadio, 1, master,
              "Конфигуратор сохраняет пароли удаленного управления терминалами, дополнительно "
              "шифруя паролем.");
  m.close("div");
  m.open("div", {{"id", encryptedBlock}, {"class", "groupbox"}, attr::flag("disabled", !master)});
  m.element("p", {},
            "Придумайте пароль, которым будут шифроваться сохраненные пароли удаленного "
            "управления терминалами. Этот пароль конфигуратор нигде не будет хранить, его нужно "
            "будет вводить один раз после запуска конфигуратора, чтобы прочитать все сохраненные "
            "им пароли удаленного управления терминалами.");
  m.open("div", {{"class", "div_h"}})
      .append("Введите&nbsp;пароль&nbsp;шифрования&nbsp;паролей:&nbsp;");
  m.append(passwordWidgetHtml({firstInput, "", placeholder, 20, 1, "utility_view", ""}));
  m.close("div").open("div", {{"class", "div_h"}}).append("Еще&nbsp;раз:");
  m.append(passwordWidgetHtml({secondInput, "", placeholder, 20, 2, "utility_view2", ""}));
  m.close("div").close("div");
  m.open("div", {{"class", "buttons"}});
  m.element("button", {{"id", saveButton}, {"class", "command savebutton"}}, "Сохранить");
  m.element("button", {{"id", restoreButton}, {"class", "command cancelbutton"}}, "Восстановить");
  return m.close("div").close("div").take();
}

document* passwordStorageTool::doc() const {
  if (hooks_.doc) return hooks_.doc();
  return host_ ? host_->doc() : nullptr;
}

void passwordStorageTool::rerender() {
  if (hooks_.rerender) {
    hooks_.rerender();
  } else if (host_) {
    host_->refreshToolPage();
  }
}

commandTable passwordStorageTool::commands() {
  auto withPage = [this](std::function<void(document&, uiEvent&)> run) {
    return [this, run = std::move(run)](uiEvent& e) {
      if (document* d = doc()) run(*d, e);
    };
  };
  auto radio = withPage([this](document& d, uiEvent&) {
    elementRef master = d.byId(masterRadio);
    showEncrypted(master && master->hasState(stateChecked));
  });
  auto showHide = withPage([](document& d, uiEvent& e) {
    if (e.source && !togglePasswordInput(d, *e.source)) ZV_INTERNAL_ERROR();
  });
  return {
      {saveButton, withPage([this](document&, uiEvent&) { save(); })},
      {restoreButton, withPage([this](document&, uiEvent&) { rerender(); })},
      {builtInRadio, radio},
      {masterRadio, radio},
      {"utility_view", showHide},
      {"utility_view2", showHide},
  };
}

void passwordStorageTool::showEncrypted(bool enabled) {
  document* doc = this->doc();
  // The block and its controls: the browser greys out what carries the state.
  for (const char* id :
       {encryptedBlock, firstInput, secondInput, "utility_view", "utility_view2"}) {
    elementRef e = doc->byId(id);
    if (!e) {
      ZV_INTERNAL_ERROR(ENOENT);
      continue;
    }
    const std::uint32_t disabled = stateDisabled;
    e->setStates(enabled ? 0u : disabled, enabled ? disabled : 0u);
  }
}

void passwordStorageTool::save() {
  document* doc = this->doc();
  elementRef master = doc->byId(masterRadio);
  elementRef builtIn = doc->byId(builtInRadio);
  if (!master || !builtIn) {
    ZV_INTERNAL_ERROR(ENOENT);
    return;
  }
  bool stored = false;
  if (master->hasState(stateChecked)) {
    elementRef first = doc->byId(firstInput);
    elementRef second = doc->byId(secondInput);
    std::string password = first ? passwordInputText(*first) : std::string();
    std::string repeated = second ? passwordInputText(*second) : std::string();
    stored = chooseMasterPassword(password, repeated, store_, hooks_.prompts);
    OPENSSL_cleanse(password.data(), password.size());
    OPENSSL_cleanse(repeated.data(), repeated.size());
  } else if (builtIn->hasState(stateChecked)) {
    stored = chooseBuiltInKey(store_);
    if (!stored) logMessage("The remote-control password settings could not be stored.");
  }
  // The page shows what is stored now; a refused master password keeps what was typed.
  if (stored) rerender();
}

}  // namespace zv
