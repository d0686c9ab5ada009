/*
 * Loads and saves the main window's geometry and the terminal list's options as DWORD values under
 * userSettingsKey, and moves saved rectangles back onto a present monitor. Loading never fails. A
 * missing or unreadable value takes its default, and an out-of-range sort or filter choice falls
 * back to a fixed one. Saving attempts every write even after one fails and reports whether all
 * succeeded. Geometry for other windows uses the name as a prefix on four value names and is
 * returned only when all four read back; both paths end in placeOnMonitors.
 */
#include "zvc/ui/userSettings.h"

#include "platform/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

namespace zv {
namespace {

constexpr std::size_t valueNameLimit = 63;

// A DWORD as stored, or the default when missing, of another type or unreadable.
uint32_t readDword(registryStore& store, std::string_view name, uint32_t fallback) {
  uint32_t number = 0;
  return store.queryDword(userSettingsKey, name, number) == regStatus::ok ? number : fallback;
}

// Negative numbers are stored as their 32-bit pattern and wrap back here, so a stored -5 comes
// back as -5.
int32_t readSigned(registryStore& store, std::string_view name, int32_t fallback) {
  return int32_t(readDword(store, name, uint32_t(fallback)));
}

bool readFlag(registryStore& store, std::string_view name, bool fallback) {
  return readDword(store, name, fallback ? 1 : 0) != 0;
}

bool writeDword(registryStore& store, std::string_view name, uint32_t number) {
  return store.set(userSettingsKey, name, regValue::dword(number));
}

int64_t distanceSquared(int64_t px, int64_t py, const screenRect& r) {
  // Gives the distance from p to the cells from through from+length-1, or 0 inside them. With from
  // 0 and length 1920, p 2000 gives 2000 - 1919 = 81.
  auto along = [](int64_t p, int64_t from, int64_t length) -> int64_t {
    if (p < from) return from - p;
    if (p >= from + length) return p - (from + length - 1);
    return 0;
  };
  int64_t dx = along(px, r.x, r.width);
  int64_t dy = along(py, r.y, r.height);
  // The squares are taken in int64_t so that far-off points cannot overflow.
  return dx * dx + dy * dy;
}

bool nameFits(std::string_view name) {
  // "height" is the longest of the four suffixes.
  if (name.size() + 6 <= valueNameLimit) return true;
  ZV_INTERNAL_ERROR(ENAMETOOLONG);
  return false;
}

}  // namespace

userSettings loadSettings(registryStore& store) {
  userSettings s;
  s.posX = readSigned(store, "posX", cwUseDefault);
  s.posY = readSigned(store, "posY", 0);
  // A missing width falls back to cwUseDefault, and any stored or default width is then raised to
  // at least minimumMainWidth.
  s.width = std::max(readSigned(store, "width", cwUseDefault), minimumMainWidth);
  s.height = std::max(readSigned(store, "height", 0), minimumMainHeight);
  s.terminalsWidth = readDword(store, "terminalswidth", 300);
  s.columnWidth = clampColumnWidth(readDword(store, "listwidth", 0));
  s.showMAC = readFlag(store, "showMAC", true);
  s.showHost = readFlag(store, "showHost", true);
  s.showIP = readFlag(store, "showIP", false);
  s.showNote = readFlag(store, "showNote", false);
  s.showLastlogin = readFlag(store, "showLastlogin", false);
  s.showOnline = readFlag(store, "showOnline", false);
  s.showTime = readFlag(store, "showTime", false);
  s.serverTime = readFlag(store, "serverTime", true);
  uint32_t sort = readDword(store, "sortColumn", sortByMac);
  // Only 1 through 6 are accepted, and anything else becomes sortByMac. Only 1, 2, 3 and 5 are
  // valid filter columns, so a stored 4 becomes 1.
  s.sortColumn = sort >= 1 && sort <= 6 ? int(sort) : sortByMac;
  uint32_t filter = readDword(store, "filterColumn", 1);
  s.filterColumn = filter == 1 || filter == 2 || filter == 3 || filter == 5 ? int(filter) : 1;
  return s;
}

bool saveSettings(registryStore& store, const userSettings& s, const screenRect& window) {
  if (!store.createKey(userSettingsKey)) return false;
  const std::pair<std::string_view, uint32_t> values[] = {
      {"posX", uint32_t(window.x)},
      {"posY", uint32_t(window.y)},
      {"width", uint32_t(window.width)},
      {"terminalswidth", s.terminalsWidth},
      {"height", uint32_t(window.height)},
      {"showMAC", s.showMAC},
      {"showHost", s.showHost},
      {"showIP", s.showIP},
      {"showNote", s.showNote},
      {"showLastlogin", s.showLastlogin},
      {"showOnline", s.showOnline},
      {"showTime", s.showTime},
      {"serverTime", s.serverTime},
      {"sortColumn", uint32_t(s.sortColumn)},
      {"filterColumn", uint32_t(s.filterColumn)},
      {"listwidth", s.columnWidth},
  };
  bool ok = true;
  // ok stays on the right of &&, so every write still runs after an earlier one has failed.
  for (const auto& [name, number] : values) ok = writeDword(store, name, number) && ok;
  return ok;
}

// With no monitors the rectangle is returned unchanged. A default x puts the window at the first
// monitor's corner, keeping its size. If the centre lies on any monitor, the rectangle stays as it
// is; otherwise the window moves to the corner of the nearest monitor, and on a tie the earlier
// monitor wins. Saved (2500, 100, 800×600) on one monitor (0, 0, 1920×1080) has its centre at
// (2900, 400), 981 to the right, so it moves to (0, 0).
screenRect placeOnMonitors(const screenRect& saved, std::span<const screenRect> monitors) {
  if (monitors.empty()) return saved;
  screenRect placed = saved;
  if (saved.x == cwUseDefault) {
    placed.x = monitors.front().x;
    placed.y = monitors.front().y;
    return placed;
  }
  // The centre is computed in int64_t so that x plus half the width cannot overflow.
  int64_t cx = int64_t(saved.x) + saved.width / 2;
  int64_t cy = int64_t(saved.y) + saved.height / 2;
  const screenRect* nearest = &monitors.front();
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const screenRect& m : monitors) {
    int64_t d = distanceSquared(cx, cy, m);
    if (d == 0) return saved;  // the centre is on this monitor
    if (d < best) {
      best = d;
      nearest = &m;
    }
  }
  placed.x = nearest->x;
  placed.y = nearest->y;
  return placed;
}

