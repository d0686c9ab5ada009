#pragma once
// The password input every password of the console is typed into: an input of type
// "password" in a white bordered box that takes at most 16 printable ASCII characters
// (the filter " ~~"), a button that shows or hides what was typed, and optionally a
// button that enters it. The remote-control password dialogs, the storage tool and the
// pages of the setup and HTTPS passwords use it.
//
// User-interface thread only (the document's).

#include <string>
#include <string_view>

namespace zv {

class document;
class element;

struct passwordWidgetSpec {
  std::string id;           // the input's id
  std::string value;        // its value (empty for every password the console asks)
  std::string placeholder;  // its `novalue`
  int size = 20;
  int tabindex = 1;
  std::string showButton;   // the show/hide button's id; its `input` names the input
  std::string enterButton;  // empty: no enter button
};

constexpr std::size_t passwordInputLimit = 16;

std::string passwordWidgetHtml(const passwordWidgetSpec& spec);

// A show/hide button was clicked: the input its `input` attribute names switches from
// "text" to "password" or from anything else to "text", and gets the focus. False when
// the button names no input of the document.
bool togglePasswordInput(document& doc, const element& button);

// What the input holds as its filter lets through: printable ASCII, at most 16
// characters. The browser applies the same filter; a frame from elsewhere may not have.
std::string passwordInputText(const element& input);

}  // namespace zv
