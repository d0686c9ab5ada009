#pragma once
// The terminal's side of a command on TCP 514, for tests: a listener on one loopback
// address and an ephemeral port that takes one connection, reads the request (four
// zero-terminated fields) and answers with the reply it was given, or closes without a
// word. It never listens beyond 127.0.0.0/8.

#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace zv::test {

class commandPeer {
 public:
  // `ip` must be a 127.x.y.z address.
  explicit commandPeer(const char* ip);
  ~commandPeer();
  commandPeer(const commandPeer&) = delete;
  commandPeer& operator=(const commandPeer&) = delete;

  bool bound() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  // Serves one conversation in the background. `acceptMs`: how long a connection is
  // waited for; short where none should come (one made before is still queued).
  void answer(std::optional<std::string> reply, int acceptMs = 5000);
  // The request bytes of the conversation; nullopt when nobody connected.
  std::optional<std::string> request();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::future<std::optional<std::string>> served_;
};

}  // namespace zv::test
