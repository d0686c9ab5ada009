// The status feed under a burst: N terminals (10,000 unless given) answer one query at
// once over loopback, and the discovery receiver verifies, merges and stores every
// hello. Reports the burst's time until the last hello is stored, the rate in hellos a
// second, how many datagrams the socket lost, and the ratio to a floor: decoding and
// verifying the same hellos in a loop, which any receiver has to do. The first burst
// creates the terminals' directories; the second finds them and writes only the
// online mark.
#include "common/installPaths.h"
#include "platform/files.h"
#include "testsupport/testSupport.h"
#include "tools/helloWriter.h"
#include "zvc/register/statusFeed.h"

#include <arpa/inet.h>
#include <sys/socket.h>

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

struct burstResult {
  double seconds = 0;
  std::size_t stored = 0;
};

burstResult burst(const std::vector<std::vector<uint8_t>>& hellos, const helloKey& key) {
  std::atomic<std::size_t> reported{0};
  discoveryReceiver receiver(
      key, [&](const macAddress&) { ++reported; },
      [] { return std::optional<std::vector<uint32_t>>(); });
  if (!receiver.start(0)) std::abort();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(receiver.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = clock_type::now();
  for (const auto& h : hellos)
    ::sendto(fd, h.data(), h.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  // Done when every hello is stored, or when nothing more arrives for a second.
  std::size_t last = 0;
  auto quietSince = clock_type::now();
  while (receiver.stored() < hellos.size()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (receiver.stored() != last) {
      last = receiver.stored();
      quietSince = clock_type::now();
    } else if (clock_type::now() - quietSince > std::chrono::seconds(1)) {
      break;
    }
  }
  burstResult r{seconds(clock_type::now() - start), receiver.stored()};
  receiver.stop();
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
  const char* names[] = {"first burst (new terminals)", "second burst (known terminals)"};
  for (const char* name : names) {
    const burstResult r = burst(hellos, key.publicKey());
    std::printf("  %s: %.3f s, %zu stored, %zu lost, %.0f hellos/s, %.1fx the floor%s\n", name,
                r.seconds, r.stored, hellos.size() - r.stored, r.stored / r.seconds,
                r.seconds / floor, r.seconds <= 10 ? "" : "  (over 10 s)");
  }
  resetInstallationPaths();
  return 0;
}
