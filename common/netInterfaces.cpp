/*
 * Finds the IPv4 addresses of the system's adapters that can serve terminals, with each one's
 * mask, MTU, hardware address, index and default gateway, and keeps them in a process-wide table.
 * scanInterfaces combines the getifaddrs list, the kernel route table and each adapter's MTU,
 * keeping only the names allowed by the comma-separated ZELVAR_INTERFACES variable.
 * startupInterfaceScan fills the table once, and refreshInterfaces merges a fresh scan into it by
 * address. interfaceAt, findInterface and onInterfaceNetwork answer from that table or from a list
 * they are handed.
 */
#include "common/netInterfaces.h"

#include "common/mac.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/sockets.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace zv {
namespace {

constexpr const char* routeTablePath = "/proc/net/route";
constexpr std::size_t systemFileLimit = 1u << 20;

// Addresses no terminal is ever served from: none, the limited broadcast and
// link-local ones the system gives itself.
bool servesTerminals(uint32_t ip) {
  uint32_t hostOrder = ntohl(ip);
  return hostOrder != 0 && hostOrder != 0xFFFFFFFFu && (hostOrder & 0xFFFF0000u) != 0xA9FE0000u;
}

// Adapters with no MTU or the pseudo-adapters' huge one carry no terminal traffic; the
// loopback adapter (65536 on Linux) stays, flagged, for consoles confined to it.
bool takesAdapter(uint32_t mtu, bool loopback) {
  // Loopback only needs a nonzero MTU, so its 65536 passes; any other adapter needs 1 to 65534.
  if (loopback) return mtu > 0;
  return mtu > 0 && mtu < 65535;
}

// Fields are separated by blanks and tabs, empty fields are skipped, and no more than 16 fields
// are taken from a line.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size() && fields.size() < 16) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// Takes 1 to 8 hexadecimal digits and nothing else, so a 32-bit value cannot overflow; a "0x"
// prefix or a trailing character gives nullopt.
std::optional<uint32_t> hexField(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The system's file of this adapter, or empty.
std::string sysClassNetText(const std::string& device, const char* name) {
  // A name with '/' or a leading '.' is refused so that the path stays one entry under
  // /sys/class/net.
  if (device.empty() || device.find('/') != std::string::npos || device[0] == '.') return {};
  fileContents file =
      readFileLimited("/sys/class/net/" + device + "/" + name, 4096, linkRule::follow);
  return file.ok() ? file.bytes : std::string();
}

struct adapterLink {
  std::array<uint8_t, 6> mac{};
  uint32_t ifIndex = 0;
};

// The hardware address and index of every adapter the list names.
std::vector<std::pair<std::string, adapterLink>> adapterLinks(const ifaddrs* list) {
  std::vector<std::pair<std::string, adapterLink>> links;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // Only AF_PACKET entries carry the link layer, one per adapter, and at most
    // interfaceTableLimit of them are taken.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name) continue;
    if (links.size() >= interfaceTableLimit) break;
    sockaddr_ll packet{};
    std::memcpy(&packet, a->ifa_addr, sizeof packet);
    adapterLink link;
    link.ifIndex = uint32_t(packet.sll_ifindex);
    // Only 6-byte hardware addresses are copied; any other length leaves the address all zero.
    if (packet.sll_halen == 6) std::memcpy(link.mac.data(), packet.sll_addr, 6);
    links.emplace_back(a->ifa_name, link);
  }
  return links;
}

// The internal-error line with `error` as its number.
void internalError(int error, const char* file, int line) {
  errno = error;
  reportInternalError(file, line);
}

}  // namespace

// An empty list allows every name; otherwise a name must equal an item exactly. With "eth0,,lo",
// "lo" passes, but "eth" and " lo" do not, and an empty item matches nothing.
bool interfaceNameAllowed(std::string_view name, std::string_view allowed) {
  if (allowed.empty()) return true;
  while (!allowed.empty()) {
    std::size_t comma = allowed.find(',');
    std::string_view item = allowed.substr(0, comma);
    if (!item.empty() && item == name) return true;
    if (comma == std::string_view::npos) break;
    allowed.remove_prefix(comma + 1);
  }
  return false;
}

// The first line is a header and is skipped. A default route has destination 0, mask 0, the
// RTF_GATEWAY flag and a nonzero gateway; flags 0003 qualify. Rows that are short, have an
// over-long name or have unparsable fields are skipped.
std::vector<defaultRoute> parseDefaultRoutes(std::string_view text) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT; addresses
  // are the in-memory words in hexadecimal, so they read back as network order.
  std::vector<defaultRoute> routes;
  bool header = true;
  while (!text.empty() && routes.size() < interfaceTableLimit) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() < 8 || f[0].size() >= IFNAMSIZ) continue;
    auto destination = hexField(f[1]), gateway = hexField(f[2]), flags = hexField(f[3]),
         mask = hexField(f[7]);
    if (!destination || !gateway || !flags || !mask) continue;
    if (*destination != 0 || *mask != 0 || !(*flags & RTF_GATEWAY) || *gateway == 0) continue;
    routes.push_back({std::string(f[0]), *gateway});
  }
  return routes;
}

// The first route for the device wins; 0 means it has none.
uint32_t gatewayOf(const std::vector<defaultRoute>& routes, std::string_view device) {
  for (const defaultRoute& r : routes)
    if (r.device == device) return r.gateway;
  return 0;
}

// Trailing line breaks are dropped, then 1 to 10 decimal digits must make up the whole text.
// "1500\n" gives 1500; an empty text, which is what a failed /sys read gives, and 9999999999 (out
// of range) give nullopt.
std::optional<uint32_t> parseMtuText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

