/*
 * Builds a throwaway installation in a temp directory through the registry store, then checks
 * zvctl's terminal commands. It covers an unknown verb, a terminal with no recorded address, and
 * two commands answered by a local commandPeer on 127.0.0.12. The command lambda primes the peer's
 * reply, runs the command on the peer's port, then collects the request.
 */
#include "zvc/cli/terminalControlCommands.h"

#include "common/installPaths.h"
#include "platform/diagnostics.h"
#include "platform/registry.h"
#include "testsupport/commandPeer.h"
#include "testsupport/testSupport.h"
#include "zvc/cli/zvctl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace zv::cli {
namespace {

// The command line names a registered terminal with an address, and the failures are
// the console's texts; an expected reply prints the line written into the terminal's
// log (the diagnostic log without a log view), the video modes print the reply.
TEST(ZvctlTerminalCommands, ChecksAndReplies) {
  test::tempDir dir;
  test::logCapture log;
  // Cached installation paths are dropped here and at the end, so this registry file is the one
  // read and no later test sees it.
  resetInstallationPaths();
  registryStore::localMachine().setPath(dir / "hklm.conf");
  registryStore::localMachine().set("Software\\Zelvar", "Programs", regValue::string(dir / "prog"));
  registryStore::localMachine().set("Software\\Zelvar", "Data", regValue::string(dir / "data"));
  // Terminal 02 has a configuration but no ip file. Terminal 03 has only an ip file, and that file
  // gives the address the commands are sent to.
  test::writeFile(dir / "data/Terminals/00.1A.2B.3C.4D.02/config.zvc", "ok=1\r\n");
  test::writeFile(dir / "data/Terminals/00.1A.2B.3C.4D.03/ip", "127.0.0.12");
  auto run = [](std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = runZvctl(args, out, err);
    return std::pair(code, out.str().empty() ? nlohmann::json() : nlohmann::json::parse(out.str()));
  };
  // "restart" is not a command word (the word is "reboot"), so this is a usage error, code 2.
  EXPECT_EQ(run({"terminal", "restart", "00:1A:2B:3C:4D:02"}).first, 2);
  auto [code, noAddress] = run({"terminal", "shutdown", "00:1A:2B:3C:4D:02"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(noAddress["error"],
            "IP терминала не определен. Скорее всего, терминал не работает в сети.");

  test::commandPeer peer("127.0.0.12");
  ASSERT_TRUE(peer.bound());
  auto command = [&](terminalCommand kind, std::string reply) {
    peer.answer(std::move(reply));
    std::ostringstream out;
    int status = terminalControlCommand(kind, "00:1A:2B:3C:4D:03", out, peer.port());
    peer.request();
    return std::pair(status, nlohmann::json::parse(out.str()));
  };
  auto [shutdownCode, shutdown] =
      command(terminalCommand::shutdown, std::string("\0ok. going to shutdown.", 23));
  EXPECT_EQ(shutdownCode, 0) << shutdown;
  EXPECT_EQ(shutdown["address"], "127.0.0.12");
  EXPECT_EQ(shutdown["line"], "[zvc.exe] Терминал сейчас будет выключен.");
  EXPECT_NE(test::readFile(diagnosticLogPath())
                .find("Terminal 00:1A:2B:3C:4D:03: [zvc.exe] Терминал сейчас будет выключен."),
            std::string::npos);

  // The literal is split after "\0" so the following '1' does not join it into the octal escape
  // "\01". The NUL plus 16 characters give 17 bytes.
  auto [modesCode, modes] = command(terminalCommand::askVideomodes, std::string("\0"
                                                                                "1024x768 800x600",
                                                                                17));
  EXPECT_EQ(modesCode, 0) << modes;
  EXPECT_EQ(modes["reply"], "1024x768 800x600");
  // The video-mode reply writes no log line, so the document has no "line".
  EXPECT_FALSE(modes.contains("line"));
  resetInstallationPaths();
}

}  // namespace
}  // namespace zv::cli
