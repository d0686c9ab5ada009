#pragma once
// vchannelPeer: the terminal's side of the remote-desktop virtual channel, serving the
// socket that ZELVAR_VCHANNEL names (a path, or '@' and an abstract name) the way a
// terminal answers over a real session's channel.
//
// On each connection it waits for the request 09 00 00 00 and answers from its script:
// the identity messages (0x0A, MAC, version, "#"; a script may put refused ones first),
// the settings pieces and the end message 0B 00. Then, when asked for the log (0xBE),
// it answers with the script's byte; after 0xEB it sends the hello body, the log pieces
// and the end message 00. It then waits for the console to close the channel.
// Connections are served one after another; every wait is bounded, so a console that
// goes quiet cannot stop the peer.
//
// Thread safety: start() serves on a thread of its own until the peer is destroyed;
// run() serves on the caller's thread. The counters may be read from any thread.

#include "common/mac.h"
#include "tools/helloWriter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zv {

struct vchannelScript {
  std::vector<std::vector<uint8_t>> identity;  // sent in order after the request
  std::vector<std::string> settings;           // then these pieces and 0B 00
  uint8_t logAnswer = 0xEB;                    // the answer to 0xBE
  std::vector<uint8_t> hello;                  // the hello body, after 0xEB
  std::vector<std::string> log;                // then these pieces and 00
};

// 0x0A, the six bytes of the MAC, the version and "#".
std::vector<uint8_t> identityMessage(const macAddress& mac, std::string_view version);
// A terminal's script: its identity, the settings pieces, and its log behind the hello
// body of its fields signed with `key` (unsigned without one).
vchannelScript terminalScript(const helloFields& fields, const signingKey* key,
                              std::vector<std::string> settings, std::vector<std::string> log);

class vchannelPeer {
 public:
  // Binds and listens at `address`; listening() tells whether that worked (`error` says
  // why not).
  vchannelPeer(const std::string& address, vchannelScript script);
  ~vchannelPeer();
  vchannelPeer(const vchannelPeer&) = delete;
  vchannelPeer& operator=(const vchannelPeer&) = delete;

  bool listening() const { return listenFd_ >= 0; }
  const std::string& error() const { return error_; }
  // Serves on a thread of its own until destruction.
  void start();
  // Serves on this thread until `stopFd` becomes readable.
  void run(int stopFd);

  int identityRequests() const { return identityRequests_; }
  int logRequests() const { return logRequests_; }

 private:
  void serve(int fd);

  vchannelScript script_;
  int listenFd_ = -1;
  std::string path_;  // a socket file to remove at the end
  int stopPipe_[2] = {-1, -1};
  std::string error_;
  std::thread thread_;
  std::atomic<int> identityRequests_{0};
  std::atomic<int> logRequests_{0};
};

}  // namespace zv
