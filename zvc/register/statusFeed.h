#pragma once
// The status feed: terminals answering the console's discovery query, merged into their
// identity files and handed to the user-interface thread by MAC.
//
// The query is the single byte 1 on UDP 779, sent to 255.255.255.255 and to the
// directed broadcast address of every interface; a console confined by
// ZELVAR_INTERFACES sends the limited broadcast through each of its interfaces only,
// never by the routing table's choice. Each terminal answers with its signed hello to
// port 779, where the receiver's socket waits. The socket's receive buffer holds a
// burst of thousands of answers to one query.
//
// For each hello the receiver thread reads the stored identity, merges the hello into
// it (mergeHello), writes what changed with the "online" mark, and hands the MAC over
// with a call that returns only when the user-interface thread has reloaded the
// terminal, so the files are complete before anyone reads them.
//
// The DHCP service owns the records of terminals that took their lease from it: the
// merge asks the service for its server addresses through its mailslot
// ("ZVDHCPLogging", request "7" + the name of a reply mailslot "ZVDHCPReceiver_N"), and
// when the hello's DHCP server identifier is one of them only fills what is empty. The
// reply is awaited for at most a second; no answer counts as no service. An answer is
// reused for a second, so a burst of hellos costs one round trip, not thousands.
//
// Thread safety: the receiver owns its socket and thread; start and stop belong to the
// thread that made it. mergeHello and queryDhcpAddresses touch only files and
// mailslots and may run on any thread.

#include "common/netInterfaces.h"
#include "common/terminalID.h"
#include "common/zvcProtocol.h"
#include "platform/sockets.h"
#include "platform/wakeSignal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zv {

inline constexpr uint16_t discoveryPort = 779;
inline constexpr const char* dhcpServiceMailslot = "ZVDHCPLogging";
inline constexpr std::chrono::milliseconds dhcpReplyWait{1000};

// The DHCP service's server addresses (network order), or nullopt when the service
// cannot be asked or gives no answer in time.
std::optional<std::vector<uint32_t>> queryDhcpAddresses(
    std::chrono::milliseconds wait = dhcpReplyWait);
// The addresses of a reply's bytes: 4-byte entries up to a zero entry or the end, at
// most 64.
std::vector<uint32_t> parseDhcpAddressReply(std::string_view reply);

using dhcpAddressQuery = std::function<std::optional<std::vector<uint32_t>>()>;

// Merges a hello received from `source` (network order) into `record`: the platform;
// then, when the DHCP service answers this MAC (its ignore list) and owns the terminal
// (the hello's DHCP server identifier is one of the service's addresses), only the
// empty version, host and ip are filled; otherwise version, host (never an automatic
// name) and ip are overwritten.
// The ignore list is read at most once a second; forgetDhcpIgnoreList makes the next
// merge read it again (after the list was saved).
void mergeHello(terminalID& record, const zv5Hello& hello, uint32_t source,
                const dhcpAddressQuery& query);
void forgetDhcpIgnoreList();

// Sends the query; false when the first send fails (then no interface is tried).
bool broadcastDiscovery(const interfaceList& interfaces, uint16_t port = discoveryPort);

class discoveryReceiver {
 public:
  // Hands MACs to the user-interface thread and returns once they are handled. The
  // hellos that arrived together come as one batch (at most reportBatchLimit), so a
  // burst costs the user interface one update per batch, not one per terminal. It is
  // called on a thread of the receiver's own, one batch at a time and in order, while
  // the receiver stores the next batch's files.
  using reporter = std::function<void(std::span<const macAddress>)>;
  static constexpr std::size_t reportBatchLimit = 256;

  discoveryReceiver(helloKey key, reporter report, dhcpAddressQuery query);
  ~discoveryReceiver();
  discoveryReceiver(const discoveryReceiver&) = delete;
  discoveryReceiver& operator=(const discoveryReceiver&) = delete;

  // Binds the socket on every local address and starts the thread; false (logged) when
  // either fails or it already runs.
  bool start(uint16_t port = discoveryPort);
  // Ends the thread and closes the socket. A report in progress waits for the
  // user-interface thread: when that is the caller, `pump` (its loop's pump) runs while
  // waiting, so the report is answered instead of waiting for ever.
  void stop(const std::function<void()>& pump = {});
  bool running() const { return thread_.joinable(); }
  // The bound port (the given one, or the system's choice for 0).
  uint16_t port() const { return port_; }

  // Handles one datagram as the thread does: the MAC whose files were stored (the
  // thread then reports it), or nullopt for a datagram that is no hello (ignored
  // silently) or is refused (logged).
  std::optional<macAddress> handleDatagram(std::span<const uint8_t> datagram, uint32_t source);

  // Counters since start, for tests and benchmarks.
  std::size_t received() const { return received_.load(); }
  std::size_t stored() const { return stored_.load(); }

 private:
  void run();
  // The reporter's thread: hands each delivered batch over while the receiver reads on.
  void handOver();
  void deliver(std::vector<macAddress> batch);
  void noteRefused();

  helloKey key_;
  reporter report_;
  dhcpAddressQuery query_;
  socketStream socket_;
  wakeSignal wake_;  // ends the thread's wait
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopping_{false};
  std::mutex slotLock_;
  std::condition_variable slotChanged_;
  std::optional<std::vector<macAddress>> slot_;  // the batch waiting to be handed over
  bool handOverEnds_ = false;
  std::atomic<std::size_t> received_{0}, stored_{0};
  // Refused hellos are logged, at most refusedLogLimit a minute.
  static constexpr int refusedLogLimit = 50;
  std::chrono::steady_clock::time_point refusedWindow_{};
  int refusedInWindow_ = 0;
};

// The DHCP address query, its answer reused for a second: what the console's receiver
// uses. Any thread.
dhcpAddressQuery cachedDhcpAddressQuery();

}  // namespace zv
