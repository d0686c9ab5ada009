#pragma once
// The video settings panel ("panel-video") of the current terminal: the screen options
// "bpp", "video", "display", "M2_display" and "M2_position" and the workplace type,
// edited in a panel whose markup, controls and checks belong to the terminal's version
// (the `video` export of its specification library, specs/zvspec.h).
//
// The console fills the panel with the values in effect, forwards the events of the
// panel's controls (elements carrying "handleEvent" or "videoEvent") to the library,
// hands the library the video modes a terminal reports, and turns what the panel holds
// back into the terminal's options (only those that differ from the values in effect)
// or into a new template. The panel keeps no change flag: it counts as changed while
// its result area differs from the values in effect.
//
// Owned by configPanels, whose current terminal, page, libraries and hooks it uses.
// User-interface thread only.

#include "common/GUIConfigFile.h"
#include "htmlview/events.h"
#include "zvc/ui/screen.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zv {

class configPanels;

constexpr const char* noVideoDataText = "Нет данных.";
constexpr const char* videoUnsupportedText = "Не поддерживается этой версией Zelvar.";

// The panel's options in the order the library fills and collects them.
inline constexpr std::array<const char*, 5> videoOptionKeys = {"bpp", "video", "display",
                                                               "M2_display", "M2_position"};

// What the panel holds: the five values and the workplace type (0 no second monitor,
// 1 the desktop extended onto it, 2 the second monitor with screens of its own).
struct videoChoice {
  std::array<std::u16string, 5> values;
  int workplaceType = 1;
};

// What saving a choice changes in a configuration.
struct videoEdit {
  std::array<std::optional<std::u16string>, 5> values;  // to set; nullopt: as in effect
  std::optional<int> workplaceType;                     // nullopt: unchanged
  bool empty() const;
};

// The options of the choice that differ from the values in effect, and the type when
// it differs from the configuration's.
videoEdit videoEditOf(const videoChoice& choice, const GUIConfigFile& config,
                      const versionSpec* spec);
// Sets the edit's options (each must be known to the specification and valid there)
// and applies a new workplace type: 0 also removes "M2_display" and "M2_position", and
// any type other than 2 removes the second monitor's screens. False, with the reason
// in the diagnostic log, when an option is refused; the configuration may then hold the
// options set before it, so callers edit a copy.
bool applyVideoEdit(GUIConfigFile& config, const videoEdit& edit, const versionSpec* spec);

class videoPanel : public screen {
 public:
  explicit videoPanel(configPanels& panels) : panels_(panels) {}
  videoPanel(const videoPanel&) = delete;
  videoPanel& operator=(const videoPanel&) = delete;

  // The screen: the panel's buttons, and the events of its controls, whose ids are the
  // version's choosing (they reach the panel element).
  std::string_view screenName() const override { return "video panel"; }
  commandTable commands() override;
  eventTable events() override;
  // A button click, selection change or edit of an element in the panel carrying
  // "handleEvent" or "videoEvent" goes to the library and enables save and restore.
  // True when it was forwarded.
  bool panelEvent(uiEvent& e);

  // Fills the panel for the current terminal ("Нет данных." without a terminal or
  // specification, "Не поддерживается этой версией Zelvar." without a `video` export);
  // save and restore are disabled.
  void restoreVideo();
  // The panel's tab is shown, the terminal has a specification and the result area
  // differs from the values in effect.
  bool videoChanged() const;
  // Writes the panel's choice into the terminal's configuration. True when nothing is
  // left unsaved (also when there was nothing to save).
  bool saveVideo();
  // The panel's choice against the current configuration; nothing when the library
  // does not collect it (a value it rejects) or the panel is missing.
  std::optional<videoEdit> collectEdit();
  // Applies an edit collected earlier to the live configuration and writes it.
  bool saveEdit(const videoEdit& edit);
  // Asks for a name and makes a new template of the panel's choice. True when added.
  bool saveAsTemplate();
  // Asks the terminal for its video modes and shows them in the panel.
  void askTerminal();

  // A reply longer than this is cut: the terminal answers in one receive of 1024 bytes.
  static constexpr std::size_t maxModesReply = 4096;

 private:
  elementRef panelElement() const;
  void setButtons(bool enabled);
  std::optional<videoChoice> collectChoice();

  configPanels& panels_;
};

}  // namespace zv
