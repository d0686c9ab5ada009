// The console against fifty simulated terminals in a network namespace: discovery,
// the DHCP service's ownership of a record, a command and a wake-up packet, all over
// real sockets and nothing beyond the namespace.
#include "common/installPaths.h"
#include "common/netInterfaces.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/mailslot.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "testsupport/networkNamespace.h"
#include "testsupport/simulatedService.h"
#include "testsupport/testSupport.h"
#include "zvc/control/terminalCommands.h"
#include "zvc/control/wakeOnLan.h"
#include "zvc/register/statusFeed.h"
#include "zvc/register/terminalReports.h"
#include "zvc/register/versions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace zv {
namespace {

using json = nlohmann::json;
// Terminal i runs from 1 to 50 and is both the last MAC byte (in hex) and the last octet of the
// address.
constexpr int terminalCount = 50;

// Two hex digits per number, so terminal 10 gets "00:1A:2B:00:00:0A".
std::string macText(int i) {
  char text[24];
  std::snprintf(text, sizeof text, "00:1A:2B:00:00:%02X", i);
  return text;
}
std::string addressText(int i) {
  return "10.77.1." + std::to_string(i);
}

json terminalsConfig() {
  json list = json::array();
  for (int i = 1; i <= terminalCount; ++i) {
    list.push_back(json{{"mac", macText(i)},
                        {"address", addressText(i)},
                        {"version", i % 2 ? "6.2.63" : "6.1.10"},
                        {"host", "ws-" + std::to_string(i)},
                        {"platform", 1 + i % 4},
                        // The first took its lease from this server's DHCP service.
                        {"dhcpServer", i == 1 ? "10.77.0.1" : "10.77.0.254"},
                        {"lastLogin", i == 3 ? "Иванова" : ""}});
  }
  return json{{"terminals", list}};
}

// Each failed check adds a line to report instead of stopping, so one run shows every failure.
// Only the setup steps return early, and the result is 1 whenever report is not empty.
int consoleChecks(std::string& report) {
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) report += what + "\n";
    return ok;
  };
  test::tempDir dir;
  setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
  for (const std::string* d : {&paths().terminalsDir, &paths().logsDir, &paths().dhcpDir})
    makeDirectories(*d);
  // The DHCP service stored the first terminal's host before it ever answered.
  const std::string firstDir = paths().terminalsDir + parseMac(macText(1), ':')->directoryName();
  // This file makes terminal 1 already known. zvctl therefore counts 49 new terminals, the
  // register keeps "kassa-stored" as its host, and no "Created." line is written for it.
  test::writeFile(firstDir + "/host", "kassa-stored");

  // The one key signs the simulated terminals' answers and is handed to both zvctl and the
  // receiver, so every terminal should come out as runsProduct.
  const signingKey key = signingKey::generate();
  test::simulatedTerminals terminals(ZV_TERMSIM, terminalsConfig(), key);
  std::string error;
  if (!check(terminals.start(error), "start: " + error)) return 1;
  ::setenv("ZELVAR_INTERFACES", ("lo," + terminals.consoleInterface()).c_str(), 1);
  // The DHCP service answers the address query with this server's address.
  test::simulatedService service(ZV_SERVICESIM, {"dhcp", "--address", "10.77.0.1"},
                                 mailslotAddress(""));
  if (!check(service.start(error), "the DHCP service: " + error)) return 1;

  // zvctl discover: the same merge from the command line, on an installation of the
  // registry file, every terminal new but the one the DHCP service knew.
  {
    // A registry file that points zvctl at the same program and data directories and the public
    // key; ZELVAR_HKLM in the command line makes zvctl read it.
    registryStore hklm(dir / "hklm.conf");
    std::string keyHex;
    // Lowercase hex, two digits per byte.
    for (uint8_t b : key.publicKey()) keyHex += formatText("%02x", b);
    hklm.set("Software\\Zelvar", "Programs", regValue::string(dir / "prog"));
    hklm.set("Software\\Zelvar", "Data", regValue::string(dir / "data"));
    hklm.set("Software\\Zelvar", "HelloPublicKey", regValue::string(keyHex));
    const std::string command =
        "ZELVAR_HKLM=" + dir / "hklm.conf" + " " + ZV_ZVCTL + " discover --seconds 1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
      ::pclose(pipe);
    }
    // Parsing without exceptions: output that is not JSON, including the empty output of a failed
    // popen, gives a non-object, and the check reports the raw text.
    const json found = json::parse(output, nullptr, false);
    if (check(found.is_object() && found.value("ok", false), "zvctl discover: " + output)) {
      int fresh = 0;
      // Entries without "new" count as false.
      for (const json& t : found["terminals"]) fresh += t.value("new", false);
      check(found["terminals"].size() == terminalCount,
            "zvctl found " + std::to_string(found["terminals"].size()));
      check(fresh == terminalCount - 1, "zvctl new: " + std::to_string(fresh));
    }
  }

  // Discovery: every terminal answers the one query and is stored and reported.
  std::mutex lock;
  std::set<macAddress> reported;
  // The callback may come from the receiver's own thread, so reported is only touched under the
  // lock.
  discoveryReceiver receiver(
      key.publicKey(),
      [&](std::span<const macAddress> macs) {
        std::lock_guard guard(lock);
        reported.insert(macs.begin(), macs.end());
      },
      cachedDhcpAddressQuery());
  if (!check(receiver.start(), "the discovery socket")) return 1;
  const interfaceList interfaces = scanInterfaces();
  if (!check(broadcastDiscovery(interfaces), "the query was not sent"))
    report += test::readFile(diagnosticLogPath());
  // Waits at most 500 × 10 ms, about 5 seconds, and stops as soon as all fifty are reported.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard guard(lock);
      if (reported.size() == terminalCount) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  receiver.stop();
  check(reported.size() == terminalCount, "reported: " + std::to_string(reported.size()));

  // The register takes them over as the console's handler does.
  configLibraries libraries;
  terminalRegister reg(libraries);
  installedVersions versions;
  for (const macAddress& mac : reported) {
    terminalReport r = takeTerminalReport(reg, versions, mac, {});
    check(r.t && !r.known && r.t->onlineCountdown == 3, mac.logText() + ": not registered");
  }
  // Read once, after every report has been taken.
  const std::string changes = test::readFile(terminalChangeLogPath());
  for (int i = 1; i <= terminalCount; ++i) {
    const terminal* t = reg.findByMacText(std::string_view(macText(i)));
    if (!check(t != nullptr, macText(i) + " missing")) continue;
    check(ipv4Text(t->ip) == addressText(i), macText(i) + ": ip " + ipv4Text(t->ip));
    check(t->version == (i % 2 ? "6.2.63" : "6.1.10"), macText(i) + ": version " + t->version);
    check(t->platform == uint32_t(1 + i % 4), macText(i) + ": platform");
    check(t->runsProduct, macText(i) + ": not signed");
    check(t->host == (i == 1 ? "kassa-stored" : "ws-" + std::to_string(i)),
          macText(i) + ": host " + t->host);
    const bool created = changes.find("[" + macText(i) + "] Created.") != std::string::npos;
    check(created == (i != 1), macText(i) + ": Created line");
  }
  const terminal* third = reg.findByMacText(std::string_view(macText(3)));
  check(third && third->lastLogin == u"Иванова", "last login");

  // A reboot reaches the terminal it is meant for, and only that one.
  terminalID seventh(*parseMac(macText(7), ':'));
  // inet_addr gives network byte order, which is the order terminalID.ip is compared in.
  seventh.ip = inet_addr(addressText(7).c_str());
  // The default port 514 and an empty ARP source, so only the recorded address is expected to
  // answer.
  const commandResult result = runTerminalCommand(terminalCommand::restart, seventh, false, {});
  check(result.outcome == commandOutcome::accepted, "reboot: " + result.reply);
  check(terminals.waitForEvent({{"event", "command"}, {"mac", macText(7)}, {"command", "restart"}}),
        "the seventh terminal saw no restart");
  // Counts command events from all fifty terminals; exactly one proves the reboot reached no other
  // terminal.
  int commands = 0;
  for (const json& e : terminals.events()) commands += e.value("event", "") == "command";
  check(commands == 1, "commands seen: " + std::to_string(commands));

  // The wake-up packet arrives on the terminal's port with its MAC.
  check(sendWakeOnLan(*parseMac(macText(9), ':'), 9, interfaces) >= 1, "wake-on-LAN not sent");
  check(terminals.waitForEvent({{"event", "wol"}, {"mac", macText(9)}, {"port", 9}}),
        "no wake-on-LAN packet for the ninth terminal");
  resetInstallationPaths();
  return report.empty() ? 0 : 1;
}

// Skipped rather than failed when no network namespace can be made.
TEST(RootTerminalsOnNetwork, DiscoveryCommandsAndWakeUp) {
  const test::namespaceRun run = test::runInNetworkNamespace(consoleChecks);
  if (run.code == test::noNamespaceCode)
    GTEST_SKIP() << "cannot make a network namespace (needs root or CAP_SYS_ADMIN)";
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.result, "");
}

}  // namespace
}  // namespace zv
