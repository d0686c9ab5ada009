// The status feed under a burst: N terminals (10,000 unless given) answer one query at
// once over loopback; the discovery receiver verifies, merges and stores every hello
// and hands the MACs to a user-interface thread running the console's event loop,
// which registers or reloads each terminal and inserts or updates its row in a
// terminals list (its document's changes taken after each message, as the browser
// host does). Reports the burst's time until the last terminal is in the list, the rate
// in hellos a second, how many datagrams the socket lost, and the ratio to a floor:
// decoding and verifying the same hellos in a loop, which any receiver has to do. The
// first burst creates the terminals' directories; the second is a sighting of known
// terminals, which writes only the online mark.
//
// Targets: the burst of 10,000 within 10 s, none lost; sightings at least 5,000 a
// second. The data lies in the temporary directory (TMPDIR): its file system's cost of
// making files is most of a first burst.
#include "common/installPaths.h"
#include "htmlview/dom.h"
#include "platform/eventLoop.h"
#include "platform/files.h"
#include "platform/windowMessages.h"
#include "testsupport/testSupport.h"
#include "tools/helloWriter.h"
#include "zvc/register/statusFeed.h"
#include "zvc/register/terminalReports.h"
#include "zvc/register/terminalsList.h"
#include "zvc/register/versions.h"
#include "zvc/ui/userSettings.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace zv;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds(clock_type::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::vector<std::vector<uint8_t>> makeHellos(const signingKey& key, int count) {
  std::vector<std::vector<uint8_t>> hellos;
  for (int i = 0; i < count; ++i) {
    helloFields f;
    f.version = "6.2.63";
    f.host = "kassa-" + std::to_string(i);
    f.mac =
        macAddress{{0x00, 0x1A, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}};
    f.platform = 1 + i % 4;
    f.address = htonl(0x0A000000u + uint32_t(i) + 1);
    f.lastLogin = u"user";
    hellos.push_back(writeAnnouncement(f, &key));
  }
  return hellos;
}

constexpr const char* frameHtml =
    "<html><body><button id=menu_terminals><menu class=checkmenu></menu></button>"
    "<widget id=terminals_widget type=select></widget><div id=main_tabs class=tabs></div>"
    "</body></html>";

// The console's side: register, list, and the handler of the receiver's reports.
struct console {
  configLibraries libraries;
  terminalRegister terminals{libraries};
  selection selected{terminals};
  installedVersions versions;
  document doc;
  userSettings settings;
  std::unique_ptr<terminalsList> list;
  eventLoop loop;
  windowId window = 0;
  std::size_t listed = 0;

  console() {
    doc.load(frameHtml);
    settings.showIP = settings.showOnline = true;
    list = std::make_unique<terminalsList>(doc, selected, settings);
    terminals.offerToList = [this](terminal& t) { list->offerTerminal(t); };
    list->rebuildRows();
    doc.takeBatch();
    window = loop.createWindow([this](message& m) -> std::intptr_t {
      auto* macs = m.payload.get<std::vector<macAddress>>();
      if (m.id != wm::terminalChanged || !macs) return 0;
      for (const macAddress& mac : *macs) {
        terminalReport r = takeTerminalReport(terminals, versions, mac, {});
        if (!r.t) continue;
        if (r.known) {
          list->updateRow(*r.t);
        } else {
          list->insertRow(*r.t);
        }
        ++listed;
      }
      doc.takeBatch();
      return 0;
    });
  }
};

struct burstResult {
  double seconds = 0;
  std::size_t stored = 0;
  std::size_t listed = 0;
};

burstResult burst(console& c, const std::vector<std::vector<uint8_t>>& hellos,
                  const helloKey& key) {
  c.listed = 0;
  discoveryReceiver receiver(
      key,
      [&](std::span<const macAddress> macs) {
        c.loop.send(c.window, wm::terminalChanged,
                    messagePayload::of(std::vector<macAddress>(macs.begin(), macs.end())));
      },
      [] { return std::optional<std::vector<uint32_t>>(); });
  if (!receiver.start(0)) std::abort();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(receiver.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = clock_type::now();
  std::thread sender([&] {
    for (const auto& h : hellos)
      ::sendto(fd, h.data(), h.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  });
  // Done when every terminal is listed, or when nothing more arrives for a second.
  std::size_t last = 0;
  auto quietSince = clock_type::now();
  while (c.listed < hellos.size()) {
    c.loop.pump();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (c.listed != last) {
      last = c.listed;
      quietSince = clock_type::now();
    } else if (clock_type::now() - quietSince > std::chrono::seconds(1)) {
      break;
    }
  }
  burstResult r{seconds(clock_type::now() - start), receiver.stored(), c.listed};
  sender.join();
  ::close(fd);
  receiver.stop([&] { c.loop.pump(); });
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  test::tempDir dir;
  setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
  for (const std::string* d : {&paths().terminalsDir, &paths().logsDir, &paths().dhcpDir})
    makeDirectories(*d);
  const signingKey key = signingKey::generate();
  const auto hellos = makeHellos(key, count);

  const auto floorStart = clock_type::now();
  std::size_t decoded = 0;
  for (const auto& h : hellos)
    decoded += readZV5Hello(h, helloVariant::udp, key.publicKey()).has_value();
  const double floor = seconds(clock_type::now() - floorStart);
  if (decoded != hellos.size()) std::abort();

  std::printf("status feed: %d terminals answer one query over loopback\n", count);
  std::printf("  floor (decode and verify only): %.3f s, %.0f hellos/s\n", floor, count / floor);
  const char* names[] = {"first burst (new terminals)", "second burst (sighting)"};
  {
    console c;
    for (const char* name : names) {
      const burstResult r = burst(c, hellos, key.publicKey());
      std::printf(
          "  %s: %.3f s, %zu stored, %zu listed, %zu lost, %.0f hellos/s, %.1fx the "
          "floor\n",
          name, r.seconds, r.stored, r.listed, hellos.size() - r.stored, r.listed / r.seconds,
          r.seconds / floor);
    }
    std::printf("  register: %zu terminals\n", c.terminals.size());
  }
  resetInstallationPaths();
  return 0;
}
