// The service log under load: a boot service writes 10,000 lines a second (unless
// given) into the console's log pipe for a few seconds, over the real socket, while the
// console's user-interface thread runs its event loop with the TFTP service page's log
// in view (the log window repaints on its timer and its document's changes are taken
// after each message, as the browser host does). Every 20 ms a "click" is posted to the
// loop as the browser host posts one; its delay is the time until the loop runs it.
//
// Reports the lines a second that reached the log, the lines lost (none may be), and
// the click delays (median, 99th percentile, worst) against the target of 100 ms, and
// the ratio of the rate to the offered rate.
//
//   logs_bench [LINES_PER_SECOND [SECONDS]]
#include "htmlview/eventRouter.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "testsupport/testSupport.h"
#include "zvc/logs/logPanel.h"
#include "zvc/register/terminals.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace zv;
using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Sends `rate` lines a second for `seconds`, in messages of up to ~1900 bytes as a
// service batches them; returns the lines sent.
std::size_t writeService(double rate, double seconds, std::atomic<bool>& failed) {
  int error = 0;
  std::unique_ptr<pipeClient> client;
  for (int i = 0; i < 200 && !client; ++i) {
    client = pipeClient::connect(consolePipeName, error);
    if (!client) std::this_thread::sleep_for(10ms);
  }
  if (!client) {
    failed = true;
    return 0;
  }
  const auto start = steady::now();
  const std::size_t total = std::size_t(rate * seconds);
  std::size_t sent = 0;
  std::string message;
  while (sent < total) {
    // Lines due by now go out together, as a busy service's lines do.
    double elapsed = std::chrono::duration<double>(steady::now() - start).count();
    std::size_t due = std::min(total, std::size_t(elapsed * rate) + 1);
    if (sent >= due) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    message.assign("\x02\x00", 2);
    while (sent < due) {
      std::string line = "[10.77.1." + std::to_string(sent % 50 + 1) +
                         "] RRQ /6.2.63/kernel block " + std::to_string(sent) + "\n";
      if (message.size() + line.size() > 1900) break;
      message += line;
      ++sent;
    }
    if (!client->send(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()),
                      error)) {
      failed = true;
      return sent;
    }
  }
  return sent;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const double rate = argc > 1 ? std::atof(argv[1]) : 10000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  setMailslotNamespace("zelvar-logs-bench-" + std::to_string(::getpid()) + "/");
  test::logCapture quiet;

  eventLoop loop;
  configLibraries libraries;
  terminalRegister terminals{libraries};
  logPanel panel{loop, terminals, logPanelHooks{}};
  document doc;
  eventRouter router{doc};
  doc.load("<html><body><div id=utility_fill>" + serviceLogHtml({}) + "</div></body></html>");
  router.settle();
  panel.showService(logSource::tftp);
  // A view of 40 rows, as a page on a desktop screen shows.
  uiEvent rows;
  rows.kind = eventKind::viewRows;
  rows.target = rows.source = doc.byId("service_log");
  rows.index = 40;
  router.dispatch(std::move(rows));
  std::size_t patches = 0;
  loop.setAfterEach([&] {
    if (doc.hasChanges()) patches += doc.takeBatch().size();
  });

  logListenerConfig config;
  config.announce = false;
  const windowId main = loop.createWindow([](message&) { return 0; });
  if (!panel.startListener(main, config)) {
    std::fprintf(stderr, "logs_bench: the listener did not start\n");
    return 1;
  }

  std::atomic<bool> failed{false};
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> writing{true};
  const auto start = steady::now();
  std::thread writer([&] {
    sent = writeService(rate, seconds, failed);
    writing = false;
  });
  // Clicks: posted from another thread every 20 ms, their delay measured when run.
  std::vector<double> delays;
  std::thread clicker([&] {
    while (writing) {
      const auto posted = steady::now();
      loop.postTask([&, posted] {
        delays.push_back(std::chrono::duration<double, std::milli>(steady::now() - posted).count());
      });
      std::this_thread::sleep_for(20ms);
    }
  });

  // The log's lines counted as they arrive: the store trims at 10,000, so the total is
  // kept from the change notifications.
  logviewControl* log = panel.logs().service(logSource::tftp);
  std::size_t received = 0;
  auto notify = log->changed;
  log->changed = [&](const logChange& c) {
    received += c.added;
    if (notify) notify(c);
  };
  steady::time_point lastLine = start;
  while (writing || received < sent) {
    std::size_t before = received;
    loop.pump();
    if (received != before) lastLine = steady::now();
    if (!writing && steady::now() - lastLine > 2s) break;
    std::this_thread::sleep_for(1ms);
  }
  writer.join();
  clicker.join();
  loop.pump();

  const double elapsed = std::chrono::duration<double>(lastLine - start).count();
  const double achieved = elapsed > 0 ? double(received) / elapsed : 0;
  std::printf("offered            %.0f lines/s for %.1f s (%zu lines)\n", rate, seconds,
              sent.load());
  std::printf("reached the log    %zu lines, %.0f lines/s (%.2f of the offered rate)\n", received,
              achieved, rate > 0 ? achieved / rate : 0);
  std::printf("lost               %zu\n", sent.load() - std::min(received, sent.load()));
  std::printf("click delay        median %.2f ms, p99 %.2f ms, worst %.2f ms (target < 100 ms)\n",
              percentile(delays, 0.5), percentile(delays, 0.99), percentile(delays, 1.0));
  std::printf("document changes   %zu for %zu lines (repaints follow the timer, not the lines)\n",
              patches, received);
  if (failed) std::printf("the writer failed\n");
  return failed ? 1 : 0;
}
