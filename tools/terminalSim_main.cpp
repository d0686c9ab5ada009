// zvtermsim: simulated terminals for the console to find, command and watch.
//
//   zvtermsim --config FILE [--key FILE] [--events FILE]
//
// FILE of --config describes the terminals (format in tools/terminalSim.h); --key is
// the signing key file that signs their hellos (a private file, as tools/helloWriter
// writes it); --events appends one JSON line for each query, command, wake-on-LAN
// packet and log stream seen. Prints "ready" once every socket is bound and serves
// until SIGTERM or SIGINT. Runs where the terminals' addresses are local: usually in a
// network namespace of its own, on the far side of a veth pair.
#include "tools/terminalSim.h"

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
  std::fprintf(stderr, "usage: zvtermsim --config FILE [--key FILE] [--events FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, keyPath, eventsPath;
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