screenRect mainWindowPlacement(const userSettings& s, std::span<const screenRect> monitors) {
  return placeOnMonitors(s.window(), monitors);
}

bool saveWindowGeometry(registryStore& store, std::string_view name, const screenRect& window) {
  if (!nameFits(name)) return false;
  std::string prefix(name);
  bool ok = writeDword(store, prefix + "posX", uint32_t(window.x));
  ok = writeDword(store, prefix + "posY", uint32_t(window.y)) && ok;
  ok = writeDword(store, prefix + "width", uint32_t(window.width)) && ok;
  ok = writeDword(store, prefix + "height", uint32_t(window.height)) && ok;
  return ok;
}

std::optional<screenRect> loadWindowGeometry(registryStore& store, std::string_view name,
                                             std::span<const screenRect> monitors) {
  if (!nameFits(name)) return std::nullopt;
  std::string prefix(name);
  uint32_t v[4];
  const char* suffixes[] = {"posX", "posY", "width", "height"};
  // A partial set yields nullopt instead of mixing stored values with defaults.
  for (int i = 0; i < 4; ++i)
    if (store.queryDword(userSettingsKey, prefix + suffixes[i], v[i]) != regStatus::ok)
      return std::nullopt;
  return placeOnMonitors({int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])}, monitors);
}

}  // namespace zv
