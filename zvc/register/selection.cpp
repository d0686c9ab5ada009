#include "zvc/register/selection.h"

namespace zv {

void selection::setCurrent(terminal* t) {
  current_ = t;
  // An observer may show a dialog that adds observers: the list is walked by index.
  for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i](t);
}

}  // namespace zv
