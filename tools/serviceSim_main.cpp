// zvservicesim: one boot service for the console to listen to.
//
//   zvservicesim tftp|dhcp|http|https [--script FILE] [--line ITEM]... [--address A]...
//                [--replay FILE [--rate N]] [--pipe NAME]
//
// Owns the service's mailslot and prints "ready" once it exists; "8" there makes it
// connect to the console's log pipe and send the script (the items of --script FILE,
// then those of --line, format in tools/serviceSim.h), then every line of the --replay
// file at N lines a second (as fast as possible without --rate). The DHCP service
// answers the address query with the --address addresses. ZELVAR_MAILSLOTS chooses the
// name space of the mailslots and the pipe, as it does for the console. Ends on SIGTERM
// or SIGINT.
#include "platform/ipv4.h"
#include "tools/serviceSim.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace zv;

namespace {

std::atomic<bool> stopRequested{false};

void onStop(int) {
  stopRequested = true;
}

int usage() {
  std::fprintf(stderr,
               "usage: zvservicesim tftp|dhcp|http|https [--script FILE] [--line ITEM]...\n"
               "                    [--address A]... [--replay FILE [--rate N]] [--pipe NAME]\n");
  return 2;
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int fail(const std::string& reason) {
  std::fprintf(stderr, "zvservicesim: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  serviceSimConfig config;
  config.service = bootServiceNamed(argv[1]);
  if (!config.service) return usage();
  std::string error;
  std::vector<std::string> lines;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (option == "--script") {
      std::optional<std::string> text = readText(value);
      if (!text) return fail("cannot read " + value);
      std::optional<std::vector<simItem>> items = parseSimScript(*config.service, *text, error);
      if (!items) return fail(value + ": " + error);
      config.script.insert(config.script.end(), items->begin(), items->end());
    } else if (option == "--line") {
      lines.push_back(value);
    } else if (option == "--address") {
      std::optional<uint32_t> address = parseIpv4Text(value);
      if (!address || *address == 0 || config.addresses.size() >= maxSimAddresses)
        return fail("bad address " + value);
      config.addresses.push_back(*address);
    } else if (option == "--replay") {
      std::ifstream in(value, std::ios::binary);
      if (!in) return fail("cannot read " + value);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        config.replay.push_back(std::move(line));
      }
    } else if (option == "--rate") {
      try {
        config.rate = std::stod(value);
      } catch (...) {
        return fail("bad rate " + value);
      }
      if (!(config.rate >= 0)) return fail("bad rate " + value);
    } else if (option == "--pipe") {
      config.pipeName = value;
    } else {
      return usage();
    }
  }
  for (const std::string& line : lines) {
    std::optional<simItem> item = parseSimLine(*config.service, line, error);
    if (!item) return fail("--line " + line + ": " + error);
    config.script.push_back(std::move(*item));
  }

  struct sigaction action {};
  action.sa_handler = onStop;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  serviceSimulator simulator(std::move(config));
  if (!simulator.open(error)) return fail(error);
  std::printf("ready\n");
  std::fflush(stdout);
  simulator.run(stopRequested);
  return 0;
}
