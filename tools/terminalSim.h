#pragma once
// terminalSim: any number of simulated terminals in one process, answering the
// console the way real terminals do: the discovery query on UDP 779, the remote-shell
// commands on TCP 514, the log stream on TCP 779 and the wake-on-LAN packets on the
// listened WOL ports. Each terminal owns one IPv4 address, which must be a local
// address of the simulator's network namespace (aliases on a veth): its announcements
// go out from that address, and a TCP connection is served by the terminal whose
// address was connected to.
//
// Configuration (JSON; relative file names are relative to the configuration file):
//
//   {
//     "wolPorts": [7, 9],              optional, the listened wake-on-LAN ports
//     "discoveryPort": 779,            optional; answers go to the querier on this port
//     "commandPort": 514,              optional
//     "logPort": 779,                  optional
//     "terminals": [
//       {
//         "mac": "00:1A:2B:00:00:01",  required, ':' separated
//         "address": "10.77.1.1",      required, unique, a local address
//         "version": "6.2.63",         optional, as sent (empty: none)
//         "host": "ws-1001",           optional
//         "platform": 1,               optional platform code, 0 to 255
//         "dhcpServer": "10.77.0.1",   optional, tag 1 of the hello
//         "lastLogin": "Иванова",      optional (UTF-8), tag 8 of the announcement
//         "hello": "signed",           "signed" (default) | "unsigned" | "malformed"
//                                      | "silent"
//         "replies": {"restart": "..."},
//                                      optional replies that replace the usual text of
//                                      a command; null: the connection is closed
//                                      without a reply
//         "videomodes": "modes.txt",   optional, the reply to "ask_videomodes"
//         "logScript": "log.txt",      optional, lines sent on the log stream
//         "unsupportedMessage": false  optional, one message of type 2 after the
//                                      first scripted line
//         "wizardSettings": "a=1\r\n"   optional, the settings of its setup wizard
//                                      (configuration text), sent over the virtual
//                                      channel (--vchannel)
//       }
//     ]
//   }
//
// Hello modes: "signed" and "unsigned" send the announcement and the log-stream frame
// with and without a signature; "malformed" sends a signed announcement cut one byte
// short (the signature no longer fits) and a log-stream frame whose length prefix says
// 128; "silent" answers no query and sends no frame on the log stream.
//
// Replies: a status byte 0 and "OK. Going to reboot." (restart), "OK. Going to
// shutdown." (shutdown), "OK. Going to reboot when possible." (update), the video
// modes (ask_videomodes); any other command gets status 1 and "Unknown command.".
//
// Events (--events FILE): one JSON object per line, written at once:
//   {"event":"query","from":"10.77.0.1"}
//   {"event":"command","mac":"00:1A:...","command":"restart","from":"10.77.0.1"}
//   {"event":"wol","mac":"00:1A:...","port":9}
//   {"event":"logstream","mac":"00:1A:..."}
//
// Everything received is hostile: requests are bounded in size and time, the number
// of open connections is capped, and nothing a peer sends can stop the simulator.
//
// Thread safety: a simulator runs on the one thread that calls run(); the parsers and
// builders are pure.

#include "common/mac.h"
#include "tools/helloWriter.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class helloMode { signedHello, unsignedHello, malformed, silent };

struct simTerminal {
  helloFields fields;  // fields.address is the terminal's own address
  helloMode hello = helloMode::signedHello;
  // Replacement replies by command; nullopt: close without a reply.
  std::map<std::string, std::optional<std::string>, std::less<>> replies;
  std::string videomodes;
  std::vector<std::string> logLines;
  bool unsupportedMessage = false;
  std::string wizardSettings;
};

struct simConfig {
  std::vector<simTerminal> terminals;
  std::vector<uint16_t> wolPorts{7, 9};
  uint16_t discoveryPort = 779;
  uint16_t commandPort = 514;
  uint16_t logPort = 779;
};

// Reads a configuration; nullopt with the reason in `error`. `baseDir` is where the
// relative file names are looked up.
std::optional<simConfig> parseSimConfig(std::string_view json, const std::string& baseDir,
                                        std::string& error);
std::optional<simConfig> loadSimConfig(const std::string& path, std::string& error);

// The reply bytes of a terminal to a command: status byte and text; nullopt when the
// terminal closes without replying.
std::optional<std::string> commandReplyFor(const simTerminal& terminal, std::string_view command);

// The remote-shell request "0\0zvc\0zvc\0<command>\0" as it arrives.
enum class shellRequestStatus { complete, incomplete, refused };
inline constexpr std::size_t maxShellRequest = 512;
shellRequestStatus parseShellRequest(std::span<const uint8_t> received, std::string& command);

// The announcement of a terminal as its hello mode makes it; empty for "silent".
std::vector<uint8_t> announcementFor(const simTerminal& terminal, const signingKey* key);
// What the log stream sends before it goes quiet: the hello frame and the messages.
std::vector<uint8_t> logStreamFor(const simTerminal& terminal, const signingKey* key);

// True when the datagram is a magic packet (six 0xFF, the MAC sixteen times, and
// optionally a 4- or 6-byte password); `mac` is the MAC it names.
bool readMagicPacket(std::span<const uint8_t> datagram, macAddress& mac);

class terminalSimulator {
 public:
  terminalSimulator(simConfig config, std::optional<signingKey> key, std::string eventsPath);
  ~terminalSimulator();
  terminalSimulator(const terminalSimulator&) = delete;
  terminalSimulator& operator=(const terminalSimulator&) = delete;

  // Checks the terminals' addresses against the local interfaces and binds every
  // socket; false with the reason in `error`.
  bool bind(std::string& error);
  // Serves until `stopFd` becomes readable.
  void run(int stopFd);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace zv
