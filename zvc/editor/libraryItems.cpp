#include "zvc/editor/libraryItems.h"

#include "htmlview/markup.h"
#include "platform/textConv.h"

#include <vector>

namespace zv {
namespace {

constexpr std::size_t shownOptions = 3;

bool passes(const optionList& options, const versionSpec* spec) {
  optionProblems problems;
  return options.validateOptions(spec, problems);
}

}  // namespace

std::string libraryItemHtml(std::string_view file, std::u16string_view label,
                            const optionList& options, std::string_view cls, std::string_view id,
                            std::string_view picture, std::initializer_list<attr> marks) {
  std::vector<attr> attributes = {{"class", cls}, {"id", id}};
  attributes.insert(attributes.end(), marks);
  // Every item can be dragged: onto a terminal's list, a screen or the trash.
  attributes.push_back({"file", file});
  attributes.push_back({"draggable", "true"});
  markup m;
  m.open("li", attributes).open("img", {{"src", picture}});
  m.open("div", {{"class", "policontext"}}).element("label", {}, toUtf8(label));
  std::size_t shown = 0;
  for (const configOption& option : options) {
    if (shown == shownOptions) break;
    m.open("p").text(option.key).text("=").text(toUtf8(option.value)).close("p");
    if (++shown == shownOptions) m.text(" ... ");
  }
  return m.close("div").close("li").take();
}

std::string templateItemHtml(const GUITemplatesFile& entry, templateItemUse use,
                             const versionSpec* spec) {
  const bool library = use == templateItemUse::library;
  const bool fails = !passes(entry, spec);
  const char* mark = library ? "error_curr" : "error_ver";
  std::string cls = "template";
  if (fails) cls.append(" ").append(mark);
  return libraryItemHtml(entry.name(), widenAscii(entry.name()), entry, cls,
                         library ? "sourcetemplate" : "template", "template_l.png",
                         {attr::when(fails, "titleid", mark)});
}

std::string allTerminalsItemHtml(const GUITemplatesFile& entry, const versionSpec* spec) {
  if (passes(entry, spec))
    return libraryItemHtml(entry.name(), u"all", entry, "all_template all_zvc", "sourcetemplate",
                           "template_l.png", {});
  return libraryItemHtml(entry.name(), u"all", entry, "template all_zvc error_curr",
                         "sourcetemplate", "template_l.png", {{"title_id", "error_curr"}});
}

std::string connectionItemHtml(const GUIConnectionsFile& entry, monitor which,
                               const versionSpec* spec) {
  const std::string id = which == monitor::second ? "M2_connection" : "connection";
  const bool fails = !passes(entry, spec);
  return libraryItemHtml(entry.name(), entry.displayName(), entry, fails ? id + " error_curr" : id,
                         id, "connection.png", {attr::when(fails, "titleid", "error_curr")});
}

std::string templateLibraryHtml(const configLibraries& libraries, const versionSpec* spec) {
  markup m;
  m.append(allTerminalsItemHtml(*libraries.allTerminals(), spec));
  for (const templatePtr& entry : libraries.templates())
    m.append(templateItemHtml(*entry, templateItemUse::library, spec));
  return m.take();
}

std::string connectionLibraryHtml(const configLibraries& libraries, monitor which,
                                  const versionSpec* spec) {
  markup m;
  for (const connectionPtr& entry : libraries.connections())
    m.append(connectionItemHtml(*entry, which, spec));
  return m.take();
}

std::string templateMenuHtml(const configLibraries& libraries) {
  markup m;
  for (const templatePtr& entry : libraries.templates())
    m.element("li", {{"id", "menuTmplt"}, {"file", entry->name()}}, entry->name());
  return m.take();
}

std::string connectionMenuHtml(const configLibraries& libraries, monitor which) {
  const char* id = which == monitor::second ? "M2_menuConn" : "menuConn";
  markup m;
  for (const connectionPtr& entry : libraries.connections())
    m.element("li", {{"id", id}, {"file", entry->name()}}, toUtf8(entry->displayName()));
  return m.take();
}

}  // namespace zv
