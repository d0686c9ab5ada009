/*
 * Finds terminals on the network and records what they announce. broadcastDiscovery sends a
 * one-byte query as a limited broadcast, then as directed broadcasts per interface.
 * discoveryReceiver listens on a UDP port in its own thread, checks each hello with its key, and
 * merges it with the stored identity through mergeHello. mergeHello may defer to the DHCP
 * service's record, using the ignore list and the service's server addresses, each cached for a
 * second. The receiver thread passes the MACs it stored in batches to a second thread through a
 * one-batch slot, and that thread calls the reporter.
 */
#include "zvc/register/statusFeed.h"

#include "common/DHCPIgnoreMACs.h"
#include "common/installPaths.h"
#include "platform/diagnostics.h"
#include "platform/mailslot.h"
#include "platform/sockets.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

namespace zv {
namespace {

// Room for a burst: a hello is at most a few hundred bytes, the kernel counts its own
// overhead per datagram, so 16 MiB holds the answers of ten thousand terminals.
constexpr int receiveBufferBytes = 16 << 20;
// Sixty-four addresses of four bytes fill the 256-byte reply buffer exactly.
constexpr std::size_t maxDhcpAddresses = 64;
constexpr std::size_t dhcpReplyBuffer = 256;

// A UDP socket allowed to broadcast.
bool openBroadcastSocket(socketStream& s) {
  if (s.udpOpen() && s.allowBroadcast()) return true;
  ZV_REPORT("%s", errnoText("SO_BROADCAST", errno).c_str());
  return false;
}

// One datagram to the address; logged with the target when it fails.
bool sendQuery(socketStream& s, uint32_t address, uint16_t port) {
  const uint8_t query = discoveryQueryByte;
  if (s.sendDatagram(address, port, &query, 1)) return true;
  ZV_REPORT("Discovery query to %s:%d: %s", ipv4Text(address).c_str(), int(port),
            errnoText("sendto", errno).c_str());
  return false;
}

// The limited broadcast through each confined interface, tied to it.
bool sendConfinedLimitedBroadcast(const interfaceList& interfaces, uint16_t port) {
  std::set<std::string> done;
  bool any = false;
  for (const netInterface& i : interfaces) {
    // Each interface name gets one query even when it is listed with several addresses, and
    // interfaces that are down are skipped.
    if (!i.up || !done.insert(i.name).second) continue;
    socketStream s;
    if (!openBroadcastSocket(s) || !s.bindToDevice(i.name)) continue;
    // sendQuery is called before the OR, so every interface is tried; the result is true when at
    // least one send succeeded.
    any = sendQuery(s, INADDR_BROADCAST, port) || any;
  }
  return any;
}

// The DHCP service's ignore list, read again when it is a second old: a burst of
// hellos reads it once, and an edit on the DHCP page counts within a second.
class ignoreListCache {
 public:
  bool answers(const macAddress& mac) {
    std::lock_guard guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    // The list is read again when it was never read, when a second has passed, or when the DHCP
    // directory differs from the one read. It starts from a fresh list so entries of the old file
    // do not linger.
    if (!read_ || now - readAt_ >= std::chrono::seconds(1) || dir_ != paths().dhcpDir) {
      list_ = ignoreList();
      dir_ = paths().dhcpDir;
      loadIgnoreList(dir_, list_);
      readAt_ = now;
      read_ = true;
    }
    return answersIn(list_, mac);
  }
  void forget() {
    std::lock_guard guard(lock_);
    read_ = false;
  }

