// The behaviour registry, the base of every behaviour, and the log view's attachment
// point.
#include "htmlview/behavior.h"

#include "htmlview/standardBehaviors.h"

namespace zv {
namespace {

// constinit makes the head null before any dynamic initialization, so a behaviour defined as a
// static object may register itself even while other statics are still being built.
constinit behavior* registryHead = nullptr;

void registerStandardBehaviors() {
  // The static's initializer runs the lambda once, even when the first calls come at the same
  // time; logViewBehavior's function-local instance registers itself when it is first built.
  static const bool done = [] {
    tabsBehavior();
    expandableListBehavior();
    collapsibleListBehavior();
    gridBehavior();
    sortableGridBehavior();
    selGridBehavior();
    xFormBehavior();
    logViewBehavior();
    return true;
  }();
  (void)done;
}

// A function-local static: the hooks exist before their first use, whatever order statics are
// initialized in.
logViewHooks& hooks() {
  static logViewHooks h;
  return h;
}

// An element of type "logview": the log module's view is put in and taken out.
class logView final : public behavior {
 public:
  logView() : behavior("logview", groupInitialization | groupScroll) {}
  void attached(element& self, eventRouter&) override {
    if (hooks().attached) hooks().attached(self);
  }
  void detached(element& self, eventRouter&) override {
    if (hooks().detached) hooks().detached(self);
  }
  bool handleEvent(element& self, uiEvent& e, eventRouter&) override {
    // Other events return false and so go on up to the next element.
    if (e.kind != eventKind::viewRows && e.kind != eventKind::wheel) return false;
    // An empty hook counts as not taken.
    return hooks().event && hooks().event(self, e);
  }
};

}  // namespace

behavior::behavior(std::string name, unsigned groups)
    : name_(std::move(name)), groups_(groups), next_(registryHead) {
  // The new behaviour becomes the head and next_ keeps the old head, so the list runs from newest
  // to oldest.
  registryHead = this;
}

void behavior::attached(element&, eventRouter&) {}
void behavior::detached(element&, eventRouter&) {}

bool behavior::handleEvent(element&, uiEvent&, eventRouter&) {
  return false;
}

bool behavior::callMethod(element&, methodCall&, eventRouter&) {
  return false;
}

behavior* firstBehaviour() {
  registerStandardBehaviors();
  return registryHead;
}

// Searches from the head, so when two behaviours share a name, the one registered last is found.
behavior* findBehaviour(std::string_view name) {
  for (behavior* b = firstBehaviour(); b; b = b->next()) {
    if (b->name() == name) return b;
  }
  return nullptr;
}

void setLogViewHooks(logViewHooks h) {
  // All three hooks are replaced together; a hook left empty here switches that call off.
  hooks() = std::move(h);
}

behavior& logViewBehavior() {
  static logView instance;
  return instance;
}

}  // namespace zv
