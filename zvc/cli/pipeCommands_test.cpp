/*
 * Drives zvctl's pipe send end to end against a real log listener. Accepted sends must arrive with
 * the right source code and text, and refused ones must arrive as nothing. The listener hooks
 * collect arrivals into a shared vector under a mutex. Each case clears that vector and waits on
 * the condition variable for its expected lines.
 */
#include "zvc/cli/zvctl.h"

#include "platform/mailslot.h"
#include "testsupport/testSupport.h"
#include "zvc/logs/logListener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zv {
namespace {

using namespace std::chrono_literals;

// `pipe send` writes one record as a boot service would; what would break the pipe's
// rules is refused before it is sent, and without a console there is nobody to tell.
TEST(ZvctlPipe, SendsOneRecordWithinTheLimits) {
  // A per-process namespace keeps parallel test runs from reaching each other's console; it is set
  // back to empty at the end.
  setMailslotNamespace("zelvar-zvctlpipe-" + std::to_string(::getpid()) + "/");
  test::logCapture log;
  auto run = [](std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = runZvctl(args, out, err);
    // Parsing without exceptions: output that does not parse becomes null json instead of ending
    // the test.
    nlohmann::json reply = nlohmann::json::parse(out.str(), nullptr, false);
    return std::pair(code, reply.is_discarded() ? nlohmann::json() : reply);
  };
  EXPECT_EQ(run({"pipe", "send", "dhcp", "early"}).first, 1);  // no console yet

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> lines;
  auto note = [&](std::string line) {
    std::lock_guard hold(lock);
    lines.push_back(std::move(line));
    arrived.notify_all();
  };
  logListenerHooks hooks;
  hooks.post = [&](logRecord record) {
    std::optional<logRecordView> view = readLogRecord(record.bytes);
    if (view) note(std::to_string(view->source) + " " + std::string(view->text));
  };
  hooks.terminalChanged = [&](const macAddress& mac) { note("changed " + mac.logText()); };
  logListenerConfig config;
  config.announce = false;
  auto listener = logListener::start(hooks, config);
  // Waits at most 200 × 10 ms, that is 2 s, for the listener to start serving.
  for (int i = 0; i < 200 && !listener->serving(); ++i) std::this_thread::sleep_for(10ms);

  // By these cases a 1998-byte text passes and a 1999-byte one is refused, and the 1-byte "x" is
  // refused while the 2-byte "ok" passes. A terminal change is followed by no goodbye line.
  struct sendCase {
    std::string source, text;
    int code;
    std::vector<std::string> lines;  // what the console receives (with the goodbye)
  } cases[] = {
      {"dhcp",
       "[00:11:22:33:44:55] reread",
       0,
       {"3 [00:11:22:33:44:55] reread", "3 Connection closed."}},
      {"2", "ok", 0, {"2 ok", "2 Connection closed."}},
      {"https", std::string(1998, 'h'), 0, {"5 " + std::string(1998, 'h'), "5 Connection closed."}},
      {"https", std::string(1999, 'h'), 1, {}},
      {"tftp", "x", 1, {}},
      {"changed", "00:11:22:33:44:55", 0, {"changed 00:11:22:33:44:55"}},
      {"changed", "00:11:22", 1, {}},
      {"syslog", "text", 1, {}},
      {"terminal",
       "| Zelvar supervisor. 4.1",
       0,
       {"1 | Zelvar supervisor. 4.1", "1 Connection closed."}},
  };
  for (const sendCase& c : cases) {
    SCOPED_TRACE(c.source + " " + c.text.substr(0, 20));
    {
      std::lock_guard hold(lock);
      lines.clear();
    }
    auto [code, reply] = run({"pipe", "send", c.source, c.text});
    EXPECT_EQ(code, c.code);
    // Failures must also print a document whose ok is false, or this comparison fails.
    EXPECT_EQ(reply["ok"], c.code == 0);
    std::unique_lock hold(lock);
    // A case that expects nothing still waits 100 ms, so a message that slipped through would show
    // up in lines.
    arrived.wait_for(hold, c.lines.empty() ? 100ms : 2s,
                     [&] { return lines.size() >= c.lines.size(); });
    EXPECT_EQ(lines, c.lines);
  }
  std::ostringstream out, err;
  // A missing TEXT is a usage error, code 2, not a send failure.
  EXPECT_EQ(runZvctl({"pipe", "send", "dhcp"}, out, err), 2);
  listener.reset();
  setMailslotNamespace("");
}

}  // namespace
}  // namespace zv