 private:
  static bool answersIn(const ignoreList& list, const macAddress& mac);
  std::mutex lock_;
  ignoreList list_;
  std::string dir_;
  std::chrono::steady_clock::time_point readAt_{};
  bool read_ = false;
};

// One cache for the process, built on first use; its mutex lets the receiver thread and other
// callers share it.
ignoreListCache& ignoreCache() {
  static ignoreListCache cache;
  return cache;
}

bool dhcpAnswers(const macAddress& mac) {
  // An invalid MAC is never answered, and the list is not read for it.
  if (!mac.isValid()) return false;
  return ignoreCache().answers(mac);
}

bool ignoreListCache::answersIn(const ignoreList& list, const macAddress& mac) {
  const bool listed = list.contains(mac);
  // In ignoreListed mode a listed MAC gets no answer; in answerOnlyListed mode only a listed one
  // does. Any other mode value falls through to answering.
  switch (list.mode) {
    case ignoreMode::ignoreListed:
      return !listed;
    case ignoreMode::answerOnlyListed:
      return listed;
  }
  return true;
}

std::string cutVersion(const std::string& version) {
  return version.substr(0, terminalID::versionLimit);
}

}  // namespace

// --- DHCP address query ----------------------------------------------------------------

std::vector<uint32_t> parseDhcpAddressReply(std::string_view reply) {
  // The reply lands in a zeroed buffer, so a short last entry reads as zero-padded.
  uint8_t buffer[dhcpReplyBuffer] = {};
  // At most 256 bytes are copied, so a longer reply is cut.
  std::memcpy(buffer, reply.data(), std::min(reply.size(), sizeof buffer));
  std::vector<uint32_t> addresses;
  for (std::size_t i = 0; i < maxDhcpAddresses; ++i) {
    uint32_t address = 0;
    // Each entry is four raw bytes and the first zero word ends the list. Example: a 6-byte reply
    // gives bytes 0..3 as one address, and bytes 4..5 with two zero pad bytes form a second word
    // that counts only if it is nonzero.
    std::memcpy(&address, buffer + 4 * i, 4);
    if (address == 0) break;
    addresses.push_back(address);
  }
  return addresses;
}

std::optional<std::vector<uint32_t>> queryDhcpAddresses(std::chrono::milliseconds wait) {
  // No service, no question: asking a name nobody owns is an answer, not a fault.
  if (!mailslotExists(dhcpServiceMailslot)) return std::nullopt;
  // A process-wide generator seeded from the clock picks the reply mailslot's name; the lock
  // guards it for callers on several threads.
  static std::mt19937 random(
      static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  static std::mutex randomLock;
  std::unique_ptr<mailslot> reply;
  std::string name;
  // Up to eight random names are tried in case one is taken; if all eight fail, it is an internal
  // error.
  for (int attempt = 0; attempt < 8 && !reply; ++attempt) {
    {
      std::lock_guard lock(randomLock);
      name = "ZVDHCPReceiver_" + std::to_string(random() % 1000000000u);
    }
    reply = mailslot::create(name);
  }
  if (!reply) {
    ZV_INTERNAL_ERROR();
    return std::nullopt;
  }
  // The request carries the reply mailslot's name behind a leading "7".
  if (!writeMailslot(dhcpServiceMailslot, "7" + name)) return std::nullopt;
  std::string message;
  // Only a message yields addresses. A timeout is logged as no answer, and a failed read drops out
  // of the switch to the error line with errno.
  switch (reply->read(message, wait)) {
    case mailslot::readResult::message:
      return parseDhcpAddressReply(message);
    case mailslot::readResult::timedOut:
      logMessage("No answer from the DHCP service in %d ms.", int(wait.count()));
      return std::nullopt;
    case mailslot::readResult::failed:
      break;
  }
  logMessage("Error reading from mailslot %s. Error %d", name.c_str(), errno);
  return std::nullopt;
}

dhcpAddressQuery cachedDhcpAddressQuery() {
  struct cache {
    std::mutex lock;
    std::chrono::steady_clock::time_point asked{};
    std::optional<std::vector<uint32_t>> answer;
  };
  // Each returned query has its own cache, shared by its copies. The service is asked at most once
  // a second, and a nullopt answer is kept for that second too.
  auto shared = std::make_shared<cache>();
  return [shared] {
    std::lock_guard lock(shared->lock);
    const auto now = std::chrono::steady_clock::now();
    if (shared->asked == std::chrono::steady_clock::time_point{} ||
        now - shared->asked >= std::chrono::seconds(1)) {
      shared->answer = queryDhcpAddresses();
      // The time is taken after the query, so the second counts from the answer and not from
      // before its wait.
      shared->asked = std::chrono::steady_clock::now();
    }
    return shared->answer;
  };
}

// --- merge -----------------------------------------------------------------------------

void forgetDhcpIgnoreList() {
  ignoreCache().forget();
}

// The platform always comes from the hello. When the DHCP service answers this MAC and lists the
// hello's DHCP server, the stored version, host and address stand, and the hello fills only the
// empty ones. Otherwise the hello sets the version and address, and the host unless it is an
// automatic name.
void mergeHello(terminalID& record, const zv5Hello& hello, uint32_t source,
                const dhcpAddressQuery& query) {
  record.platform = hello.platform;
  if (dhcpAnswers(hello.mac) && query) {
    std::optional<std::vector<uint32_t>> servers = query();
    if (servers &&
        std::find(servers->begin(), servers->end(), hello.dhcpServer) != servers->end()) {
      // The terminal took its lease from this server: the DHCP service's record stands.
      if (record.version.empty()) record.version = cutVersion(hello.version);
      if (record.host.empty() && !isAutomaticHostName(hello.host)) record.host = hello.host;
      if (record.ip == 0) record.ip = source;
      return;
    }
  }
  record.version = cutVersion(hello.version);
  if (!isAutomaticHostName(hello.host)) record.host = hello.host;
  record.ip = source;
}

// --- broadcast -------------------------------------------------------------------------

bool broadcastDiscovery(const interfaceList& interfaces, uint16_t port) {
  // Any failure of the limited broadcast, sent per confined interface or once, fails the whole
  // discovery.
  if (interfacesConfined()) {
    if (!sendConfinedLimitedBroadcast(interfaces, port)) {
      ZV_INTERNAL_ERROR();
      return false;
    }
  } else {
    socketStream s;
    if (!openBroadcastSocket(s) || !sendQuery(s, INADDR_BROADCAST, port)) {
      ZV_INTERNAL_ERROR();
      return false;
    }
  }
  socketStream s;
  // If this socket cannot open, the limited broadcast already sent still counts as success; a
  // failed directed send is only noted.
  if (!openBroadcastSocket(s)) return true;
  for (const netInterface& i : interfaces) {
    if (!i.up) continue;
    if (!sendQuery(s, directedBroadcast(i.ip, i.mask), port)) ZV_INTERNAL_ERROR();
  }
  return true;
}

// --- receiver --------------------------------------------------------------------------

discoveryReceiver::discoveryReceiver(helloKey key, reporter report, dhcpAddressQuery query)
    : key_(key), report_(std::move(report)), query_(std::move(query)) {}

discoveryReceiver::~discoveryReceiver() {
  stop();
}

bool discoveryReceiver::start(uint16_t port) {
  // A receiver starts only when no thread runs and no socket is open; anything else is an internal
  // error.
  if (thread_.joinable() || socket_.isOpen()) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  bool good = socket_.udpOpen() && wake_.open();
  if (good) {
    // Root may pass the system's limit on receive buffers; others take what they get.
    socket_.requestReceiveBuffer(receiveBufferBytes);
    // Port 0 is accepted: the bound port is read back into port_, and zero from the socket counts
    // as failure.
    good = socket_.bindAnyAddress(port) && (port_ = socket_.localPort()) != 0;
  }
  if (!good) {
    ZV_REPORT("Discovery socket on UDP port %d: %s", int(port), errnoText("bind", errno).c_str());
    ZV_INTERNAL_ERROR();
    // stop() closes whatever did open, so a failed start leaves nothing behind.
    stop();
    return false;
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ZV_INTERNAL_ERROR();
    stop();
    return false;
  }
  return true;
}

void discoveryReceiver::stop(const std::function<void()>& pump) {
  if (thread_.joinable()) {
    // The flag and the raised signal end run()'s wait. Until run() sets finished_, `pump` is
    // called every millisecond, so the caller's own work goes on before the join.
    stopping_ = true;
    wake_.raise();
    while (pump && !finished_.load()) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
    // The flags are cleared so the receiver can be started again.
    finished_ = false;
    stopping_ = false;
  }
  socket_.close();
  wake_.close();
}

// Runs on the reporter thread. Each batch is taken out of the slot, which is freed for deliver(),
// and report_ is called without the lock so the receiver can fill the slot meanwhile. It returns
// only when handOverEnds_ is set and the slot is empty.
void discoveryReceiver::handOver() {
  std::unique_lock lock(slotLock_);
  for (;;) {
    slotChanged_.wait(lock, [this] { return slot_.has_value() || handOverEnds_; });
    if (!slot_) return;
    std::vector<macAddress> batch = std::move(*slot_);
    slot_.reset();
    slotChanged_.notify_all();
    lock.unlock();
    if (report_) report_(batch);
    lock.lock();
  }
}

void discoveryReceiver::deliver(std::vector<macAddress> batch) {
  std::unique_lock lock(slotLock_);
  // One batch waits while another is handled: the files of the next are written
  // meanwhile, and memory stays bounded by two batches.
  slotChanged_.wait(lock, [this] { return !slot_.has_value(); });
  slot_ = std::move(batch);
  slotChanged_.notify_all();
}

void discoveryReceiver::run() {
  std::thread reporter([this] { handOver(); });
  // However run() returns, this ends the hand-over and waits until the reporter has passed on the
  // last batch. Only then is finished_ set for stop().
  struct finishing {
    discoveryReceiver& r;
    std::thread& reporter;
    ~finishing() {
      {
        std::lock_guard lock(r.slotLock_);
        r.handOverEnds_ = true;
      }
      r.slotChanged_.notify_all();
      reporter.join();  // the last batch is still handed over
      r.handOverEnds_ = false;
      r.finished_ = true;
    }
  } mark{*this, reporter};
  uint8_t buffer[socketStream::udpReceiveLimit];
  for (;;) {
    const wakeSignal::waitResult waited = wake_.waitForInput(socket_.handle());
    if (waited == wakeSignal::waitResult::failed) {
      ZV_INTERNAL_ERROR();
      return;
    }
    // Stopping wins even over datagrams that are waiting.
    if (waited == wakeSignal::waitResult::raised || stopping_.load()) return;
    // Drain what has arrived before waiting again: a burst is read in one go and
    // reported in batches.
    std::vector<macAddress> batch;
    // A batch holds at most reportBatchLimit MACs; the rest of a burst is read in the next pass.
    while (!stopping_.load() && batch.size() < reportBatchLimit) {
      const std::optional<socketStream::datagram> got =
          socket_.receiveWaiting(buffer, sizeof buffer);
      if (!got) break;
      // A datagram longer than the buffer was cut: it is no hello of any terminal.
      if (got->length == 0 || got->length > sizeof buffer) continue;
      if (auto mac = handleDatagram(std::span<const uint8_t>(buffer, got->length), got->sender))
        batch.push_back(*mac);
    }
    if (!batch.empty()) deliver(std::move(batch));
  }
}

void discoveryReceiver::noteRefused() {
  const auto now = std::chrono::steady_clock::now();
  // Refusals are counted in one-minute windows, and only the first refusedLogLimit of each are
  // reported. The surplus count is logged when a later refusal opens the next window.
  if (now - refusedWindow_ >= std::chrono::minutes(1)) {
    if (refusedInWindow_ > refusedLogLimit)
      logMessage("%d more refused hellos were not logged.", refusedInWindow_ - refusedLogLimit);
    refusedWindow_ = now;
    refusedInWindow_ = 0;
  }
  if (++refusedInWindow_ <= refusedLogLimit) ZV_INTERNAL_ERROR();
}

std::optional<macAddress> discoveryReceiver::handleDatagram(std::span<const uint8_t> datagram,
                                                            uint32_t source) {
  // Datagrams of another type are dropped silently and are not counted in received_.
  if (datagram.empty() || datagram[0] != helloAnnouncementType) return std::nullopt;
  ++received_;
  std::optional<zv5Hello> hello = readZV5Hello(datagram, helloVariant::udp, key_);
  if (!hello) {
    noteRefused();
    return std::nullopt;
  }
  terminalID stored(hello->mac);
  stored.loadIdentity();
  terminalID record = stored;
  mergeHello(record, *hello, source, query_);
  // A signed hello sets runsProduct; an unsigned one never clears it.
  if (hello->isSigned) record.runsProduct = true;
  // An empty last login keeps the stored one, and a long one is cut to lastLoginLimit.
  if (!hello->lastLogin.empty())
    record.lastLogin = hello->lastLogin.substr(0, terminalID::lastLoginLimit);
  if (!record.storeIdentity(true, stored)) {
    ZV_INTERNAL_ERROR();
    return std::nullopt;
  }
  // Only hellos that were stored are counted here and give a MAC for the batch.
  ++stored_;
  return hello->mac;
}

}  // namespace zv
