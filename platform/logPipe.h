#pragma once
// The console's log pipe: the boot services connect to it and send their log lines,
// one record per message.
//
// The pipe "NAME" is an AF_UNIX SOCK_SEQPACKET socket in the abstract namespace named
// "zelvar/pipe/NAME" (pipeAddress: the one address the server binds and every client
// connects to). Under a mailslot name space of a test's own (ZELVAR_MAILSLOTS) it is
// that prefix + "pipe/NAME", so tests and a running console stay apart; a mailslot name
// cannot hold '/', so the two never meet. Sequenced packets keep message boundaries, as a
// message-mode pipe does. The kernel frees the name when the server closes it.
//
// Abstract names have no permission bits, so the server checks every peer with
// SO_PEERCRED: only root and the server's own effective uid are served; anyone else is
// closed at once. At most pipeConnectionLimit connections are open at a time; a client
// beyond that is closed at once as well, so a full pipe never blocks the server. Both
// refusals are written to the diagnostic log, at most one line a second (with the
// number of those not written), so a peer that connects in a loop cannot fill the disk.
// Every descriptor is close-on-exec.
//
// Thread safety: a pipeServer is accepted from by one thread; wake() may be called from
// any thread. A pipeConnection is read by one thread; shutdown() may be called from
// any thread to end a read in progress. Connections may outlive their server.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zv {

constexpr const char* consolePipeName = "zelvar_configurator";
constexpr std::size_t pipeConnectionLimit = 8;
// The largest message a reader takes in; longer ones are reported with their length.
constexpr std::size_t pipeBufferSize = 4096;

// The abstract socket name of the pipe, without the leading NUL: "zelvar/pipe/NAME",
// or, under a name space of the mailslots' own (tests), that prefix + "pipe/NAME".
std::string pipeAddress(std::string_view name);

class pipeConnection {
 public:
  enum class readStatus { message, closed, failed };
  ~pipeConnection();
  pipeConnection(const pipeConnection&) = delete;
  pipeConnection& operator=(const pipeConnection&) = delete;

  // Waits for one message and copies at most buffer.size() bytes of it. `length` is
  // the message's real length, which may be larger than the buffer (the rest is
  // discarded). `closed` when the peer hung up (or sent an empty message, which only a
  // peer that breaks the rules does) or after shutdown(); `failed` with `error` set to
  // the errno otherwise.
  readStatus read(std::span<uint8_t> buffer, std::size_t& length, int& error);
  // Ends a read in progress and every later one.
  void shutdown();
  uid_t peerUid() const { return uid_; }
  pid_t peerPid() const { return pid_; }

 private:
  friend class pipeServer;
  pipeConnection(int fd, uid_t uid, pid_t pid, std::shared_ptr<std::atomic<int>> count)
      : fd_(fd), uid_(uid), pid_(pid), count_(std::move(count)) {}
  int fd_;
  uid_t uid_;
  pid_t pid_;
  std::shared_ptr<std::atomic<int>> count_;  // the server's count of open connections
};

class pipeServer {
 public:
  // Binds and listens. nullptr with `error` (errno) when that fails; EADDRINUSE while
  // another process serves the name.
  static std::unique_ptr<pipeServer> create(std::string_view name, int& error);
  ~pipeServer();
  pipeServer(const pipeServer&) = delete;
  pipeServer& operator=(const pipeServer&) = delete;

  enum class acceptResult { connection, refused, woken, failed };
  // Waits for a client. `connection` fills `out`; `refused` when a client was closed
  // (another user, or the limit reached); `woken` after wake(); `failed` with `error`.
  acceptResult accept(std::unique_ptr<pipeConnection>& out, int& error);
  // Makes the waiting accept (or the next one) return `woken` once.
  void wake();
  // Connections open now.
  int openConnections() const { return count_->load(); }
  const std::string& name() const { return name_; }

 private:
  pipeServer(std::string name, int fd, int wakeFd);
  void refusal(const char* format, unsigned uid, int pid);

  std::string name_;
  int fd_;
  int wakeFd_;
  std::shared_ptr<std::atomic<int>> count_;
  std::chrono::steady_clock::time_point lastRefusalLine_{};
  int unwrittenRefusals_ = 0;
};

// The client side, as a boot service (and zvctl) uses it.
class pipeClient {
 public:
  // Connects; nullptr with `error` (errno) when nobody serves the name.
  static std::unique_ptr<pipeClient> connect(std::string_view name, int& error);
  ~pipeClient();
  pipeClient(const pipeClient&) = delete;
  pipeClient& operator=(const pipeClient&) = delete;

  // Sends one message whole (waiting while the server's queue is full); false with
  // `error` when the connection is gone.
  bool send(std::span<const uint8_t> message, int& error);
  // True when the server closed the connection (waits up to `wait` for that).
  bool closedByServer(std::chrono::milliseconds wait);
  // The effective uid of the process that serves the pipe; -1 when unknown.
  long serverUid() const;

 private:
  explicit pipeClient(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zv
