#pragma once
// Network namespaces for tests that send to terminals: a forked child in a private
// namespace of its own (loopback up), and simulated terminals on the far side of a
// veth pair from it. Nothing a test sends there reaches a real network.
//
// runInNetworkNamespace forks; the body runs in the child, which must not use the
// test framework's assertions (they would be lost with the child): it returns an exit
// code and may leave a short text (a report, values) in `result`, which the parent
// receives. simulatedTerminals is made and destroyed inside such a body.
//
// Thread safety: call from the test's own thread; the child is single-threaded.

#include "tools/helloWriter.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

// Exit codes of runInNetworkNamespace besides the body's own.
inline constexpr int noNamespaceCode = 77;  // unshare failed: skip the test
inline constexpr int noLoopbackCode = 78;   // lo would not come up
inline constexpr int timedOutCode = 124;    // the child ran past its limit and was killed

struct namespaceRun {
  int code = -1;       // the body's exit code, one of the codes above, or 128 + signal
  std::string result;  // what the body left in its result (at most 64 KiB)
};

// Runs `body` in a forked child after unshare(CLONE_NEWNET), with lo up.
namespaceRun runInNetworkNamespace(const std::function<int(std::string& result)>& body,
                                   std::chrono::seconds limit = std::chrono::seconds(60));

// Simulated terminals in a named namespace of their own ("zvt-<pid>-<n>"), reached
// through a veth pair whose console side stays in the current namespace with
// `consoleAddress`/16; the far side holds one address for each terminal of the
// configuration (format of tools/terminalSim.h) and runs zvtermsim with the key.
class simulatedTerminals {
 public:
  static constexpr const char* consoleAddress = "10.77.0.1";

  // `simulator`: the zvtermsim program. Nothing happens before start().
  simulatedTerminals(std::string simulator, nlohmann::json config, const signingKey& key);
  ~simulatedTerminals();
  simulatedTerminals(const simulatedTerminals&) = delete;
  simulatedTerminals& operator=(const simulatedTerminals&) = delete;

  // Makes the namespace and the links, writes the files, starts the simulator and
  // waits for its "ready"; false with the reason in `error`.
  bool start(std::string& error, std::chrono::seconds limit = std::chrono::seconds(10));

  // The console side of the veth pair, for ZELVAR_INTERFACES=lo,<name>.
  const std::string& consoleInterface() const { return consoleSide_; }
  const std::string& namespaceName() const { return namespace_; }
  // The simulator's record, one JSON object per line.
  std::string eventsPath() const;
  std::vector<nlohmann::json> events() const;
  // Waits until an event has every member of `wanted`; true when one came in time.
  bool waitForEvent(const nlohmann::json& wanted,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;
  // What the simulator wrote to its standard error.
  std::string simulatorErrors() const;

 private:
  void stop();

  std::string simulator_;
  nlohmann::json config_;
  signingKey key_;
  std::string directory_;
  std::string namespace_;
  std::string consoleSide_;
  bool namespaceMade_ = false;
  pid_t pid_ = -1;
};

}  // namespace zv::test
