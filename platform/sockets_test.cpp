/*
 * Exercises socketStream and the address helpers against real sockets on loopback: whole round
 * trips, early close, reset, refused and timed-out connects, stalled sends, datagram truncation,
 * the non-blocking receive path, shutdown of a blocked receive, and address and port parsing. The
 * helpers read socket state back through getsockname and getsockopt, so each test checks what the
 * stream really set rather than what it reports. Tests that depend on diagnostic lines hold a
 * logCapture and count exact lines. The root test forks a child into a new network namespace with
 * a veth pair, and the child returns its results through a pipe as one raw struct.
 */
#include "platform/sockets.h"

#include "testsupport/testSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace zv {
namespace {

const uint32_t loopback = htonl(INADDR_LOOPBACK);

// Parses inside an EXPECT so a mistyped test address fails the test; on failure the address is 0.
uint32_t ip(const char* text) {
  uint32_t address = 0;
  EXPECT_TRUE(parseIpv4(text, address)) << text;
  return address;
}

// steady_clock keeps clock changes from skewing the bounds checked against the 300 ms connect and
// 1 s stall limits.
template <class F>
long elapsedMs(F&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count());
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes at at + 1, so overlapping matches count too; callers use this to prove a
  // line was written exactly once or twice.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A failed getsockname leaves the zeroed struct, so the result is then 0.
uint16_t localPort(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  return ntohs(local.sin_port);
}

int intOption(int fd, int level, int name) {
  // Stays -1 when getsockopt fails, so a test expecting 0 or 1 fails visibly instead of passing on
  // stale data.
  int value = -1;
  socklen_t size = sizeof value;
  ::getsockopt(fd, level, name, &value, &size);
  return value;
}

// A TCP listener on 127.0.0.1 and an ephemeral port; the test side of a conversation.
struct listener {
  socketStream socket;
  // A negative backlog leaves the port bound but not listening.
  explicit listener(int backlog = 8, int receiveBuffer = 0) {
    // The buffer size is set before listen, so connections accepted from this socket start with
    // it; port 0 in the address lets the system pick a free port, which port() reads back.
    socket.attach(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBuffer)
      ::setsockopt(socket.handle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(int));
    sockaddr_in any{AF_INET, 0, {loopback}, {}};
    ::bind(socket.handle(), reinterpret_cast<sockaddr*>(&any), sizeof any);
    if (backlog >= 0) ::listen(socket.handle(), backlog);
  }
  uint16_t port() const { return localPort(socket.handle()); }
  socketStream accept() {
    socketStream peer;
    // A failed accept4 attaches -1, leaving the returned stream not open.
    peer.attach(::accept4(socket.handle(), nullptr, nullptr, SOCK_CLOEXEC));
    return peer;
  }
};

// --- TCP --------------------------------------------------------------------------

// Bytes go both ways whole, across more than the socket buffers hold at once.
TEST(SocketStreamTcp, RoundTripOverLoopback) {
  listener server;
  socketStream client;
  ASSERT_TRUE(client.tcpConnect(loopback, server.port()));
  EXPECT_EQ(::fcntl(client.handle(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(intOption(client.handle(), IPPROTO_TCP, TCP_NODELAY), 1);

  // 4 MiB exceeds the socket buffers; the position-dependent pattern makes a dropped, repeated or
  // reordered chunk break the final equality.
  std::string block(4 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7 + i / 251);
  // The echo runs on its own thread because the client sends the whole block before reading; with
  // one thread sendAll would block as soon as the buffers filled.
  std::thread echo([&] {
    socketStream peer = server.accept();
    std::string got(block.size(), '\0');
    if (peer.recvExact(got.data(), got.size())) peer.sendAll(got);
  });
  EXPECT_TRUE(client.sendAll(block));
  std::string back(block.size(), '\0');
  EXPECT_TRUE(client.recvExact(back.data(), back.size()));
  echo.join();
  EXPECT_TRUE(back == block);
}

// A peer that sends 5 of 8 bytes and closes: one receive more, the notice once per run.
TEST(SocketStreamTcp, RecvExactWhenPeerClosesEarly) {
  test::logCapture log;
  // Resets the once-per-run notice so an earlier test cannot have used it up; the expected count
  // of 1 depends on this.
  socketStream::resetRecvZeroNotice();
  listener server;
  // Two rounds: the zero-byte notice is written only in the first, the close line in both, giving
  // the counts 1 and 2 checked below.
  for (int round = 0; round < 2; ++round) {
    socketStream client;
    ASSERT_TRUE(client.tcpConnect(loopback, server.port()));
    socketStream peer = server.accept();
    // Five bytes then a close: recvExact of 8 gets 5 bytes, then a receive of 0.
    ASSERT_TRUE(peer.sendAll("12345", 5));
    peer.close();
    char buffer[8];
    EXPECT_FALSE(client.recvExact(buffer, sizeof buffer));
    EXPECT_FALSE(client.isOpen());
  }
  std::string text = log.text();
  EXPECT_EQ(occurrences(text, "] recv() return 0. Call once more.\r\n"), 1u) << text;
  EXPECT_EQ(
      occurrences(text,
                  "] Close TCP connection while receiving data (recv() return 0, errno 0).\r\n"),
      2u)
      << text;
}

// recvSome passes 0 through without closing; a reset closes with the error number.
TEST(SocketStreamTcp, ReceiveResultsAndReset) {
  test::logCapture log;
  listener server;
  socketStream client, other;
  ASSERT_TRUE(client.tcpConnect(loopback, server.port()));
  ASSERT_TRUE(other.tcpConnect(loopback, server.port()));
  socketStream peer = server.accept(), otherPeer = server.accept();
  char buffer[socketStream::recvSomeLimit + 100];
  // 3000 bytes guarantee the first recvSome has more than its 1024-byte limit available; the
  // buffer's extra 100 bytes would hold an overrun.
  std::string big(3000, 'x');
  ASSERT_TRUE(peer.sendAll(big));
  EXPECT_LE(client.recvSome(buffer), long(socketStream::recvSomeLimit));
  peer.close();
  // Drains what is left until the peer's close shows as 0; the extra call after it proves 0 is
  // repeatable and keeps the stream open.
  while (client.recvSome(buffer) > 0) {
  }
  EXPECT_EQ(client.recvSome(buffer), 0);
  EXPECT_TRUE(client.isOpen());

  // Linger on with a zero timeout makes close send RST, so the other side's receive fails with
  // ECONNRESET (104 on Linux).
  linger abort{1, 0};  // close with RST
  ::setsockopt(otherPeer.handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  otherPeer.close();
  EXPECT_EQ(other.recvSome(buffer), -1);
  EXPECT_FALSE(other.isOpen());
  EXPECT_TRUE(log.contains("] Close TCP connection while receiving data, errno 104.\r\n"))
      << log.text();
}

// Refused is not connected, even though poll() wakes for it.
TEST(SocketStreamTcp, ConnectRefused) {
  test::logCapture log;
  // Backlog -1 keeps the port bound but not listening, so the SYN is answered with RST and the
  // connect fails with ECONNREFUSED (111).
  listener unused(-1);
  socketStream client;
  EXPECT_FALSE(client.tcpConnect(loopback, unused.port()));
  EXPECT_FALSE(client.isOpen());
  EXPECT_TRUE(log.contains("] Connection with 127.0.0.1:" + std::to_string(unused.port()) +
                           " failed, errno 111.\r\n"))
      << log.text();
}

// A full accept queue drops further SYNs: the connect gives up after about 300 ms.
TEST(SocketStreamTcp, ConnectTimesOut) {
  test::logCapture log;
  // Backlog 0 makes the accept queue as small as possible, so a few fillers exhaust it.
  listener server(0);
  std::vector<socketStream> fillers;
  for (int i = 0; i < 8; ++i) {  // Linux queues backlog + 1; stop at the first that waits
    socketStream filler;
    // Each filler connects without blocking and waits up to 200 ms to become writable; the first
    // one that does not is stuck behind a full queue.
    filler.attach(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in to{AF_INET, htons(server.port()), {loopback}, {}};
    ::connect(filler.handle(), reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd entry{filler.handle(), POLLOUT, 0};
    bool waits = ::poll(&entry, 1, 200) == 0;
    // Fillers stay in the vector so their connections keep the queue full while tcpConnect runs.
    fillers.push_back(std::move(filler));
    if (waits) break;
  }
  socketStream client;
  bool connected = true;
  long ms = elapsedMs([&] { connected = client.tcpConnect(loopback, server.port()); });
  EXPECT_FALSE(connected);
  // The window of 250 to 2000 ms brackets the 300 ms connect limit with room for a loaded machine.
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2000);
  EXPECT_TRUE(log.contains("] Connection with 127.0.0.1:" + std::to_string(server.port()) +
                           " failed, errno 110.\r\n"))
      << log.text();
}

// A peer that never reads: sendAll gives up one second after the buffers filled.
TEST(SocketStreamTcp, StalledSendCloses) {
  test::logCapture log;
  // A 4096-byte receive buffer on the server side and a 4096-byte send buffer on the client mean 8
  // MiB cannot be absorbed while the peer never reads.
  listener server(8, 4096);
  socketStream client;
  ASSERT_TRUE(client.tcpConnect(loopback, server.port()));
  int small = 4096;
  ::setsockopt(client.handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  socketStream peer = server.accept();
  std::string block(8 << 20, 's');
  bool sent = true;
  long ms = elapsedMs([&] { sent = client.sendAll(block); });
  EXPECT_FALSE(sent);
  EXPECT_FALSE(client.isOpen());
  // At least 950 ms: the stall limit is 1 s from the point the buffers stopped draining.
  EXPECT_GE(ms, 950);
  EXPECT_LT(ms, 5000);
  EXPECT_TRUE(log.contains("] Close stalled TCP connection.\r\n")) << log.text();
}

// --- UDP and addresses -------------------------------------------------------------

// A datagram arrives with its sender; longer ones are cut to 2048 bytes.
TEST(SocketStreamUdp, ReceiveOverLoopback) {
  socketStream receiver, sender;
  ASSERT_TRUE(receiver.udpOpen() && receiver.udpBind(loopback, 0));
  ASSERT_TRUE(sender.udpOpen());
  uint16_t port = localPort(receiver.handle());
  // A host mask makes the "broadcast" address the loopback address itself.
  ASSERT_TRUE(sender.udpSendBroadcast(loopback, 0xFFFFFFFF, port, "hello", 5));
  ASSERT_TRUE(
      sender.udpSendBroadcast(loopback, 0xFFFFFFFF, port, std::string(3000, 'u').data(), 3000));
  // The buffer is larger than the 2048-byte limit, so a result of exactly 2048 shows the cap comes
  // from udpReceive, not from the buffer.
  char buffer[socketStream::udpReceiveLimit + 1000];
  uint32_t from = 0;
  EXPECT_EQ(receiver.udpReceive(buffer, from), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(ipv4Text(from), "127.0.0.1");
  EXPECT_EQ(receiver.udpReceive(buffer, from), long(socketStream::udpReceiveLimit));
}

// The receiver's side of a burst: a datagram waits with its whole length even when the
// buffer cuts it, the sender is known, and with nothing waiting the call returns at once
// (EAGAIN) instead of blocking. Broadcast is allowed once asked for; the receive buffer
// grows, never shrinks. Only loopback is used.
TEST(SocketStreamUdp, WaitingDatagramsForAReceiver) {
  socketStream receiver, sender;
  ASSERT_TRUE(receiver.udpOpen() && sender.udpOpen());
  // Reads the size before asking, since the request may be capped by the system; the check is only
  // that it did not shrink.
  const int before = intOption(receiver.handle(), SOL_SOCKET, SO_RCVBUF);
  receiver.requestReceiveBuffer(4 << 20);
  EXPECT_GE(intOption(receiver.handle(), SOL_SOCKET, SO_RCVBUF), before);
  ASSERT_TRUE(receiver.bindAnyAddress(0));
  const uint16_t port = receiver.localPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(port, localPort(receiver.handle()));

  // A new UDP socket starts with broadcast off; the next lines show allowBroadcast is what turns
  // it on.
  EXPECT_EQ(intOption(sender.handle(), SOL_SOCKET, SO_BROADCAST), 0);
  ASSERT_TRUE(sender.allowBroadcast());
  EXPECT_EQ(intOption(sender.handle(), SOL_SOCKET, SO_BROADCAST), 1);
  ASSERT_TRUE(sender.sendDatagram(loopback, port, "hello", 5));
  ASSERT_TRUE(sender.sendDatagram(loopback, port, std::string(3000, 'u').data(), 3000));

  // receiveWaiting never waits, so poll holds the test until the first datagram is queued.
  pollfd entry{receiver.handle(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 2000), 1);
  char buffer[16];
  std::optional<socketStream::datagram> first = receiver.receiveWaiting(buffer, sizeof buffer);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->length, 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(ipv4Text(first->sender), "127.0.0.1");
  std::optional<socketStream::datagram> cut;
  // Retries for up to about 1 s (200 times 5 ms) in case the 3000-byte datagram is not yet queued.
  for (int i = 0; i < 200 && !cut; ++i) {
    cut = receiver.receiveWaiting(buffer, sizeof buffer);
    if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->length, 3000u);
  // Only the 16 bytes the buffer holds were copied, while length still reports all 3000.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'u'));

  // With the queue empty the call must return nullopt at once and leave EAGAIN in errno.
  long ms = elapsedMs([&] { EXPECT_FALSE(receiver.receiveWaiting(buffer, sizeof buffer)); });
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_LT(ms, 100);

  socketStream taken;
  ASSERT_TRUE(taken.udpOpen());
  // Cleared first so the EADDRINUSE checked below can only come from this bind, made on the port
  // the receiver already holds.
  errno = 0;
  EXPECT_FALSE(taken.bindAnyAddress(port));
  EXPECT_EQ(errno, EADDRINUSE);
  socketStream none;
  EXPECT_FALSE(none.allowBroadcast());
  EXPECT_FALSE(none.sendDatagram(loopback, port, "x", 1));
  EXPECT_EQ(none.localPort(), 0);
}

// A receive blocked in another thread returns once the socket is shut down; the
// descriptor stays open for its owner.
TEST(SocketStream, ShutdownEndsABlockedReceive) {
  listener server;
  socketStream client;
  ASSERT_TRUE(client.tcpConnect(loopback, server.port()));
  socketStream peer = server.accept();
  // The raw descriptor is used so the stream keeps ownership and the reader thread only borrows
  // it.
  const int fd = client.handle();
  long got = -2;
  std::thread reader([&] {
    char byte = 0;
    got = long(::recv(fd, &byte, 1, 0));
  });
  // Gives the reader time to block inside recv, so the shutdown acts on a waiting receive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  long ms = elapsedMs([&] {
    shutdownSocket(fd);
    reader.join();
  });
  // 0 is the end-of-stream result recv gives once the socket's receiving side is shut down.
  EXPECT_EQ(got, 0);
  EXPECT_LT(ms, 2000);
  // F_GETFD succeeding shows the descriptor is still open after shutdown.
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);
  shutdownSocket(-1);  // nothing open: nothing happens
}

// Computed only: nothing is sent to these networks.
TEST(SocketStreamUdp, DirectedBroadcastAddress) {
  EXPECT_EQ(ipv4Text(directedBroadcast(ip("192.168.1.10"), ip("255.255.255.0"))), "192.168.1.255");
  EXPECT_EQ(ipv4Text(directedBroadcast(ip("10.1.2.3"), ip("255.0.0.0"))), "10.255.255.255");
  // A /30 mask leaves two host bits: 4 OR 3 gives 172.16.5.7.
  EXPECT_EQ(ipv4Text(directedBroadcast(ip("172.16.5.4"), ip("255.255.255.252"))), "172.16.5.7");
}

TEST(SocketStreamAddress, ParseAndText) {
  for (const char* good : {"0.0.0.0", "1.2.3.4", "255.255.255.255", "192.168.100.1"})
    EXPECT_EQ(ipv4Text(ip(good)), good);
  uint32_t address = 0;
  EXPECT_TRUE(parseIpv4("10.0.0.1", address));
  EXPECT_EQ(address, htonl(0x0A000001));
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", " 1.2.3.4",
                          "a.b.c.d", "1.2.3.-4", "0x1.2.3.4", "1.2.3.4.", "1234567890123456"})
    EXPECT_FALSE(parseIpv4(bad, address)) << bad;
  // Views with an embedded NUL must be rejected, so the parser reads the whole view and does not
  // stop at the first NUL.
  EXPECT_FALSE(parseIpv4(std::string_view("1.2.3.4\0junk", 12), address));
  EXPECT_FALSE(parseIpv4(std::string_view("0.0.0.0\0", 8), address));
}

// Only decimal numbers 1 to 65535, nothing around them: the console's ZELVAR_PORT and
// the port typed for Wake-on-LAN.
TEST(SocketStreamAddress, ParsesOnlyPortNumbers) {
  using namespace std::string_literals;
  struct row {
    std::string text;
    std::optional<uint16_t> port;
  };
  // "0080" shows decimal parsing; the 20-digit entry is 2^64 + 1, which a wrapping 64-bit
  // accumulator would turn into the valid port 1; the s-suffixed entries keep their embedded NUL.
  const row rows[] = {
      {"8779", 8779},
      {"1", 1},
      {"65535", 65535},
      {"0080", 80},  // decimal, never octal
      {"000000009", 9},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"00000", std::nullopt},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"99999999999", std::nullopt},
      {"18446744073709551617", std::nullopt},
      {"-1", std::nullopt},
      {"+80", std::nullopt},
      {" 80", std::nullopt},
      {"80 ", std::nullopt},
      {"8o", std::nullopt},
      {"12a", std::nullopt},
      {"0x50", std::nullopt},
      {"80\0"s, std::nullopt},
      {"80\0"
       "1"s,
       std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(parsePort(r.text), r.port) << '"' << r.text << '"';
}

// With nothing open, sends and receives fail without a line.
TEST(SocketStream, ClosedStreamFailsQuietly) {
  test::logCapture log;
  socketStream none;
  char buffer[2048];
  uint32_t from = 1;
  EXPECT_FALSE(none.sendAll("x"));
  EXPECT_FALSE(none.recvExact(buffer, 1));
  EXPECT_EQ(none.recvSome(buffer), -1);
  EXPECT_EQ(none.udpReceive(buffer, from), -1);
  EXPECT_FALSE(none.udpSendBroadcast(loopback, 0xFFFFFFFF, 9, "x", 1));
  EXPECT_TRUE(none.close());
  EXPECT_TRUE(log.text().empty()) << log.text();
}

// Written raw through the pipe, so it holds only plain fields; received stays -1 when no datagram
// arrives in time.
struct namespaceReport {
  bool connected = true;
  long connectMs = 0;
  bool broadcastSent = false;
  long received = -1;
  uint32_t sender = 0;
  char bytes[16] = {};
};

// Runs in a forked child: 77 when no namespace can be made, 78 when the link setup failed.
int inOwnNamespace(namespaceReport& report) {
  // Unsharing needs CAP_SYS_ADMIN; only the forked child enters the new namespace, leaving the
  // test process's own network untouched.
  if (::unshare(CLONE_NEWNET) != 0) return 77;
  if (std::system("ip link set lo up && ip link add v0 type veth peer name v1 && "
                  "ip addr add 10.99.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up") != 0)
    return 78;
  // Nobody answers ARP for 10.99.0.2, so the SYN never leaves.
  socketStream client;
  report.connectMs = elapsedMs([&] { report.connected = client.tcpConnect(ip("10.99.0.2"), 779); });

  socketStream receiver, sender;
  // Binding on any address lets the receiver accept the datagram sent to the subnet's broadcast
  // address.
  if (!receiver.udpOpen() || !receiver.udpBind(INADDR_ANY, 0) || !sender.udpOpen()) return 79;
  report.broadcastSent = sender.udpSendBroadcast(ip("10.99.0.1"), ip("255.255.255.0"),
                                                 localPort(receiver.handle()), "zv-hello", 8);
  pollfd entry{receiver.handle(), POLLIN, 0};
  // Waits up to 3 s; without a datagram, received keeps -1 and the parent's check fails.
  if (::poll(&entry, 1, 3000) == 1)
    report.received = receiver.udpReceive(report.bytes, report.sender);
  return 0;
}

TEST(RootSocketStream, ConnectTimeoutAndDirectedBroadcast) {
  if (std::system("command -v ip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the ip tool is not installed";
  // Created before fork; the check of the child's connect line below depends on it.
  test::logCapture log;
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child writes its report and leaves with _exit, so atexit handlers and test teardown do not
  // run a second time in the copied process.
  if (child == 0) {
    namespaceReport result;
    int code = inOwnNamespace(result);
    (void)!::write(report[1], &result, sizeof result);
    ::_exit(code);
  }
  ::close(report[1]);
  namespaceReport result;
  // A short read means the child wrote no full report; this is checked only after the exit status,
  // so a skip or setup code is reported first.
  ssize_t got = ::read(report[0], &result, sizeof result);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Code 77 means no namespace could be made, which is an environment limit and not a failure.
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "cannot make a network namespace (needs root or CAP_SYS_ADMIN)";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "78: veth setup failed, 79: UDP sockets failed";
  ASSERT_EQ(got, ssize_t(sizeof result));

  EXPECT_FALSE(result.connected);
  EXPECT_GE(result.connectMs, 250);
  EXPECT_LT(result.connectMs, 2000);
  EXPECT_TRUE(log.contains("] Connection with 10.99.0.2:779 failed, errno 110.\r\n")) << log.text();

  EXPECT_TRUE(result.broadcastSent);
  EXPECT_EQ(result.received, 8);
  EXPECT_EQ(std::string(result.bytes, 8), "zv-hello");
  EXPECT_EQ(ipv4Text(result.sender), "10.99.0.1");
}

}  // namespace
}  // namespace zv
