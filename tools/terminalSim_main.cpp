// zvtermsim: simulated terminals for the console to find, command and watch.
//
//   zvtermsim --config FILE [--key FILE] [--events FILE]
//   zvtermsim --config FILE [--key FILE] --vchannel ADDRESS
//
// FILE of --config describes the terminals (format in tools/terminalSim.h); --key is
// the signing key file that signs their hellos (a private file, as tools/helloWriter
// writes it); --events appends one JSON line for each query, command, wake-on-LAN
// packet and log stream seen. Prints "ready" once every socket is bound and serves
// until SIGTERM or SIGINT. Runs where the terminals' addresses are local: usually in a
// network namespace of its own, on the far side of a veth pair.
//
// With --vchannel the first terminal of the configuration answers on the remote-desktop
// virtual channel instead, serving the socket ADDRESS (a path, or '@' and an abstract
// name; the console finds it through ZELVAR_VCHANNEL): its identity, its
// "wizardSettings" and its log script behind its hello. No network socket is opened.
#include "tools/terminalSim.h"
#include "tools/vchannelPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace zv;

namespace {

int stopPipe[2] = {-1, -1};

void onStop(int) {
  const char byte = 1;
  (void)!::write(stopPipe[1], &byte, 1);
}

int usage() {
  std::fprintf(
      stderr, "usage: zvtermsim --config FILE [--key FILE] [--events FILE | --vchannel ADDRESS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, keyPath, eventsPath, channelAddress;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (option == "--config")
      configPath = value;
    else if (option == "--key")
      keyPath = value;
    else if (option == "--events")
      eventsPath = value;
    else if (option == "--vchannel")
      channelAddress = value;
    else
      return usage();
  }
  if (configPath.empty()) return usage();

  std::string error;
  std::optional<simConfig> config = loadSimConfig(configPath, error);
  if (!config) {
    std::fprintf(stderr, "zvtermsim: %s\n", error.c_str());
    return 1;
  }
  std::optional<signingKey> key;
  if (!keyPath.empty()) {
    key = signingKey::load(keyPath, error);
    if (!key) {
      std::fprintf(stderr, "zvtermsim: %s\n", error.c_str());
      return 1;
    }
  }

  // Many peers may hold connections at once: as many descriptors as allowed.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("zvtermsim: pipe");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onStop;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (!channelAddress.empty()) {
    if (config->terminals.empty()) {
      std::fprintf(stderr, "zvtermsim: no terminal to answer on the channel\n");
      return 1;
    }
    const simTerminal& first = config->terminals.front();
    std::vector<std::string> settings;
    if (!first.wizardSettings.empty()) settings.push_back(first.wizardSettings);
    vchannelPeer peer(channelAddress, terminalScript(first.fields, key ? &*key : nullptr,
                                                     std::move(settings), first.logLines));
    if (!peer.listening()) {
      std::fprintf(stderr, "zvtermsim: %s\n", peer.error().c_str());
      return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    peer.run(stopPipe[0]);
    return 0;
  }
  const std::size_t count = config->terminals.size();
  terminalSimulator simulator(std::move(*config), std::move(key), eventsPath);
  if (!simulator.bind(error)) {
    std::fprintf(stderr, "zvtermsim: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "zvtermsim: %zu terminals\n", count);
  std::printf("ready\n");
  std::fflush(stdout);
  simulator.run(stopPipe[0]);
  return 0;
}
