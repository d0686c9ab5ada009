/*
 * Links the version-specific video panel to the current terminal's configuration. The library's
 * video operations, reached through the terminal's specification, fill the panel, take its control
 * events, show reported modes and collect the chosen values, while this code converts between them
 * and the configuration. A collected choice becomes a videoEdit holding only what differs from the
 * values in effect. That edit is applied to a copy of the configuration, which configPanels then
 * writes. Each library call runs inside a specHost scope bound to the page.
 */
#include "zvc/editor/videoPanel.h"

#include "common/installPaths.h"
#include "common/specLookup.h"
#include "common/versionSpec.h"
#include "htmlview/rows.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "zvc/editor/configPanels.h"
#include "zvc/editor/libraryCommands.h"
#include "zvc/editor/screenEdits.h"
#include "zvc/editor/specHost.h"
#include "zvc/register/terminals.h"

#include <algorithm>

namespace zv {
namespace {

// Both are looked up afresh on each use, because restoreVideo replaces the panel's inner markup.
constexpr const char* panelSelector = "div[name=panel-video]";
constexpr const char* paramsSelector = "div#div_video_params";

// The operations of the terminal's version, or null without a specification.
const zvVideoOps* videoOpsOf(const terminal* t) {
  return t && t->spec ? t->spec->video : nullptr;
}

std::array<std::u16string, 5> valuesInEffect(const GUIConfigFile& config, const versionSpec* spec) {
  // The values come back in videoOptionKeys order, each as the configuration resolves it for the
  // specification; filling, change detection and edits are all compared against these.
  std::array<std::u16string, 5> values;
  for (std::size_t i = 0; i < videoOptionKeys.size(); ++i)
    values[i] = config.effectiveValue(videoOptionKeys[i], spec).value;
  return values;
}

// An option the specification knows and accepts with this value.
bool acceptedOption(const versionSpec* spec, const char* key, std::u16string_view value) {
  // Without a specification every value passes; with one, a key the specification does not know is
  // refused just as a value it rejects is.
  if (!spec) return true;
  const zvOptionSpecRecord* record = findOptionRecord(spec, key);
  return record && optionAccepts(*record, value);
}

}  // namespace

bool videoEdit::empty() const {
  // An edit with no value and no workplace type to set is empty; saveEdit then writes nothing and
  // only refills the panel.
  for (const auto& value : values)
    if (value) return false;
  return !workplaceType;
}

videoEdit videoEditOf(const videoChoice& choice, const GUIConfigFile& config,
                      const versionSpec* spec) {
  videoEdit edit;
  std::array<std::u16string, 5> inEffect = valuesInEffect(config, spec);
  // Only differing values are kept: a chosen "16" while "16" is in effect leaves nullopt, while a
  // chosen "24" is stored.
  for (std::size_t i = 0; i < videoOptionKeys.size(); ++i)
    if (choice.values[i] != inEffect[i]) edit.values[i] = choice.values[i];
  if (choice.workplaceType != workplaceType(config)) edit.workplaceType = choice.workplaceType;
  return edit;
}

bool applyVideoEdit(GUIConfigFile& config, const videoEdit& edit, const versionSpec* spec) {
  for (std::size_t i = 0; i < videoOptionKeys.size(); ++i) {
    if (!edit.values[i]) continue;
    const char* key = videoOptionKeys[i];
    const std::u16string& value = *edit.values[i];
    // The loop stops at the first refused option, so options set before it stay in `config`;
    // callers pass a copy for this reason.
    if (!acceptedOption(spec, key, value) || !config.generalOptions().set(key, value, spec)) {
      logMessage("Video panel: %s=%s refused.", key, toUtf8(value).c_str());
      return false;
    }
  }
  if (edit.workplaceType) {
    // Type 0 means no second monitor, so its two options are dropped before the type itself is
    // applied.
    if (*edit.workplaceType == 0) {
      config.generalOptions().remove("M2_display");
      config.generalOptions().remove("M2_position");
    }
    applyWorkplaceType(config, *edit.workplaceType);
  }
  return true;
}

commandTable videoPanel::commands() {
  return {
      {"VS_AskTerminal", [this](uiEvent&) { askTerminal(); }},
      {"save_video", [this](uiEvent&) { saveVideo(); }},
      {"restore_video", [this](uiEvent&) { restoreVideo(); }},
      {"save2template_video", [this](uiEvent&) { saveAsTemplate(); }},
  };
}

eventTable videoPanel::events() {
  eventTable rows;
  // All three event kinds of "panel-video" go to panelEvent, which does its own filtering by
  // source element.
  for (eventKind kind :
       {eventKind::buttonClick, eventKind::selectionChanged, eventKind::editValueChanged})
    rows.push_back({kind, "panel-video", [this](uiEvent& e) { panelEvent(e); }});
  return rows;
}

elementRef videoPanel::panelElement() const {
  // Without a page there is no panel, and an empty reference is returned.
  return panels_.doc_ ? panels_.doc_->selectFirst(panelSelector) : elementRef();
}

void videoPanel::setButtons(bool enabled) {
  elementRef panel = panelElement();
  if (!panel) return;
  for (const char* id : {"#save_video", "#restore_video"})
    if (elementRef button = panel->selectFirst(id)) switchStates(*button, stateDisabled, !enabled);
}

void videoPanel::restoreVideo() {
  if (!panels_.doc_) return;
  elementRef panel = panelElement();
  if (!panel) {
    ZV_INTERNAL_ERROR();
    return;
  }
  terminal* t = panels_.current_;
  // Without a terminal or specification the panel's content is replaced by the no-data text.
  if (!t || !t->spec) {
    panel->setText(noVideoDataText);
    return;
  }
  const zvVideoOps* ops = videoOpsOf(t);
  if (!ops || !ops->fill) {
    panel->setText(videoUnsupportedText);
    return;
  }
  std::array<std::u16string, 5> values = valuesInEffect(t->config, t->spec);
  // The buffer holds ZV_RENDER_BUFFER_BYTES as 16-bit units; `written` receives what the library
  // reports, and outputText reads that much back.
  std::vector<uint16_t> block(ZV_RENDER_BUFFER_BYTES / sizeof(uint16_t), 0);
  std::size_t written = 0;
  zvOutput out{block.data(), ZV_RENDER_BUFFER_BYTES, nullptr, &written};
  // The five values go in videoOptionKeys order, then an empty text, then the configured workplace
  // type.
  if (!ops->fill(&out, asZvText(values[0]), asZvText(values[1]), asZvText(values[2]),
                 asZvText(values[3]), asZvText(values[4]), asZvText(u""),
                 workplaceType(t->config))) {
    logMessage("Video panel of version %s not filled.", t->spec->name.c_str());
    panel->setText(noVideoDataText);
    return;
  }
  // After a fill the panel holds the values in effect, so save and restore start disabled.
  panel->setInnerHtml(toUtf8(outputText(block, written)));
  setButtons(false);
}

bool videoPanel::videoChanged() const {
  const terminal* t = panels_.current_;
  document* doc = panels_.doc_;
  if (!t || !t->spec || !doc) return false;
  // A hidden tab (a Pi, a terminal without configuration) holds nothing to save.
  bool shown = false;
  // The panel counts only while some tab of the strip pointing at panel-video is visible.
  if (elementRef tabs = doc->byId("main_tabs"))
    for (elementRef& tab : tabs->selectAll(":root>.strip>[panel=panel-video]"))
      shown = shown || tab->isVisible();
  elementRef panel = panelElement();
  if (!shown || !panel) return false;
  elementRef type = panel->selectFirst("div#results div#type_result");
  if (!type) return false;
  // The result area's "type" attribute is compared as decimal text: "2" against a configured type
  // 1 counts as changed.
  if (type->attribute("type") != std::to_string(workplaceType(t->config))) return true;
  std::array<std::u16string, 5> inEffect = valuesInEffect(t->config, t->spec);
  for (std::size_t i = 0; i < videoOptionKeys.size(); ++i) {
    elementRef result = panel->selectFirst("i#" + std::string(videoOptionKeys[i]) + "_result");
    // A missing result element is not treated as a difference.
    if (result && result->textU16() != inEffect[i]) return true;
  }
  return false;
}

bool videoPanel::panelEvent(uiEvent& e) {
  // Only elements marked "handleEvent" or "videoEvent" are forwarded; false leaves the event to
  // other handlers.
  if (!e.source || !(e.source->hasAttribute("handleEvent") || e.source->hasAttribute("videoEvent")))
    return false;
  uint32_t kind = 0;
  if (e.kind == eventKind::buttonClick) {
    kind = ZV_EVENT_CLICK;
  } else if (e.kind == eventKind::selectionChanged) {
    kind = ZV_EVENT_SELECTION_CHANGED;
  } else if (e.kind == eventKind::editValueChanged) {
    kind = ZV_EVENT_VALUE_CHANGED;
  } else {
    return false;
  }
  elementRef panel = panelElement();
  const zvVideoOps* ops = videoOpsOf(panels_.current_);
  // The source must lie inside the panel, and the version must export an event operation.
  if (!panel || !panel->contains(*e.source) || !ops || !ops->event) return false;
  // Any forwarded event counts as a possible change, so save and restore are enabled before the
  // library runs.
  setButtons(true);
  specHost host(*panels_.doc_);
  // The call object scopes the library call to the host; handle() hands the library a reference to
  // the source element.
  specHost::call call(host);
  zvEvent event{kind, host.handle(e.source.get())};
  ops->event(host.table(), &event);
  return true;
}

void videoPanel::askTerminal() {
  terminal* t = panels_.current_;
  const zvVideoOps* ops = videoOpsOf(t);
  if (!ops || !ops->showModes || !panels_.hooks_.askVideoModes) return;
  std::optional<std::string> reply = panels_.hooks_.askVideoModes(*t);
  // The exchange may have shown boxes: the panel is looked up again, for the terminal
  // that asked.
  elementRef panel = panelElement();
  // If the reply failed or the current terminal changed during the exchange, the reply is dropped.
  if (!reply || panels_.current_ != t) return;
  if (!panel) {
    ZV_INTERNAL_ERROR();
    return;
  }
  // The library reads a zero-terminated text: it ends at the first zero byte.
  std::string modes = reply->substr(0, std::min(reply->find('\0'), maxModesReply));
  {
    specHost host(*panels_.doc_);
    specHost::call call(host);
    // `modes` is the reply up to its first zero byte and at most maxModesReply characters: a
    // 5000-byte reply with no zero becomes 4096.
    ops->showModes(host.table(), host.handle(panel.get()), modes.c_str());
  }
  // The shown modes may alter the panel's choice, so save and restore are enabled.
  setButtons(true);
}

std::optional<videoChoice> videoPanel::collectChoice() {
  terminal* t = panels_.current_;
  const zvVideoOps* ops = videoOpsOf(t);
  if (!ops || !ops->collect) return std::nullopt;
  elementRef panel = panelElement();
  elementRef params = panel ? panel->selectFirst(paramsSelector) : elementRef();
  if (!params) {
    ZV_INTERNAL_ERROR();
    return std::nullopt;
  }
  // Each of the six outputs gets its own zeroed block of ZV_VALUE_BUFFER_BYTES; the first five are
  // read into the choice's values.
  constexpr std::size_t units = ZV_VALUE_BUFFER_BYTES / sizeof(uint16_t);
  std::array<std::vector<uint16_t>, 6> blocks;
  std::array<std::size_t, 6> written{};
  zvOutput outputs[6];
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].assign(units, 0);
    outputs[i] = zvOutput{blocks[i].data(), ZV_VALUE_BUFFER_BYTES, nullptr, &written[i]};
  }
  // Starting at -1 makes a collect that never sets the type fail the range check below.
  int type = -1;
  {
    specHost host(*panels_.doc_);
    specHost::call call(host);
    if (!ops->collect(outputs, &type, host.table(), host.handle(params.get()))) return std::nullopt;
  }
  // Accepted types run from 0 to workplaceSecondMonitor; anything else is logged as an internal
  // error.
  if (type < 0 || type > workplaceSecondMonitor) {
    logMessage("Video panel: workplace type %d.", type);
    ZV_INTERNAL_ERROR();
    return std::nullopt;
  }
  videoChoice choice;
  for (std::size_t i = 0; i < choice.values.size(); ++i)
    choice.values[i] = outputText(blocks[i], written[i]);
  choice.workplaceType = type;
  return choice;
}

