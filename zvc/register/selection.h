#pragma once
// The console's one selection: which registered terminal is current (the one the list
// marks and the panels show). The terminals list changes it; the screens that show the
// current terminal observe it, and every screen that acts on "the current terminal"
// asks it. The page's "main_tabs@tlgID" is written for the page, never read back.
//
// Observers are told in the order they came, every time the list makes a terminal
// current, also when it was current already (the panels then show it afresh).
//
// User-interface thread only.

#include "zvc/register/terminals.h"

#include <functional>
#include <vector>

namespace zv {

class selection {
 public:
  using observer = std::function<void(terminal*)>;

  explicit selection(terminalRegister& terminals) : terminals_(terminals) {}
  selection(const selection&) = delete;
  selection& operator=(const selection&) = delete;

  terminalRegister& terminals() const { return terminals_; }
  terminal* current() const { return current_; }
  // Makes `t` current (null: none) and tells the observers.
  void setCurrent(terminal* t);
  // The same without telling anyone (the list's bookkeeping of a terminal that leaves
  // the register, tests).
  void forget(const terminal* t) {
    if (current_ == t) current_ = nullptr;
  }
  void observe(observer o) { observers_.push_back(std::move(o)); }

 private:
  terminalRegister& terminals_;
  terminal* current_ = nullptr;
  std::vector<observer> observers_;
};

}  // namespace zv
