/*
 * Builds the video settings panel as HTML for the first and second monitor, reads the chosen
 * values back into videoSettings, checks them against the option table, and updates the panel when
 * the terminal reports its modes. panelHtml fills the selects from the standard lists.
 * showReportedModes later stores the reported modes in a "modes" attribute on #div_video_params
 * and refills both resolution lists. refillRefreshRates reads that attribute back, so each rate
 * list follows its resolution list. The second monitor's display line is split: resolution,
 * refresh and connector live in selects, while noddc and the modeline are held in the keep
 * attribute of #vp_m2_params until readPanel merges them again.
 */
#include "specs/6.2.63/videoPanel.h"

#include "specs/6.2.63/options.h"
#include "specs/kit/editors.h"
#include "specs/kit/formats.h"
#include "specs/kit/text.h"

#include <algorithm>
#include <utility>

namespace zv::spec::v6263 {
namespace {

// A monitor's lists: ids of its resolution and refresh selects.
struct monitorLists {
  // Selector passed to page.find, with the leading '#', for the resolution select of this monitor.
  const char* resolution;
  // Selector of the refresh select that must be refilled whenever the resolution select beside it
  // changes.
  const char* refresh;
};
// The two pairs let refillRefreshRates and showReportedModes handle both monitors with one code
// path; the ids must match those panelHtml writes.
constexpr monitorLists firstMonitor{"#vp_resolution", "#vp_refresh"};
constexpr monitorLists secondMonitor{"#vp_m2_resolution", "#vp_m2_refresh"};

// Built once on first call and returned by reference, so the value spellings used to normalise
// m2position in panelHtml stay fixed.
const std::vector<choiceItem>& positionChoices() {
  static const std::vector<choiceItem> items{{u"right", u"Справа от основного"},
                                             {u"left", u"Слева от основного"},
                                             {u"above", u"Над основным"},
                                             {u"below", u"Под основным"}};
  return items;
}

// The values "0" to "2" are the decimal workplace types, so decimal(type) in panelHtml selects the
// matching item.
const std::vector<choiceItem>& typeChoices() {
  static const std::vector<choiceItem> items{{u"0", u"Не используется"},
                                             {u"1", u"Продолжает рабочий стол первого монитора"},
                                             {u"2", u"Показывает свои экраны"}};
  return items;
}

// Caption for the results block; panelHtml and showResults pass the stored type unclamped, so any
// value outside 0..2 gets the default caption.
std::u16string typeText(int type) {
  switch (type) {
    case 0:
      return u"Второй монитор не используется";
    case 1:
      return u"Второй монитор продолжает рабочий стол первого";
    case 2:
      return u"На втором мониторе свои экраны";
    default:
      return u"Неизвестный тип рабочего места";
  }
}

// Case-insensitive, so "AUTO" or "Auto" coming back from a select also counts as automatic.
bool isAuto(std::u16string_view value) {
  return equalsNoCase(value, u"auto");
}

// Matching is case-insensitive. When current matches an item, that item is selected and its own
// spelling becomes the value read back; for example "AUTO" selects the "auto" item. When nothing
// matches, current is put first as a selected "unlisted" option, so reading the panel back returns
// it unchanged.
std::u16string optionsHtml(const std::vector<choiceItem>& items, std::u16string_view current) {
  std::u16string html;
  bool listed = false;
  // The whole list is scanned before any HTML is written, because the unlisted option has to come
  // first.
  for (const choiceItem& item : items) listed = listed || equalsNoCase(item.value, current);
  if (!listed)
    html += u"<option value=\"" + escaped(current) + u"\" class=\"unlisted\" selected>" +
            escaped(current) + u"</option>";
  // When current is unlisted, none of these items is marked selected, leaving the prepended option
  // as the only selected one.
  for (const choiceItem& item : items) {
    html += u"<option value=\"" + escaped(item.value) + u"\"";
    if (listed && equalsNoCase(item.value, current)) html += u" selected";
    html += u">" + escaped(item.caption) + u"</option>";
  }
  return html;
}

std::u16string selectHtml(std::u16string_view id, const std::vector<choiceItem>& items,
                          std::u16string_view current) {
  // The id is written as given; callers pass fixed literals that must match the selectors used by
  // readPanel and the monitorLists pairs.
  return u"<select id=\"" + std::u16string(id) + u"\" class=\"video_select\" handleEvent>" +
         optionsHtml(items, current) + u"</select>";
}

// Both cells receive ready HTML: label and control are not escaped here, so any user text in them
// must already be escaped by the caller.
std::u16string row(std::u16string_view label, std::u16string_view control) {
  return u"<tr><td class=\"video_label\">" + std::u16string(label) + u"</td><td>" +
         std::u16string(control) + u"</td></tr>";
}

// The resolutions to offer: the reported ones when the terminal answered, else the usual.
std::vector<choiceItem> resolutionItems(const std::vector<reportedMode>& modes) {
  // No reported modes means the terminal gave nothing usable, so the standard resolutions are
  // offered instead.
  if (modes.empty()) return resolutionChoices();
  // Modes are grouped by size alone, keeping the order in which each size was first reported.
  std::vector<std::pair<videoMode, bool>> sizes;  // resolution, some mode of it preferred
  for (const reportedMode& reported : modes) {
    // The refresh is zeroed so that modes that differ only in rate compare equal. For example,
    // reports of 1920×1080 at 60 and at 75 give one entry.
    videoMode size{reported.mode.width, reported.mode.height, 0};
    auto same = std::find_if(sizes.begin(), sizes.end(),
                             [&](const auto& entry) { return entry.first == size; });
    if (same == sizes.end())
      sizes.emplace_back(size, reported.preferred);
    else
      same->second = same->second || reported.preferred;
  }
  std::vector<choiceItem> items{{u"auto", u"Автоматически"}};
  for (const auto& [size, preferred] : sizes)
    items.push_back(
        {formatResolution(size), modeCaption(size) + (preferred ? u" — рекомендуемое" : u"")});
  return items;
}

// The refresh rates to offer at a resolution: those reported for it, else the usual.
std::vector<choiceItem> refreshItems(const std::vector<reportedMode>& modes,
                                     std::u16string_view resolution) {
  // An "auto" or unparsable resolution leaves chosen empty, so only "auto" is collected and the
  // standard rates are used below.
  std::optional<videoMode> chosen = parseResolution(resolution);
  std::vector<choiceItem> items{{u"auto", u"Автоматически"}};
  if (chosen) {
    // Rates of zero or below are skipped; the same rate reported twice at one size appears twice.
    for (const reportedMode& reported : modes)
      if (reported.mode.width == chosen->width && reported.mode.height == chosen->height &&
          reported.mode.refresh > 0)
        items.push_back({decimal(reported.mode.refresh), decimal(reported.mode.refresh) + u" Гц"});
  }
  // More than one item means at least one reported rate beyond "auto"; otherwise the standard rate
  // list is offered.
  return items.size() > 1 ? items : refreshChoices();
}

// Recovers the modes that showReportedModes stored on the params element. A missing attribute, or
// one holding any non-ASCII unit (which narrow rejects), yields no modes.
std::vector<reportedMode> modesKept(const document& page, zvElement params) {
  std::optional<std::u16string> kept = page.attribute(params, "modes");
  if (!kept) return {};
  std::optional<std::string> ascii = narrow(*kept);
  return ascii ? parseReportedModes(*ascii) : std::vector<reportedMode>{};
}

// Finds the element by selector under root and returns its current value, or nothing when the host
// gives none.
std::optional<std::u16string> valueOf(const document& page, zvElement root, const char* id) {
  return page.value(page.find(root, id));
}

// An automatic resolution makes the whole value "auto" and the refresh is dropped. Otherwise a
// parsable resolution is re-formatted and an unparsable one passes through verbatim, leaving its
// rejection to acceptable. A refresh other than "auto" is appended after '@'; for example a
// resolution with refresh "75" gives the formatted resolution followed by "@75".
std::u16string composeVideo(std::u16string_view resolution, std::u16string_view refresh) {
  if (isAuto(resolution)) return u"auto";
  std::optional<videoMode> mode = parseResolution(resolution);
  std::u16string text = mode ? formatResolution(*mode) : std::u16string(resolution);
  if (!isAuto(refresh)) text += u"@" + std::u16string(refresh);
  return text;
}

// Runs the validate function that the option table registers for key; a key missing from the table
// counts as not accepted.
bool accepted(const char* key, std::u16string_view value) {
  const zvOptionSpecRecord* record = table().find(key);
  return record && record->processor->validate(record, asText(value));
}

}  // namespace

std::u16string panelHtml(const videoSettings& values) {
  // First monitor: "video" gives the resolution and rate; an unreadable value shows as
  // automatic.
  std::u16string resolution = u"auto";
  // Both first-monitor lists start on "auto" and keep it when the stored video value does not
  // parse.
  std::u16string refresh = u"auto";
  if (std::optional<videoMode> mode = parseVideoMode(values.video)) {
    resolution = formatResolution(*mode);
    // A mode without a positive rate leaves the refresh list on "auto".
    if (mode->refresh > 0) refresh = decimal(mode->refresh);
  }
  // Second monitor: the lists show what they can; noddc and the modeline are kept.
  displayLine second = parseDisplayLine(values.m2display).value_or(displayLine{});
  // Only noddc and the modeline are kept, because they have no control in the panel. readPanel
  // parses this back from the keep attribute and refills the rest from the selects.
  displayLine kept{std::nullopt, std::nullopt, second.noddc, std::nullopt, second.modeline};
  std::u16string m2resolution = second.resolution.value_or(u"auto");
  std::u16string m2refresh = second.refresh.value_or(u"auto");
  std::u16string m2connector = second.connector.value_or(u"auto");
  // An unparsable second resolution is left as stored; optionsHtml then shows it as an unlisted
  // option.
  if (std::optional<videoMode> mode = parseResolution(m2resolution))
    m2resolution = formatResolution(*mode);
  std::u16string position = values.m2position;
  // Replaces a case-variant spelling with the item's own value, so the list selects it and
  // readPanel returns the canonical spelling.
  for (const choiceItem& item : positionChoices())
    if (equalsNoCase(item.value, position)) position = item.value;
  // Any type outside 0..2 shows as 0 in the type list, which also disables the second monitor
  // block below.
  int type = values.workplaceType >= 0 && values.workplaceType <= 2 ? values.workplaceType : 0;

  std::u16string html = u"<div id=\"div_video_params\" class=\"video_params\">";
  html +=
      u"<fieldset class=\"video_monitor\"><legend>Основной монитор</legend>"
      u"<table class=\"video_table\">";
  // The lists start from the standard choices; showReportedModes later swaps in the terminal's
  // modes.
  html += row(u"Глубина цвета:", selectHtml(u"vp_bpp", colourDepthChoices(), values.bpp));
  html += row(u"Разрешение:", selectHtml(u"vp_resolution", resolutionChoices(), resolution));
  html += row(u"Частота обновления:", selectHtml(u"vp_refresh", refreshChoices(), refresh));
  html += row(u"Строка display:",
              u"<input type=\"text\" id=\"vp_display\" class=\"video_field" +
                  std::u16string(parseDisplayLine(values.display) ? u"" : u" errorValue") +
                  u"\" maxlength=\"1024\" value=\"" + escaped(values.display) + u"\" handleEvent>");
  html += u"</table></fieldset>";

  html += u"<fieldset class=\"video_monitor\"><legend>Второй монитор</legend><p>" +
          selectHtml(u"vp_m2_type", typeChoices(), decimal(type)) + u"</p>";
  // The keep attribute carries the composed noddc and modeline part through the page until
  // readPanel reads it.
  html += u"<div id=\"vp_m2_params\" keep=\"" + escaped(composeDisplayLine(kept)) + u"\"";
  // Matches showSecondMonitorState, which clears or sets the same disabled state when the type
  // list changes.
  if (type == 0) html += u" disabled";
  html += u"><table class=\"video_table\">";
  html += row(u"Расположение:", selectHtml(u"vp_m2_position", positionChoices(), position));
  html += row(u"Разрешение:", selectHtml(u"vp_m2_resolution", resolutionChoices(), m2resolution));
  html += row(u"Частота обновления:", selectHtml(u"vp_m2_refresh", refreshChoices(), m2refresh));
  html += row(u"Разъём:", selectHtml(u"vp_m2_connector", connectorChoices(), m2connector));
  html += u"</table></div></fieldset>";
  html +=
      u"<div id=\"vp_modes_info\" class=\"video_hint\">Чтобы выбрать из режимов, которые "
      u"поддерживает монитор терминала, нажмите «Запросить режимы у терминала».</div>";
  html += u"</div>";

  html +=
      u"<div class=\"video_buttons\">"
      u"<button id=\"VS_AskTerminal\" class=\"command findbutton\">Запросить режимы у "
      u"терминала</button>"
      u"<button id=\"save_video\" class=\"command savebutton\">Сохранить</button>"
      u"<button id=\"restore_video\" class=\"command\">Восстановить</button>"
      u"<button id=\"save2template_video\" class=\"command addbutton\">Сохранить как "
      u"шаблон</button></div>";

  // The results block echoes the stored values. Its element ids are the keys followed by
  // "_result", which showResults later finds by those selectors.
  html += u"<div id=\"results\" class=\"video_results\"><div id=\"type_result\" type=\"" +
          decimal(values.workplaceType) + u"\">" + typeText(values.workplaceType) + u"</div>";
  const std::pair<const char16_t*, const std::u16string*> results[] = {
      {u"bpp", &values.bpp},
      {u"video", &values.video},
      {u"display", &values.display},
      {u"M2_display", &values.m2display},
      {u"M2_position", &values.m2position}};
  for (const auto& [key, value] : results)
    html += u"<p>" + std::u16string(key) + u" = <i id=\"" + key + u"_result\">" + escaped(*value) +
            u"</i></p>";
  html += u"</div>";
  return html;
}

std::optional<videoSettings> readPanel(const document& page, zvElement params) {
  // A null params element or any missing control makes the whole read fail, so a half-built panel
  // never yields partial settings.
  if (!params) return std::nullopt;
  std::optional<std::u16string> bpp = valueOf(page, params, "#vp_bpp");
  std::optional<std::u16string> resolution = valueOf(page, params, "#vp_resolution");
  std::optional<std::u16string> refresh = valueOf(page, params, "#vp_refresh");
  std::optional<std::u16string> display = valueOf(page, params, "#vp_display");
  std::optional<std::u16string> type = valueOf(page, params, "#vp_m2_type");
  std::optional<std::u16string> position = valueOf(page, params, "#vp_m2_position");
  std::optional<std::u16string> m2resolution = valueOf(page, params, "#vp_m2_resolution");
  std::optional<std::u16string> m2refresh = valueOf(page, params, "#vp_m2_refresh");
  std::optional<std::u16string> m2connector = valueOf(page, params, "#vp_m2_connector");
  zvElement m2params = page.find(params, "#vp_m2_params");
  if (!bpp || !resolution || !refresh || !display || !type || !position || !m2resolution ||
      !m2refresh || !m2connector || !m2params)
    return std::nullopt;
  std::optional<long> workplaceType = parseUnsigned(*type);
  // The type select must hold a plain decimal from 0 to 2; anything else aborts the read.
  if (!workplaceType || *workplaceType > 2) return std::nullopt;

  displayLine second =
      parseDisplayLine(page.attribute(m2params, "keep").value_or(u"")).value_or(displayLine{});
  // The reset clears anything keep might carry for these three fields, so the selects alone decide
  // them and an "auto" choice leaves them absent.
  second.resolution.reset();
  second.refresh.reset();
  second.connector.reset();
  if (!isAuto(*m2resolution)) {
    std::optional<videoMode> mode = parseResolution(*m2resolution);
    // A resolution that does not parse is stored as typed, so acceptable can reject it through the
    // option table.
    second.resolution = mode ? formatResolution(*mode) : *m2resolution;
  }
  if (!isAuto(*m2refresh)) second.refresh = *m2refresh;
  if (!isAuto(*m2connector)) second.connector = *m2connector;

  videoSettings values;
  values.bpp = *bpp;
  // Resolution and refresh are merged into the single video value, as composeVideo describes.
  values.video = composeVideo(*resolution, *refresh);
  values.display = *display;
  values.m2display = composeDisplayLine(second);
  values.m2position = *position;
  values.workplaceType = int(*workplaceType);
  return values;
}

// The type range is checked first, then each value goes through the same validate function the
// option table uses for that key; && stops at the first rejection.
bool acceptable(const videoSettings& values) {
  return values.workplaceType >= 0 && values.workplaceType <= 2 && accepted("bpp", values.bpp) &&
         accepted("video", values.video) && accepted("display", values.display) &&
         accepted("M2_display", values.m2display) && accepted("M2_position", values.m2position);
}

bool showResults(const document& page, const videoSettings& values) {
  // Searches from the page root (null parent), since the results block lies outside
  // #div_video_params.
  zvElement type = page.find(nullptr, "#type_result");
  // If setting the type attribute fails, && skips updating the caption and done becomes false.
  bool done = page.setAttribute(type, "type", decimal(values.workplaceType)) &&
              page.setHtml(type, typeText(values.workplaceType));
  const std::pair<const char*, const std::u16string*> results[] = {
      {"#bpp_result", &values.bpp},
      {"#video_result", &values.video},
      {"#display_result", &values.display},
      {"#M2_display_result", &values.m2display},
      {"#M2_position_result", &values.m2position}};
  for (const auto& [id, value] : results)
    done = page.setHtml(page.find(nullptr, id), escaped(*value)) && done;
  return done;
}

// Monitor 2 selects the second monitor's lists; any other number selects the first.
bool refillRefreshRates(const document& page, zvElement params, int monitor, bool keepChosen) {
  const monitorLists& lists = monitor == 2 ? secondMonitor : firstMonitor;
  zvElement refresh = page.find(params, lists.refresh);
  std::optional<std::u16string> resolution = valueOf(page, params, lists.resolution);
  std::optional<std::u16string> current = page.value(refresh);
  // A missing refresh select, or no value in either select, leaves the list unchanged.
  if (!refresh || !resolution || !current) return false;
  std::vector<choiceItem> items = refreshItems(modesKept(page, params), *resolution);
  bool offered = false;
  for (const choiceItem& item : items) offered = offered || equalsNoCase(item.value, *current);
  // The current rate is kept if the new list offers it or keepChosen is set; in the latter case
  // optionsHtml shows an unoffered rate as an unlisted option. Otherwise the list falls back to
  // "auto". For example, with current "75" and only 60 reported at the new size, keepChosen false
  // selects "auto".
  return page.setHtml(refresh, optionsHtml(items, offered || keepChosen ? *current : u"auto"));
}

bool showReportedModes(const document& page, zvElement panel, std::string_view answer) {
  zvElement params = page.find(panel, "#div_video_params");
  zvElement info = page.find(panel, "#vp_modes_info");
  // Without the params element nothing can be stored or refilled; the info element is not required
  // for the check.
  if (!params) return false;
  std::vector<reportedMode> modes = parseReportedModes(answer);
  // An empty answer changes only the hint text, so earlier lists and any stored modes stay as they
  // were.
  if (modes.empty()) {
    page.setHtml(info, u"Терминал не сообщил ни одного видеорежима.");
    return false;
  }
  // Stored before the refills below, because refillRefreshRates reads the modes back from this
  // attribute.
  page.setAttribute(params, "modes", formatReportedModes(modes));
  std::vector<choiceItem> resolutions = resolutionItems(modes);
  for (const monitorLists* lists : {&firstMonitor, &secondMonitor}) {
    zvElement list = page.find(params, lists->resolution);
    std::optional<std::u16string> current = page.value(list);
    // A failure on the second monitor returns after the first list has already been replaced.
    if (!list || !current) return false;
    // The chosen resolution stays chosen even when the terminal did not report it.
    if (!page.setHtml(list, optionsHtml(resolutions, *current))) return false;
  }
  // The refills run with keepChosen so the rates chosen before the query survive. Their results
  // are ignored because the resolution lists are already updated.
  refillRefreshRates(page, params, 1, true);
  refillRefreshRates(page, params, 2, true);

  std::u16string text = u"Терминал сообщил режимов: " + decimal(long(modes.size())) + u".";
  for (const reportedMode& reported : modes)
    if (reported.preferred) {
      text += u" Рекомендуемый: " + modeCaption(reported.mode) + u".";
      break;
    }
  page.setHtml(info, escaped(text));
  return true;
}

bool showSecondMonitorState(const document& page, int workplaceType) {
  zvElement m2params = page.find(nullptr, "#vp_m2_params");
  // For type 0, ZV_STATE_DISABLED goes in the second argument, otherwise in the third. This
  // mirrors the disabled attribute panelHtml writes when type is 0.
  return workplaceType == 0 ? page.setState(m2params, ZV_STATE_DISABLED, 0)
                            : page.setState(m2params, 0, ZV_STATE_DISABLED);
}

}  // namespace zv::spec::v6263
