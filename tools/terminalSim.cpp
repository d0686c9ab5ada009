/*
 * Simulates a set of network boot terminals for the console to find, wake and command. A JSON
 * configuration is parsed into simTerminal records. bind() checks that each terminal's address is
 * local, prepares its announcement, and opens a UDP discovery socket, one UDP socket per WOL port,
 * and the TCP command and log listeners. run() then polls them all on one thread. The discovery
 * socket answers queries from each terminal's own address. WOL packets for known MACs and command
 * requests are recorded as JSON lines in the events file. Command connections get one reply and
 * close, while log connections receive a hello frame and scripted log messages. The constructor,
 * bind() and run() must be called in that order, and all of them work on the one `state`.
 */
#include "tools/terminalSim.h"

#include "platform/textConv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace zv {
namespace {

using json = nlohmann::ordered_json;
using steadyClock = std::chrono::steady_clock;

// 64 MiB for the whole configuration file, checked by loadSimConfig before any parsing.
constexpr std::size_t maxConfigBytes = 64 << 20;
constexpr std::size_t maxScriptBytes = 256 << 10;
// Counts every entry of `sockets`, listeners included, so fewer client connections than this fit.
constexpr std::size_t maxConnections = 1024;
constexpr std::size_t maxLogConnections = 256;
// Measured from accept and never renewed, so a command connection is dropped after five seconds
// even while it is still sending.
constexpr auto requestTimeLimit = std::chrono::seconds(5);
// The type byte of the extra message that logStreamFor inserts when a terminal sets
// unsupportedMessage.
constexpr uint8_t unsupportedMessageType = 2;

// The ask_videomodes reply text for terminals that name no videomodes file.
const char* const builtInVideomodes =
    "1920x1080@60\n1680x1050@60\n1280x1024@60\n1024x768@60\n800x600@60\n";

// A file whole, at most `limit` bytes; nullopt when it cannot be read or is longer.
std::optional<std::string> readBounded(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads one byte past the limit so that a longer file can be told apart from one of exactly
  // `limit` bytes; with limit 10, an 11-byte file gives gcount 11 > 10 and nullopt.
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto n = static_cast<std::size_t>(in.gcount());
  if (n > limit) return std::nullopt;
  text.resize(n);
  return text;
}

std::string resolve(const std::string& baseDir, const std::string& name) {
  // Absolute and empty names are kept as they are, and with an empty base a relative name stays
  // relative to the working directory; "cfg" with "modes.txt" gives "cfg/modes.txt".
  if (name.empty() || name.front() == '/' || baseDir.empty()) return name;
  return baseDir.back() == '/' ? baseDir + name : baseDir + "/" + name;
}

std::optional<uint32_t> parseAddress(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return a.s_addr;
}

std::string dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

uint16_t portField(const json& doc, const char* name, uint16_t fallback) {
  if (!doc.contains(name)) return fallback;
  // A value that is not an integer makes get<int>() throw a json exception; parseSimConfig catches
  // it like the range error, so a port of 70000 or "x" fails the whole configuration.
  const int port = doc.at(name).get<int>();
  if (port < 1 || port > 65535) throw std::invalid_argument(std::string(name) + " out of range");
  return static_cast<uint16_t>(port);
}

std::string textField(const json& t, const char* name) {
  return t.contains(name) ? t.at(name).get<std::string>() : std::string();
}

simTerminal parseTerminal(const json& t, const std::string& baseDir) {
  simTerminal s;
  // at() throws when "mac" or "address" is missing, so both are required; the other fields have
  // defaults.
  const auto mac = parseMac(t.at("mac").get<std::string>(), ':');
  if (!mac || !mac->isValid()) throw std::invalid_argument("bad mac");
  s.fields.mac = *mac;
  const auto address = parseAddress(t.at("address").get<std::string>());
  if (!address || *address == 0) throw std::invalid_argument("bad address");
  s.fields.address = *address;
  s.fields.version = textField(t, "version");
  s.fields.host = textField(t, "host");
  // Defaults to 0, and only values from 0 to 255 are accepted before being widened to uint32_t.
  const int platform = t.value("platform", 0);
  if (platform < 0 || platform > 255) throw std::invalid_argument("bad platform");
  s.fields.platform = static_cast<uint32_t>(platform);
  if (t.contains("dhcpServer")) {
    const auto server = parseAddress(t.at("dhcpServer").get<std::string>());
    if (!server) throw std::invalid_argument("bad dhcpServer");
    s.fields.dhcpServer = *server;
  }
  s.fields.lastLogin = fromUtf8(textField(t, "lastLogin"));
  // The default is "signed", which bind() only accepts when a key was given.
  const std::string mode = t.value("hello", std::string("signed"));
  static const std::map<std::string, helloMode, std::less<>> modes{
      {"signed", helloMode::signedHello},
      {"unsigned", helloMode::unsignedHello},
      {"malformed", helloMode::malformed},
      {"silent", helloMode::silent}};
  const auto found = modes.find(mode);
  if (found == modes.end()) throw std::invalid_argument("bad hello mode \"" + mode + "\"");
  s.hello = found->second;
  if (t.contains("replies")) {
    for (const auto& [command, reply] : t.at("replies").items()) {
      // A JSON null stores an empty optional; commandReplyFor then returns nullopt and the command
      // connection closes without any reply bytes.
      if (reply.is_null())
        s.replies[command] = std::nullopt;
      else
        s.replies[command] = reply.get<std::string>();
    }
  }
  s.videomodes = builtInVideomodes;
  if (t.contains("videomodes")) {
    const std::string path = resolve(baseDir, t.at("videomodes").get<std::string>());
    // One byte less than maxCommandReply, leaving room for the status byte that commandReplyFor
    // puts in front of the text.
    auto text = readBounded(path, maxCommandReply - 1);
    if (!text) throw std::invalid_argument("cannot read " + path + " (at most 1023 bytes)");
    s.videomodes = *text;
  }
  if (t.contains("logScript")) {
    const std::string path = resolve(baseDir, t.at("logScript").get<std::string>());
    auto text = readBounded(path, maxScriptBytes);
    if (!text) throw std::invalid_argument("cannot read " + path + " (at most 256 KiB)");
    std::istringstream lines(*text);
    // Lines are split on '\n' with a trailing '\r' removed; logStreamFor adds the '\n' back to
    // each line when it sends it as a log message.
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      s.logLines.push_back(line);
    }
  }
  s.unsupportedMessage = t.value("unsupportedMessage", false);
  s.wizardSettings = textField(t, "wizardSettings");
  return s;
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  // Little-endian: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Frames a message as a type byte, a 4-byte little-endian length and the payload; "unsupported"
// with type 2 becomes 02 0B 00 00 00 followed by its 11 bytes.
void putMessage(std::vector<uint8_t>& out, uint8_t type, std::string_view payload) {
  out.push_back(type);
  putU32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

std::optional<simConfig> parseSimConfig(std::string_view text, const std::string& baseDir,
                                        std::string& error) {
  // Parsing without exceptions yields a discarded value for invalid JSON, so bad syntax and a
  // non-object top level get the same error.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "the configuration is not a JSON object";
    return std::nullopt;
  }
  simConfig config;
  // Prefixes every error; it is switched to "terminal N" while a terminal is read, so a bad entry
  // reports its 0-based index.
  std::string where = "configuration";
  try {
    if (doc.contains("wolPorts")) {
      // A present "wolPorts" replaces the default list entirely; duplicates are dropped while
      // order is kept, so [9, 9, 7] gives [9, 7].
      config.wolPorts.clear();
      for (const json& port : doc.at("wolPorts")) {
        const int p = port.get<int>();
        if (p < 1 || p > 65535) throw std::invalid_argument("wolPorts out of range");
        if (std::find(config.wolPorts.begin(), config.wolPorts.end(), p) == config.wolPorts.end())
          config.wolPorts.push_back(static_cast<uint16_t>(p));
      }
    }
    config.discoveryPort = portField(doc, "discoveryPort", config.discoveryPort);
    config.commandPort = portField(doc, "commandPort", config.commandPort);
    config.logPort = portField(doc, "logPort", config.logPort);
    std::unordered_map<uint32_t, std::size_t> addresses;
    // at() throws when "terminals" is missing, so the key is required and its absence is reported
    // under "configuration".
    for (const json& t : doc.at("terminals")) {
      where = "terminal " + std::to_string(config.terminals.size());
      config.terminals.push_back(parseTerminal(t, baseDir));
      const uint32_t address = config.terminals.back().fields.address;
      // Only the key matters here: a failed emplace means a second terminal has the same address,
      // and the whole configuration is refused.
      if (!addresses.emplace(address, config.terminals.size()).second)
        throw std::invalid_argument("address " + dotted(address) + " used twice");
    }
  } catch (const std::exception& e) {
    error = where + ": " + e.what();
    return std::nullopt;
  }
  return config;
}

std::optional<simConfig> loadSimConfig(const std::string& path, std::string& error) {
  auto text = readBounded(path, maxConfigBytes);
  if (!text) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const auto slash = path.rfind('/');
  // The base directory is that of the configuration file; "a.json" resolves relative to ".", while
  // "/a.json" gives an empty base, leaving relative names relative to the working directory.
  return parseSimConfig(*text, slash == std::string::npos ? "." : path.substr(0, slash), error);
}

// The reply begins with a status byte, 0 for success and 1 for an unknown command.
std::optional<std::string> commandReplyFor(const simTerminal& terminal, std::string_view command) {
  static const std::map<std::string, std::string, std::less<>> usual{
      {"restart", "OK. Going to reboot."},
      {"shutdown", "OK. Going to shutdown."},
      {"update", "OK. Going to reboot when possible."}};
  const std::string ok(1, '\0');
  // Per-terminal replies are looked up first, so they override ask_videomodes and the usual
  // commands too.
  if (auto replaced = terminal.replies.find(command); replaced != terminal.replies.end()) {
    if (!replaced->second) return std::nullopt;
    return ok + *replaced->second;
  }
  if (command == "ask_videomodes") return ok + terminal.videomodes;
  if (auto found = usual.find(command); found != usual.end()) return ok + found->second;
  return std::string("\x01Unknown command.");
}

// A request is four NUL-terminated fields, with the command in the last one; `fields` holds the
// positions of the first four zero bytes.
shellRequestStatus parseShellRequest(std::span<const uint8_t> received, std::string& command) {
  std::size_t fields[4] = {};
  int zeros = 0;
  for (std::size_t i = 0; i < received.size() && zeros < 4; ++i)
    if (received[i] == 0) fields[zeros++] = i;
  if (zeros < 4) {
    // Without four zeros, input of maxShellRequest bytes or more is refused; shorter input waits
    // for more bytes.
    return received.size() >= maxShellRequest ? shellRequestStatus::refused
                                              : shellRequestStatus::incomplete;
  }
  if (fields[3] >= maxShellRequest) return shellRequestStatus::refused;
  // The first field is the port of a separate error channel: only "0" (none) is served.
  const std::string_view text(reinterpret_cast<const char*>(received.data()), fields[3]);
  if (text.substr(0, fields[0]) != "0") return shellRequestStatus::refused;
  // For "0\0user\0user\0ls\0" the zeros sit at 1, 6, 11 and 14, so the text is 14 bytes long and
  // the command is text.substr(12), which is "ls".
  command = std::string(text.substr(fields[2] + 1));
  return shellRequestStatus::complete;
}

// Builds the bytes a terminal sends for a discovery query; an empty result means the terminal does
// not answer.
std::vector<uint8_t> announcementFor(const simTerminal& terminal, const signingKey* key) {
  switch (terminal.hello) {
    case helloMode::silent:
      return {};
    case helloMode::unsignedHello:
      return writeAnnouncement(terminal.fields, nullptr);
    case helloMode::malformed: {
      std::vector<uint8_t> bytes = writeAnnouncement(terminal.fields, key);
      if (!key) bytes.push_back(tagSignature);  // a tag 7 without its 64 bytes
      // With a key, the last byte of the signed announcement is removed, so its end is cut short.
      bytes.pop_back();
      return bytes;
    }
    case helloMode::signedHello:
      break;
  }
  return writeAnnouncement(terminal.fields, key);
}

// Builds everything a log connection sends at once: the hello frame first, then one text message
// per script line.
std::vector<uint8_t> logStreamFor(const simTerminal& terminal, const signingKey* key) {
  std::vector<uint8_t> out;
  switch (terminal.hello) {
    case helloMode::silent:
      return out;
    case helloMode::unsignedHello:
      out = writeHelloFrame(terminal.fields, nullptr);
      break;
    case helloMode::malformed:
      out = writeHelloFrame(terminal.fields, key);
      // Overwrites the first four bytes with maxHelloFrameLength + 1 followed by three zeros,
      // while the rest of the frame stays as written.
      out[0] = maxHelloFrameLength + 1;
      out[1] = out[2] = out[3] = 0;
      break;
    case helloMode::signedHello:
      out = writeHelloFrame(terminal.fields, key);
      break;
  }
  // The extra message follows the first log line, or stands alone when there are no lines; with
  // lines "a" and "b" the stream is "a\n", the type-2 message, then "b\n".
  bool unsupportedDue = terminal.unsupportedMessage;
  if (unsupportedDue && terminal.logLines.empty())
    putMessage(out, unsupportedMessageType, "unsupported");
  for (const std::string& line : terminal.logLines) {
    putMessage(out, logTextMessage, line + "\n");
    if (unsupportedDue) putMessage(out, unsupportedMessageType, "unsupported");
    unsupportedDue = false;
  }
  return out;
}

bool readMagicPacket(std::span<const uint8_t> datagram, macAddress& mac) {
  const std::size_t n = datagram.size();
  // Six 0xFF bytes and the MAC repeated sixteen times make 102 bytes; 106- and 108-byte datagrams
  // are also accepted, and their bytes after 102 are not checked.
  if (n != 102 && n != 106 && n != 108) return false;
  for (std::size_t i = 0; i < 6; ++i)
    if (datagram[i] != 0xFF) return false;
  std::copy_n(datagram.begin() + 6, 6, mac.bytes.begin());
  // The MAC is taken from bytes 6 to 11, and each later byte must match it cyclically, so byte 12
  // is compared with mac.bytes[0].
  for (std::size_t i = 6; i < 102; ++i)
    if (datagram[i] != mac.bytes[(i - 6) % 6]) return false;
  return true;
}

// ---- The simulator ----

namespace {

// Listener roles accept new connections; command and log are the accepted TCP connections.
enum class socketRole { discovery, wol, commandListener, logListener, command, log };

// One polled socket; for accepted connections, `terminal` indexes config.terminals and `deadline`
// is only acted on for the command role.
struct connection {
  int fd = -1;
  socketRole role = socketRole::command;
  std::size_t terminal = 0;
  steadyClock::time_point deadline;
  // `in` gathers request bytes until they parse; `out` holds unsent bytes, of which `sent` are
  // already gone.
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  std::size_t sent = 0;
  // Set once a command request is finished, so that the connection closes as soon as `out` is
  // drained.
  bool closeWhenSent = false;
  std::string peer;
};

int udpSocket(uint16_t port, std::string& error) {
  // Binds to every local address on the port; IP_PKTINFO makes recvmsg report each datagram's
  // destination address and interface, which answerQuery relies on.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (fd < 0 || ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // On any failure the error names the port and errno, the socket is closed, and -1 is returned.
    error = "UDP port " + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int tcpListener(uint16_t port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
  // TIME_WAIT.
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(fd, 128) != 0) {
    error = "TCP port " + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// All simulator data; interfaceOf and hellos are filled by bind() in terminal order, so their
// indexes match config.terminals.
struct terminalSimulator::state {
  simConfig config;
  std::optional<signingKey> key;
  std::string eventsPath;
  int eventsFd = -1;
  std::unordered_map<uint32_t, std::size_t> byAddress;
  std::unordered_map<macAddress, std::size_t> byMac;
  std::vector<unsigned> interfaceOf;         // per terminal: the index of its interface
  std::vector<connection> sockets;           // listeners first, then connections
  std::vector<std::vector<uint8_t>> hellos;  // announcements, made once

  const signingKey* signer() const { return key ? &*key : nullptr; }

  void event(json line) const {
    if (eventsFd < 0) return;
    // One JSON object per line, appended; invalid UTF-8 is replaced rather than thrown, and
    // nothing is written when no events file is open.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    (void)!::write(eventsFd, text.data(), text.size());
  }

  void answerQuery(int fd, const sockaddr_in& from, const in_pktinfo& arrival);
  void receiveDatagram(connection& c);
  void accept(int listener, socketRole listenerRole);
  void serveCommand(connection& c);
  bool flush(connection& c);
};

terminalSimulator::terminalSimulator(simConfig config, std::optional<signingKey> key,
                                     std::string eventsPath)
    : state_(std::make_unique<state>()) {
  state_->config = std::move(config);
  state_->key = std::move(key);
  state_->eventsPath = std::move(eventsPath);
}

terminalSimulator::~terminalSimulator() {
  // Closes listeners and open connections alike, since all of them live in `sockets`.
  for (const connection& c : state_->sockets) ::close(c.fd);
  if (state_->eventsFd >= 0) ::close(state_->eventsFd);
}

// Must succeed before run(); it fails on the first problem with `error` set.
bool terminalSimulator::bind(std::string& error) {
  state& s = *state_;
  // Every terminal's address must be one of ours, so that answers can come from it.
  std::unordered_map<uint32_t, unsigned> local;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    error = std::string("cannot list the interfaces: ") + std::strerror(errno);
    return false;
  }
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // Maps each local IPv4 address to its interface index; when an address appears more than once,
    // the first interface is kept.
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
      local.emplace(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr,
                    ::if_nametoindex(i->ifa_name));
  }
  ::freeifaddrs(list);
  for (std::size_t i = 0; i < s.config.terminals.size(); ++i) {
    const simTerminal& t = s.config.terminals[i];
    const auto found = local.find(t.fields.address);
    if (found == local.end()) {
      error = "the address " + dotted(t.fields.address) + " of " + t.fields.mac.logText() +
              " is not a local address";
      return false;
    }
    // Every mode other than unsigned and silent writes a signature, so those modes need a key.
    if (t.hello != helloMode::unsignedHello && t.hello != helloMode::silent && !s.key) {
      error = "the hello of " + t.fields.mac.logText() + " is signed, and no key was given";
      return false;
    }
    s.interfaceOf.push_back(found->second);
    s.byAddress.emplace(t.fields.address, i);
    s.byMac.emplace(t.fields.mac, i);
    // Announcements are built once here and reused for every query.
    s.hellos.push_back(announcementFor(t, s.signer()));
  }
  if (!s.eventsPath.empty()) {
    s.eventsFd = ::open(s.eventsPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (s.eventsFd < 0) {
      error = "cannot open " + s.eventsPath + ": " + std::strerror(errno);
      return false;
    }
  }
  auto add = [&](int fd, socketRole role) {
    // Treats -1 from udpSocket or tcpListener as failure, keeping the error those helpers set.
    if (fd < 0) return false;
    connection c;
    c.fd = fd;
    c.role = role;
    s.sockets.push_back(std::move(c));
    return true;
  };
  // Listeners are added in this order, before any connection, so they sit at the front of
  // `sockets`.
  if (!add(udpSocket(s.config.discoveryPort, error), socketRole::discovery)) return false;
  // Thousands of answers go out at once: room for them in the send buffer.
  const int room = 4 << 20;
  ::setsockopt(s.sockets.back().fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (uint16_t port : s.config.wolPorts) {
    // Each WOL port is checked before its socket is opened, so the clash gets its own message.
    if (port == s.config.discoveryPort) {
      error = "the WOL port " + std::to_string(port) + " is the discovery port";
      return false;
    }
    if (!add(udpSocket(port, error), socketRole::wol)) return false;
  }
  if (!add(tcpListener(s.config.commandPort, error), socketRole::commandListener)) return false;
  if (s.config.logPort == s.config.commandPort) {
    error = "the log port and the command port are the same";
    return false;
  }
  if (!add(tcpListener(s.config.logPort, error), socketRole::logListener)) return false;
  return true;
}

// One announcement for each terminal of the interface the query came in on (only the
// terminal itself when the query was sent to its address), each from that terminal's
// address, to the querier.
void terminalSimulator::state::answerQuery(int fd, const sockaddr_in& from,
                                           const in_pktinfo& arrival) {
  sockaddr_in to = from;
  // The reply goes to the querier's address, but to the discovery port rather than the port it was
  // sent from.
  to.sin_port = htons(config.discoveryPort);
  auto send = [&](std::size_t i) {
    const std::vector<uint8_t>& hello = hellos[i];
    if (hello.empty()) return;
    iovec part{const_cast<uint8_t*>(hello.data()), hello.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo source{};
    // ipi_spec_dst sets the datagram's source address, so each announcement comes from its own
    // terminal's address.
    source.ipi_spec_dst.s_addr = config.terminals[i].fields.address;
    std::memcpy(CMSG_DATA(header), &source, sizeof source);
    // The socket does not block the receiver: when its buffer is full, wait for room.
    while (::sendmsg(fd, &message, MSG_NOSIGNAL) < 0) {
      // Other errors drop this one announcement; on a full buffer it waits up to one second for
      // room, then gives up on it.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS && errno != EINTR) return;
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, 1000) <= 0) return;
    }
  };
  // ipi_addr is the destination in the query's header; a query sent to a broadcast address matches
  // no terminal and falls through to the interface loop.
  if (auto own = byAddress.find(arrival.ipi_addr.s_addr); own != byAddress.end()) {
    send(own->second);
    return;
  }
  for (std::size_t i = 0; i < hellos.size(); ++i)
    if (interfaceOf[i] == static_cast<unsigned>(arrival.ipi_ifindex)) send(i);
}

void terminalSimulator::state::receiveDatagram(connection& c) {
  // Several datagrams per wake-up, but never more than a bounded number, so the other
  // sockets are served too.
  for (int round = 0; round < 64; ++round) {
    uint8_t buffer[2048];
    iovec part{buffer, sizeof buffer};
    sockaddr_in from{};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC with flags marks datagrams longer than the 2048-byte buffer, which are skipped; a
    // negative result, such as no more data, ends the round.
    const ssize_t n = ::recvmsg(c.fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) return;
    if (message.msg_flags & MSG_TRUNC || from.sin_family != AF_INET) continue;
    in_pktinfo arrival{};
    bool known = false;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level == IPPROTO_IP && h->cmsg_type == IP_PKTINFO) {
        std::memcpy(&arrival, CMSG_DATA(h), sizeof arrival);
        known = true;
      }
    }
    const std::span<const uint8_t> datagram(buffer, static_cast<std::size_t>(n));
    if (c.role == socketRole::discovery) {
      // Only a single discoveryQueryByte counts as a query, and only with the pktinfo that
      // answerQuery needs to pick terminals.
      if (!known || n != 1 || buffer[0] != discoveryQueryByte) continue;
      event(json::object({{"event", "query"}, {"from", dotted(from.sin_addr.s_addr)}}));
      answerQuery(c.fd, from, arrival);
      continue;
    }
    macAddress mac;
    // Magic packets for MACs not in the configuration are ignored; known ones are recorded with
    // the local port they arrived on.
    if (!readMagicPacket(datagram, mac) || !byMac.contains(mac)) continue;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(c.fd, reinterpret_cast<sockaddr*>(&local), &size);
    event(
        json::object({{"event", "wol"}, {"mac", mac.logText()}, {"port", ntohs(local.sin_port)}}));
  }
}

// Takes the listener by value: accepting adds to `sockets`, which moves its entries.
void terminalSimulator::state::accept(int listener, socketRole listenerRole) {
  // Which terminal a connection belongs to depends on the local address the peer connected to.
  const socketRole role =
      listenerRole == socketRole::logListener ? socketRole::log : socketRole::command;
  for (int round = 0; round < 64; ++round) {
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Recounted for each accepted connection, since earlier rounds may have added log connections.
    const auto logs = std::count_if(sockets.begin(), sockets.end(),
                                    [](const connection& c) { return c.role == socketRole::log; });
    const bool room = sockets.size() < maxConnections &&
                      (role != socketRole::log || std::size_t(logs) < maxLogConnections);
    const auto terminal = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0
                              ? byAddress.find(local.sin_addr.s_addr)
                              : byAddress.end();
    // Connections beyond the limits, or to an address of no terminal, are accepted and closed at
    // once.
    if (!room || terminal == byAddress.end()) {
      ::close(fd);
      continue;
    }
    connection c;
    c.fd = fd;
    c.role = role;
    c.terminal = terminal->second;
    c.peer = dotted(peer.sin_addr.s_addr);
    c.deadline = steadyClock::now() + requestTimeLimit;
    if (role == socketRole::log) {
      const simTerminal& t = config.terminals[c.terminal];
      event(json::object({{"event", "logstream"}, {"mac", t.fields.mac.logText()}}));
      // The whole log stream is queued at accept; the flush below sends what the socket takes, and
      // POLLOUT sends the rest later.
      c.out = logStreamFor(t, signer());
    }
    sockets.push_back(std::move(c));
    // closeWhenSent is still false here, so only a send error makes flush fail and removes the
    // entry.
    if (!flush(sockets.back())) {
      ::close(sockets.back().fd);
      sockets.pop_back();
    }
  }
}

// Sends what is pending; false when the connection is done with.
bool terminalSimulator::state::flush(connection& c) {
  while (c.sent < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    // Would-block and interruption keep the rest of `out` for a later POLLOUT; any other error
    // ends the connection.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.sent += static_cast<std::size_t>(n);
  }
  c.out.clear();
  c.sent = 0;
  // A command connection ends once its reply is out, while a log connection stays open after its
  // stream.
  return !c.closeWhenSent;
}

void terminalSimulator::state::serveCommand(connection& c) {
  std::string command;
  const auto status = parseShellRequest(c.in, command);
  // Any finished request closes the connection after sending: a refused request sends nothing, and
  // a known one gets its reply.
  if (status == shellRequestStatus::incomplete) return;
  c.closeWhenSent = true;
  c.in.clear();
  if (status == shellRequestStatus::refused) return;
  const simTerminal& t = config.terminals[c.terminal];
  event(json::object({{"event", "command"},
                      {"mac", t.fields.mac.logText()},
                      {"command", command},
                      {"from", c.peer}}));
  // A nullopt reply leaves `out` empty, so the connection closes with nothing sent.
  if (auto reply = commandReplyFor(t, command)) c.out.assign(reply->begin(), reply->end());
}

// Loops until `stopFd` becomes readable or poll fails with anything but EINTR.
void terminalSimulator::run(int stopFd) {
  state& s = *state_;
  std::vector<pollfd> entries;
  for (;;) {
    entries.clear();
    entries.push_back({stopFd, POLLIN, 0});
    const auto now = steadyClock::now();
    // Wakes at least once a second, and sooner for the earliest command deadline.
    auto wake = now + std::chrono::seconds(1);
    for (const connection& c : s.sockets) {
      short events = POLLIN;
      if (c.sent < c.out.size()) events |= POLLOUT;
      // A finished command connection is only polled for writing, so input that arrives after its
      // request is not read.
      if (c.closeWhenSent) events = POLLOUT;
      entries.push_back({c.fd, events, 0});
      if (c.role == socketRole::command) wake = std::min(wake, c.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    // One millisecond is added because duration_cast rounds down; a deadline 2.7 ms away gives a 3
    // ms wait, not a wake-up just before it.
    if (::poll(entries.data(), entries.size(), static_cast<int>(std::max<long>(wait, 0) + 1)) < 0 &&
        errno != EINTR)
      return;
    if (entries[0].revents) return;
    // Connections may be added while serving: only those polled are looked at.
    const std::size_t polled = entries.size() - 1;
    std::vector<bool> done(polled, false);
    for (std::size_t i = 0; i < polled; ++i) {
      const short revents = entries[i + 1].revents;
      // entries[i + 1] matches sockets[i] because new connections are only appended after the
      // polled ones and removals wait until the loop ends.
      connection& c = s.sockets[i];
      // Checked before revents, so a command connection past its deadline is closed even if data
      // is pending.
      if (c.role == socketRole::command && steadyClock::now() >= c.deadline) {
        done[i] = true;
        continue;
      }
      if (!revents) continue;
      switch (c.role) {
        case socketRole::discovery:
        case socketRole::wol:
          s.receiveDatagram(c);
          break;
        case socketRole::commandListener:
        case socketRole::logListener:
          s.accept(c.fd, c.role);
          break;
        case socketRole::command:
        case socketRole::log: {
          // Errors and hang-ups also try a flush, which fails on a dead socket and marks the entry
          // done.
          if (revents & (POLLOUT | POLLERR | POLLHUP) && !s.flush(c)) {
            done[i] = true;
            break;
          }
          if (!(revents & (POLLIN | POLLHUP | POLLERR)) || c.closeWhenSent) break;
          uint8_t buffer[512];
          const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
          // Zero bytes means the peer closed; other errors besides EAGAIN and EINTR end the
          // connection too.
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            done[i] = true;
            break;
          }
          if (n < 0 || c.role == socketRole::log) break;  // the log stream ignores input
          c.in.insert(c.in.end(), buffer, buffer + n);
          s.serveCommand(c);
          // Sends the reply at once; once it is out, flush returns false because closeWhenSent is
          // set, and the connection is closed.
          if (!s.flush(c)) done[i] = true;
          break;
        }
      }
    }
    // Erasing from the back keeps the lower indexes valid; listeners are never marked done, so
    // they stay at the front.
    for (std::size_t i = polled; i-- > 0;) {
      if (!done[i]) continue;
      ::close(s.sockets[i].fd);
      s.sockets.erase(s.sockets.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace zv
