/*
 * Reads and shows the terminal version chosen in the page's version select. boxesOver turns
 * message boxes over one window into the callback that readVersionChoice uses to ask and warn.
 * readVersionSelector maps the select's value to a caption and lets readVersionChoice resolve it
 * to a specification. showVersionChoice marks the matching option as current and sets the select's
 * value.
 */
#include "zvc/editor/versionChoice.h"

#include "common/versionSpec.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "zvc/ui/messageBox.h"

#include <cerrno>

namespace zv {

formBox boxesOver(windowHost& windows, windowId window) {
  return
      [&windows, window](const std::string& text, const std::string& caption, boxButtons buttons) {
        // Yes/no boxes get the question icon, boxes captioned errorCaption the error icon, and all
        // others a warning. The lambda holds the window host by reference, so it must not outlive
        // it.
        boxIcon icon = buttons == boxButtons::yesNo || buttons == boxButtons::yesNoCancel
                           ? boxIcon::question
                       : caption == errorCaption ? boxIcon::error
                                                 : boxIcon::warning;
        return showMessageBox(windows, window, text, caption, buttons, icon);
      };
}

bool readVersionSelector(windowHost& windows, windowId window, const installedVersions& versions,
                         const versionSpec*& spec) {
  document* doc = windows.doc(window);
  // A missing document and a missing select both end as an internal error reported as ENOENT.
  elementRef select = doc ? doc->selectFirst(std::string("select#") + versionSelectId) : nullptr;
  if (!select) {
    ZV_INTERNAL_ERROR(ENOENT);
    return false;
  }
  std::string value = select->value();
  // "noversion" is the select's value for no version and becomes noVersionCaption; any other value
  // is read as UTF-8.
  std::u16string caption =
      value == "noversion" ? std::u16string(noVersionCaption) : fromUtf8(value);
  const versionSpec* chosen = nullptr;
  if (!readVersionChoice(versions, caption, chosen, boxesOver(windows, window))) return false;
  // `spec` is written only when the choice was read, so a refused or cancelled choice leaves the
  // caller's value as it was.
  spec = chosen;
  return true;
}

void showVersionChoice(document& doc, const versionSpec* spec) {
  elementRef select = doc.selectFirst(std::string("select#") + versionSelectId);
  if (!select) return;
  std::string value = spec ? spec->name : "noversion";
  std::uint32_t current = stateCurrent;
  for (elementRef& option : select->selectAll("option")) {
    bool it = option->attribute("value").value_or("") == value;
    // The matching option receives stateCurrent in the first argument and every other option in
    // the second, so stale marks from an earlier choice are switched too.
    option->setStates(it ? current : 0, it ? 0 : current);
  }
  select->setValue(value);
}

}  // namespace zv
