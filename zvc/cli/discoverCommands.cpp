/*
 * Broadcasts one discovery query, gathers the MAC addresses that answer during the wait, and
 * prints each with its loaded identity, whether the register knows it, and every IPv4 address used
 * more than once. The register lock is held from before the installation loads until the result is
 * printed. The receiver starts before the broadcast and stops before the gathered addresses are
 * read.
 */
#include "zvc/cli/discoverCommands.h"

#include "common/netInterfaces.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "platform/textConv.h"
#include "zvc/cli/installation.h"
#include "zvc/cli/output.h"
#include "zvc/register/statusFeed.h"

#include <charconv>
#include <mutex>
#include <set>
#include <thread>

namespace zv::cli {

int discoverCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int seconds = 3;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Any word other than --seconds, or a --seconds with no value after it, is a usage error. A
    // repeated --seconds keeps the last value.
    if (args[i] != "--seconds" || i + 1 == args.size()) return usage(err);
    const std::string& text = args[++i];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a decimal from 1 to 600: "10s" stops parsing before its end and is
    // refused, as are 0 and 601.
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 600)
      return fail(out, "--seconds takes 1 to 600");
  }
  auto lock = lockRegister(out);
  if (!lock) return 1;
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);

  std::mutex foundLock;
  std::vector<macAddress> found;
  // seen drops duplicate answers while found keeps the order in which MACs first arrived;
  // foundLock guards both against the receiver's callback.
  std::set<macAddress> seen;
  discoveryReceiver receiver(
      helloPublicKey(registryStore::localMachine()),
      [&](std::span<const macAddress> macs) {
        std::lock_guard guard(foundLock);
        for (const macAddress& mac : macs)
          if (seen.insert(mac).second) found.push_back(mac);
      },
      cachedDhcpAddressQuery());
  if (!receiver.start())
    return fail(out,
                "UDP port 779 cannot be bound (a running console holds it, or this user "
                "may not bind it)");
  const interfaceList interfaces = scanInterfaces();
  if (!broadcastDiscovery(interfaces)) return fail(out, "The discovery query could not be sent.");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  receiver.stop();

  json terminals = json::array();
  std::map<uint32_t, int> addressUse;
  std::vector<terminalID> identities;
  for (const macAddress& mac : found) {
    terminalID id(mac);
    id.loadIdentity();
    identities.push_back(id);
  }
  // Addresses in use, by the register as it was and by what answered.
  for (const terminal* t : state->terminals.all())
    if (t->ip != 0 && !seen.count(t->mac)) ++addressUse[t->ip];
  for (const terminalID& id : identities)
    if (id.ip != 0) ++addressUse[id.ip];
  json nonUnique = json::array();
  for (const auto& [address, uses] : addressUse)
    if (uses > 1) nonUnique.push_back(ipv4Text(address));
  for (const terminalID& id : identities) {
    terminals.push_back(json{
        {"mac", id.mac.logText()},
        {"new", state->terminals.findByMac(id.mac) == nullptr},
        {"ip", id.ip ? ipv4Text(id.ip) : ""},
        {"host", id.host},
        {"version", id.version},
        {"platform", std::string(platformName(id.platform))},
        {"runsProduct", id.runsProduct},
        {"lastLogin", toUtf8(id.lastLogin)},
    });
  }
  print(out, json{{"ok", true},
                  {"received", receiver.received()},
                  {"terminals", terminals},
                  {"nonUniqueIp", nonUnique}});
  return 0;
}

}  // namespace zv::cli