std::optional<videoEdit> videoPanel::collectEdit() {
  std::optional<videoChoice> choice = collectChoice();
  if (!choice) return std::nullopt;
  const terminal* t = panels_.current_;
  // collectChoice returns a value only when video operations were found for a current terminal, so
  // `t` is not null here.
  return videoEditOf(*choice, t->config, t->spec);
}

bool videoPanel::saveEdit(const videoEdit& edit) {
  terminal* t = panels_.current_;
  if (!t) return false;
  if (edit.empty()) {
    // The panel holds what is in effect already, only spelled its own way.
    restoreVideo();
    return true;
  }
  // The edit goes into a copy, so a refused option leaves the live configuration untouched; only a
  // fully applied copy is written.
  GUIConfigFile next = t->config;
  if (!applyVideoEdit(next, edit, t->spec)) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  return panels_.writeConfiguration(std::move(next));
}

bool videoPanel::saveVideo() {
  // A version without video operations has nothing to save, which counts as saved.
  if (!videoOpsOf(panels_.current_)) return true;
  if (!videoChanged()) {
    // Nothing differs, so the buttons are disabled and nothing is written.
    setButtons(false);
    return true;
  }
  std::optional<videoEdit> edit = collectEdit();
  return edit && saveEdit(*edit);
}

bool videoPanel::saveAsTemplate() {
  terminal* t = panels_.current_;
  std::optional<videoChoice> choice = collectChoice();
  if (!choice) return false;
  libraryUi ui = panels_.libraryHooks();
  std::string name = askNewEntryName(panels_.libraries_, libraryKind::templates, {}, ui);
  // An empty name ends without adding a template.
  if (name.empty()) return false;
  auto entry = std::make_shared<GUITemplatesFile>(name, paths().templatesDir);
  // Without a second monitor its two options say nothing.
  std::size_t keys = choice->workplaceType == 0 ? 3 : videoOptionKeys.size();
  for (std::size_t i = 0; i < keys; ++i) {
    const char* key = videoOptionKeys[i];
    // `t` is not null here, because collectChoice succeeded only with a current terminal's
    // operations.
    if (!acceptedOption(t->spec, key, choice->values[i]) ||
        !entry->set(key, choice->values[i], t->spec)) {
      logMessage("Video panel: %s=%s refused.", key, toUtf8(choice->values[i]).c_str());
      ZV_INTERNAL_ERROR();
      return false;
    }
  }
  return addLibraryTemplate(panels_.libraries_, std::move(entry), ui);
}

}  // namespace zv
