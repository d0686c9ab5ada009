/*
 * Checks one JSON frame from the client against a table with one row per frame type, and either
 * returns a fresh object holding only "t", "w" and that type's listed fields, or returns a refusal
 * with a short reason. parseClientFrame first bounds the text's size and parses it, refusing keys
 * that appear twice, then hands the parsed value to checkClientFrame. Each field's value is tested
 * by hasKind against the kind its row names.
 */
#include "htmlview/clientFrames.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace zv {
namespace {

using json = nlohmann::json;

enum class kind {
  uid,        // positive integer
  uidOrNone,  // non-negative integer (0: none)
  count,      // non-negative integer
  integer,    // any integer
  number,     // any number
  text,       // string
  flags,      // {"ctrl":b,"shift":b,"alt":b}
};

struct field {
  const char* name;
  kind type;
  bool optional = false;
};

struct frameType {
  const char* type;
  std::initializer_list<field> fields;
};

// One row per frame type of the wire protocol. Every frame also has "t" and "w".
const frameType frameTypes[] = {
    {"click",
     {{"u", kind::uid},
      {"mods", kind::flags},
      {"x", kind::number},
      {"y", kind::number},
      {"href", kind::text, true}}},
    {"dblclick", {{"u", kind::uid}, {"mods", kind::flags}}},
    {"key",
     {{"u", kind::uidOrNone},
      {"key", kind::text},
      {"mods", kind::flags},
      {"page", kind::count, true}}},
    {"input", {{"u", kind::uid}, {"v", kind::text}}},
    {"select", {{"u", kind::uid}, {"row", kind::uid}}},
    {"contextmenu", {{"u", kind::uid}, {"x", kind::number}, {"y", kind::number}}},
    {"menuitem", {{"u", kind::uid}}},
    {"popupDismissed", {{"u", kind::uid}}},
    {"drop", {{"u", kind::uid}, {"target", kind::uid}, {"index", kind::count}}},
    {"scroll", {{"u", kind::uid}, {"top", kind::number}}},
    {"resized", {{"u", kind::uid}, {"width", kind::count}}},
    {"viewRows", {{"u", kind::uid}, {"rows", kind::count}}},
    {"wheel", {{"u", kind::uid}, {"delta", kind::integer}}},
    {"rows", {{"u", kind::uid}, {"from", kind::count}, {"to", kind::count}}},
    {"geometry",
     {{"x", kind::integer},
      {"y", kind::integer},
      {"width", kind::count},
      {"height", kind::count},
      {"screenWidth", kind::count},
      {"screenHeight", kind::count}}},
    {"closeWindow", {}},
};

// Counts only whole numbers that are not negative: 5 read as unsigned passes, -1 read as signed
// fails, and 3.0 fails because it is stored as a floating-point number.
bool isCount(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

bool hasKind(const json& v, kind type) {
  switch (type) {
    case kind::uid:
      // isCount has already ruled out negatives, so reading the value as unsigned is exact, and a
      // uid must also be above 0.
      return isCount(v) && v.get<std::uint64_t>() > 0;
    case kind::uidOrNone:
    case kind::count:
      return isCount(v);
    case kind::integer:
      // Holds for both signed and unsigned integers, but not for a floating-point value such as
      // 2.0.
      return v.is_number_integer();
    case kind::number:
      return v.is_number();
    case kind::text:
      return v.is_string();
    case kind::flags:
      // All three keys must be present and boolean; any other keys are allowed here but are not
      // copied out.
      if (!v.is_object()) return false;
      for (const char* name : {"ctrl", "shift", "alt"}) {
        auto it = v.find(name);
        if (it == v.end() || !it->is_boolean()) return false;
      }
      return true;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

checkedFrame refused(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

}  // namespace

checkedFrame checkClientFrame(const json& frame) {
  if (!frame.is_object()) return refused("not a JSON object");
  auto t = frame.find("t");
  if (t == frame.end() || !t->is_string()) return refused("no frame type");
  // The frame type names are distinct, so at most one row matches.
  const std::string& type = t->get_ref<const std::string&>();
  const frameType* row = nullptr;
  for (const auto& candidate : frameTypes)
    if (type == candidate.type) row = &candidate;
  // Only the first 40 characters of the unknown type are quoted, which bounds the message's
  // length.
  if (!row) return refused("unknown frame type \"" + type.substr(0, 40) + "\"");

  // The output is built from scratch, so fields that no row names never reach the caller.
  json out = json::object();
  out["t"] = type;
  auto w = frame.find("w");
  if (w == frame.end() || !hasKind(*w, kind::uid))
    return refused(type + ": field w missing or not a window id");
  out["w"] = *w;
  for (const field& f : row->fields) {
    auto it = frame.find(f.name);
    if (it == frame.end()) {
      // A missing optional field is simply left out of the output.
      if (f.optional) continue;
      return refused(type + ": field " + f.name + " missing");
    }
    if (!hasKind(*it, f.type)) return refused(type + ": field " + f.name + " has the wrong type");
    // Only ctrl, shift and alt are copied.
    if (f.type == kind::flags)
      out[f.name] = {{"ctrl", (*it)["ctrl"]}, {"shift", (*it)["shift"]}, {"alt", (*it)["alt"]}};
    else
      out[f.name] = *it;
  }
  // Both values are counts by now; from 5 to 3 is refused, while from 3 to 3 passes.
  if (type == "rows" && out["from"].get<std::uint64_t>() > out["to"].get<std::uint64_t>())
    return refused("rows: from after to");
  return {std::move(out), {}};
}

checkedFrame parseClientFrame(std::string_view text) {
  // Checked before parsing, so an oversized frame is never parsed at all.
  if (text.size() > maxClientFrameBytes)
    return refused("frame of " + std::to_string(text.size()) + " bytes is over the limit");
  // A key given twice would be read as whichever came last: such a frame is refused.
  std::vector<std::vector<std::string>> keys;
  bool duplicate = false;
  // An object's start is reported at one depth and its keys at the next, so keys[depth - 1] holds
  // the keys already seen in the enclosing object; clearing the list at each start keeps siblings
  // apart, so in {"a":{"b":1},"c":{"b":2}} the second "b" is not a duplicate.
  json::parser_callback_t noDuplicates = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.resize(std::size_t(depth) + 1);
      keys[std::size_t(depth)].clear();
    } else if (event == json::parse_event_t::key && depth > 0) {
      auto& seen = keys[std::size_t(depth) - 1];
      const std::string& key = parsed.get_ref<const std::string&>();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = true;
      seen.push_back(key);
    }
    // Returning true keeps every value in the result.
    return true;
  };
  // With exceptions off, bad JSON gives a discarded value instead of throwing.
  json frame = json::parse(text, noDuplicates, false);
  if (frame.is_discarded()) return refused("not valid JSON");
  if (duplicate) return refused("a key appears twice");
  return checkClientFrame(frame);
}

}  // namespace zv
