#include "zvc/cli/terminalControlCommands.h"

#include "common/installPaths.h"
#include "platform/diagnostics.h"
#include "platform/registry.h"
#include "testsupport/testSupport.h"
#include "zvc/cli/zvctl.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <thread>

namespace zv::cli {
namespace {

struct result {
  int code;
  nlohmann::json json;
};

result parsed(int code, const std::ostringstream& out) {
  return {code, out.str().empty() ? nlohmann::json() : nlohmann::json::parse(out.str())};
}

// An installation with a terminal without address (…:02) and one on 127.0.0.12 (…:03),
// and a peer there on an ephemeral port that answers each conversation once.
class ZvctlTerminalCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    resetInstallationPaths();
    registryStore::localMachine().setPath(dir / "hklm.conf");
    registryStore::localMachine().set("Software\\Zelvar", "Programs",
                                      regValue::string(dir / "prog"));
    registryStore::localMachine().set("Software\\Zelvar", "Data", regValue::string(dir / "data"));
    test::writeFile(dir / "data/Terminals/00.1A.2B.3C.4D.02/config.zvc", "ok=1\r\n");
    test::writeFile(dir / "data/Terminals/00.1A.2B.3C.4D.03/ip", "127.0.0.12");
    listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{AF_INET, 0, {htonl(0x7F00000C)}, {}};
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
  }
  void TearDown() override {
    if (listening >= 0) ::close(listening);
    resetInstallationPaths();
  }

  result run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = runZvctl(args, out, err);
    return parsed(code, out);
  }
  // One command to …:03 while the peer reads the request to its last zero byte and
  // answers `reply`.
  result command(terminalCommand kind, std::string reply) {
    std::thread peer([this, reply] {
      pollfd entry{listening, POLLIN, 0};
      if (::poll(&entry, 1, 5000) != 1) return;
      int conversation = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
      std::string got;
      char buffer[256];
      long n = 0;
      while (std::count(got.begin(), got.end(), '\0') < 4 &&
             (n = ::recv(conversation, buffer, sizeof buffer, 0)) > 0)
        got.append(buffer, std::size_t(n));
      (void)!::send(conversation, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(conversation);
    });
    std::ostringstream out;
    int code = terminalControlCommand(kind, "00:1A:2B:3C:4D:03", out, port);
    peer.join();
    return parsed(code, out);
  }

  test::tempDir dir;
  test::logCapture log;
  int listening = -1;
  uint16_t port = 0;
};

// The command line names a registered terminal that has an address; the failures are
// the console's own texts. Nothing is sent in these cases.
TEST_F(ZvctlTerminalCommands, Refusals) {
  EXPECT_EQ(run({"terminal", "reboot", "00-1A"}).json["error"], "Invalid MAC address: 00-1A");
  EXPECT_EQ(run({"terminal", "update", "00:1A:2B:3C:4D:09"}).json["error"],
            "Unknown terminal: 00:1A:2B:3C:4D:09");
  EXPECT_EQ(run({"terminal", "restart", "00:1A:2B:3C:4D:02"}).code, 2);
  result noAddress = run({"terminal", "shutdown", "00:1A:2B:3C:4D:02"});
  EXPECT_EQ(noAddress.code, 1);
  EXPECT_EQ(noAddress.json["error"],
            "IP терминала не определен. Скорее всего, терминал не работает в сети.");
}

// An expected reply prints the line written into the terminal's log, the video modes
// print the reply, any other reply is the wrong-reply error.
TEST_F(ZvctlTerminalCommands, Replies) {
  result shutdown = command(terminalCommand::shutdown, std::string("\0ok. going to shutdown.", 23));
  EXPECT_EQ(shutdown.code, 0) << shutdown.json;
  EXPECT_EQ(shutdown.json["command"], "shutdown");
  EXPECT_EQ(shutdown.json["address"], "127.0.0.12");
  EXPECT_EQ(shutdown.json["line"], "[zvc.exe] Терминал сейчас будет выключен.");
  // Without the log view the line reaches the diagnostic log (the installation's).
  EXPECT_NE(test::readFile(diagnosticLogPath())
                .find("Terminal 00:1A:2B:3C:4D:03: [zvc.exe] Терминал сейчас будет выключен."),
            std::string::npos);

  result modes = command(terminalCommand::askVideomodes, std::string("\0"
                                                                     "1024x768 800x600",
                                                                     17));
  EXPECT_EQ(modes.code, 0) << modes.json;
  EXPECT_EQ(modes.json["reply"], "1024x768 800x600");
  EXPECT_FALSE(modes.json.contains("line"));

  result wrong = command(terminalCommand::restart, std::string("\0Login incorrect", 16));
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.json["error"],
            "Терминал Zelvar не работает в сети. Получен неверный ответ от компьютера.");
}

}  // namespace
}  // namespace zv::cli