uint32_t gatewayOnNetwork(uint32_t ip, uint32_t mask, uint32_t gateway) {
  if (gateway == 0 || (gateway & mask) != (ip & mask)) return ip;
  return gateway;
}

bool interfacesConfined() {
  const char* variable = std::getenv("ZELVAR_INTERFACES");
  return variable && *variable;
}

interfaceList scanInterfaces() {
  interfaceList found;
  const char* variable = std::getenv("ZELVAR_INTERFACES");
  // An unset variable allows every adapter.
  std::string_view allowed = variable ? variable : "";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    ZV_REPORT("%s", errnoText("getifaddrs", errno).c_str());
    return found;
  }
  fileContents routeFile = readFileLimited(routeTablePath, systemFileLimit, linkRule::follow);
  // An unreadable route table leaves no routes, so each entry's gateway becomes its own address.
  std::vector<defaultRoute> routes =
      routeFile.ok() ? parseDefaultRoutes(routeFile.bytes) : std::vector<defaultRoute>{};
  auto links = adapterLinks(list);
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // Only IPv4 entries count; an adapter with several addresses gives several entries.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    if (!interfaceNameAllowed(a->ifa_name, allowed)) continue;
    netInterface entry;
    entry.name = a->ifa_name;
    entry.description = entry.name;
    entry.ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    if (!servesTerminals(entry.ip)) continue;
    // A /24 mask is used when the system gives none.
    entry.mask = htonl(0xFFFFFF00u);
    if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
      entry.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
    entry.up = (a->ifa_flags & IFF_UP) != 0;
    entry.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    // /sys shows the namespace it was mounted in; the socket call asks this process's.
    uint32_t mtu = interfaceMtu(entry.name);
    if (mtu == 0) mtu = parseMtuText(sysClassNetText(entry.name, "mtu")).value_or(0);
    if (!takesAdapter(mtu, entry.loopback)) continue;
    // The MTU is capped to fit 16 bits, so loopback's 65536 is stored as 65535.
    entry.mtu = uint16_t(mtu > 0xFFFF ? 0xFFFF : mtu);
    // Matching is by name; an adapter without a link entry keeps a zero hardware address and index
    // 0.
    for (const auto& [name, link] : links)
      if (name == entry.name) {
        entry.mac = link.mac;
        entry.ifIndex = link.ifIndex;
        break;
      }
    entry.gateway = gatewayOnNetwork(entry.ip, entry.mask, gatewayOf(routes, entry.name));
    // The limit stops the scan, so it is reported only once.
    if (found.size() >= interfaceTableLimit) {
      ZV_REPORT("More than %zu interface addresses; the rest are not used.", interfaceTableLimit);
      break;
    }
    found.push_back(std::move(entry));
  }
  // The list is freed only here, after every name has been copied into a string.
  freeifaddrs(list);
  return found;
}

// Only adapters that are up count.
bool onInterfaceNetwork(const interfaceList& interfaces, uint32_t address) {
  for (const netInterface& i : interfaces)
    if (i.up && (address & i.mask) == (i.ip & i.mask)) return true;
  return false;
}

interfaceList& interfaceTable() {
  static interfaceList table;
  return table;
}

void startupInterfaceScan() {
  // The scan runs once per process; later changes come in through refreshInterfaces.
  static bool done = false;
  if (done) return;
  done = true;
  interfaceTable() = scanInterfaces();
  for (const netInterface& i : interfaceTable())
    logMessage("Found interface %s/%s mtu %d mac %s adapter %s.", ipv4Text(i.ip).c_str(),
               ipv4Text(i.mask).c_str(), int(i.mtu), macAddress{i.mac}.logText().c_str(),
               i.description.c_str());
}

// Entries are matched by address. Table entries missing from the fresh scan are removed, matching
// ones are overwritten, and new ones are appended up to the limit. Only an addition or removal
// returns true, so an MTU change on a known address updates the table and returns false.
bool mergeInterfaces(interfaceList& table, const interfaceList& fresh) {
  bool changed = false;
  auto inFresh = [&](uint32_t ip) {
    for (const netInterface& f : fresh)
      if (f.ip == ip) return true;
    return false;
  };
  for (auto it = table.begin(); it != table.end();) {
    if (inFresh(it->ip)) {
      ++it;
      continue;
    }
    logMessage("Delete old interface IP=%s, not found in Windows.", ipv4Text(it->ip).c_str());
    it = table.erase(it);
    changed = true;
  }
  for (const netInterface& f : fresh) {
    bool present = false;
    for (netInterface& t : table)
      if (t.ip == f.ip) {
        t = f;
        present = true;
        break;
      }
    if (present) continue;
    if (table.size() >= interfaceTableLimit) {
      // An address beyond the limit is reported and skipped, and it does not count as a change.
      internalError(ENOSPC, __FILE__, __LINE__);
      continue;
    }
    logMessage("Added new interface IP=%s, found in Windows.", ipv4Text(f.ip).c_str());
    table.push_back(f);
    changed = true;
  }
  return changed;
}

bool refreshInterfaces() {
  return mergeInterfaces(interfaceTable(), scanInterfaces());
}

// An index out of range is reported with EINVAL and gives the first entry; the result is null only
// when the table is empty.
const netInterface* interfaceAt(std::size_t index) {
  const interfaceList& table = interfaceTable();
  if (index < table.size()) return &table[index];
  internalError(EINVAL, __FILE__, __LINE__);
  return table.empty() ? nullptr : &table[0];
}

const netInterface* findInterface(uint32_t address) {
  for (const netInterface& i : interfaceTable())
    if (i.ip == address) return &i;
  return nullptr;
}

}  // namespace zv
