/*
 * Registers screens into one table that maps command ids, (event kind, element id) pairs and
 * tools-page numbers to the screen owning each, and looks handlers up from it. add copies the
 * screen's tables and checks every row against earlier registrations and against repeats in the
 * screen's own tables. Only when every check passes does it move the handlers into the shared
 * maps; otherwise it logs both screen names through refuse and returns false. runScreenCommand
 * skips the table and searches one screen's own command list.
 */
#include "zvc/ui/screen.h"

#include "platform/diagnostics.h"

namespace zv {
namespace {

// A null owner prints as an empty name.
std::string nameOf(const screen* s) {
  return s ? std::string(s->screenName()) : std::string();
}

void refuse(const screen& claimant, const screen* owner, std::string_view what,
            std::string_view id) {
  std::string claimantName(claimant.screenName());
  logMessage("Screen %s is not registered: %.*s %.*s belongs to screen %s.", claimantName.c_str(),
             int(what.size()), what.data(), int(id.size()), id.data(), nameOf(owner).c_str());
}

}  // namespace

// Runs the first row with the id. A row whose run is empty still counts as owned, so the result is
// true and nothing runs.
bool runScreenCommand(screen& s, const std::string& id, uiEvent& e) {
  for (commandRow& row : s.commands()) {
    if (row.id != id) continue;
    if (row.run) row.run(e);
    return true;
  }
  return false;
}

bool screenDispatch::add(screen& s) {
  commandTable commands = s.commands();
  eventTable events = s.events();
  // Everything is checked before anything is claimed: a refused screen owns nothing.
  std::map<std::string, const screen*> ownIds;
  for (const commandRow& row : commands) {
    auto it = commands_.find(row.id);
    // The comma operator logs and returns false in one statement. ownIds catches an id listed
    // twice in this screen's own table, which is reported with the screen as its own owner.
    if (it != commands_.end()) return refuse(s, it->second.owner, "command", row.id), false;
    if (!ownIds.emplace(row.id, &s).second) return refuse(s, &s, "command", row.id), false;
  }
  std::map<std::pair<eventKind, std::string>, const screen*> ownEvents;
  for (const eventRow& row : events) {
    // Kind and id together form the key, so a selection change and a double click on the same
    // element id are separate rows.
    auto key = std::make_pair(row.kind, row.id);
    auto it = handlers_.find(key);
    if (it != handlers_.end()) return refuse(s, it->second.owner, "event of", row.id), false;
    if (!ownEvents.emplace(key, &s).second) return refuse(s, &s, "event of", row.id), false;
  }
  screenMount where = s.mount();
  // A frame mount has tool noTool and claims no page.
  if (where.isToolPage()) {
    auto it = tools_.find(where.tool);
    if (it != tools_.end())
      return refuse(s, it->second, "tools page", std::to_string(where.tool)), false;
    tools_[where.tool] = &s;
  }
  // The handlers are moved out of the local copies, which are not used again.
  for (commandRow& row : commands) commands_[row.id] = {std::move(row.run), &s};
  for (eventRow& row : events) handlers_[{row.kind, row.id}] = {std::move(row.run), &s};
  screens_.push_back(&s);
  return true;
}

const screenAction* screenDispatch::command(const std::string& id) const {
  auto it = commands_.find(id);
  // The pointer refers into the map node. std::map keeps that node in place when later screens are
  // added.
  return it == commands_.end() ? nullptr : &it->second.run;
}

const screenAction* screenDispatch::handler(eventKind kind, const std::string& id) const {
  auto it = handlers_.find({kind, id});
  return it == handlers_.end() ? nullptr : &it->second.run;
}

screen* screenDispatch::toolPage(int tool) const {
  auto it = tools_.find(tool);
  return it == tools_.end() ? nullptr : it->second;
}

}  // namespace zv
