#include "zvc/control/terminalCommands.h"

#include "common/terminalID.h"
#include "platform/diagnostics.h"
#include "platform/sockets.h"
#include "platform/textConv.h"
#include "zvc/ui/messageBox.h"
#include "zvc/ui/terminalLog.h"
#include "zvc/ui/waitCursor.h"

#include <array>
#include <span>

namespace zv {
namespace {

struct expectedReply {
  std::string_view phrase;
  std::string_view logLine;
};

// Compared in this order, each with the start of the reply. No phrase begins with
// another ("OK. Going to reboot." ends in a full stop where the third has a space), so
// every reply matches one row at most whatever the order.
constexpr std::array<expectedReply, 3> expectedReplies{{
    {"OK. Going to reboot.", "[zvc.exe] Терминал сейчас будет перегружен."},
    {"OK. Going to shutdown.", "[zvc.exe] Терминал сейчас будет выключен."},
    {"OK. Going to reboot when possible.",
     "[zvc.exe] Терминал будет перегружен при первой возможности."},
}};

struct outcomeText {
  commandOutcome outcome;
  std::string_view text;
};

constexpr std::array<outcomeText, 5> outcomeTexts{{
    {commandOutcome::noAddress,
     "IP терминала не определен. Скорее всего, терминал не работает в сети."},
    {commandOutcome::noConnection,
     "Невозможно подключиться к терминалу. Скорее всего, терминал не работает в сети."},
    {commandOutcome::sendFailed,
     "Не удалось послать команду терминалу. Возможно, произошел обрыв соединения. Проверьте, "
     "работает ли терминал в сети."},
    {commandOutcome::noReply,
     "Нет ответа от терминала. Возможно, произошел обрыв соединения. Проверьте, работает ли "
     "терминал в сети и запущена ли на нем Zelvar."},
    {commandOutcome::wrongReply,
     "Терминал Zelvar не работает в сети. Получен неверный ответ от компьютера."},
}};

// Connects to the recorded address, else to the one the ARP table gives for the MAC
// when it is another; the address connected to, 0 when none answered.
uint32_t connectToTerminal(socketStream& stream, const terminalID& t, const arpSource& arp,
                           uint16_t port) {
  if (stream.tcpConnect(t.ip, port)) return t.ip;
  std::optional<uint32_t> found = findAddressByMac(t.mac, arp);
  if (!found || *found == t.ip || *found == 0) return 0;
  return stream.tcpConnect(*found, port) ? *found : 0;
}

}  // namespace

std::string_view commandOutcomeMessage(commandOutcome outcome) {
  for (const outcomeText& row : outcomeTexts)
    if (row.outcome == outcome) return row.text;
  return {};
}

std::optional<std::string_view> expectedReplyLine(std::string_view replyText) {
  for (const expectedReply& row : expectedReplies)
    if (startsWithNoCase(replyText, row.phrase)) return row.logLine;
  return std::nullopt;
}

commandResult runTerminalCommand(terminalCommand kind, const terminalID& t, bool keepReply,
                                 const arpSource& arp, uint16_t port) {
  commandResult result;
  if (terminalCommandText(kind).empty()) {
    ZV_REPORT("Unknown terminal command %d.", int(kind));
    return result;
  }
  result.outcome = commandOutcome::noAddress;
  if (t.ip == 0) return result;

  // The stream closes when it goes out of scope, whatever the outcome.
  socketStream stream;
  result.outcome = commandOutcome::noConnection;
  result.address = connectToTerminal(stream, t, arp, port);
  if (result.address == 0) return result;
  // A limit that cannot be set is an internal error already logged; the command still
  // goes out, the connect having bounded the worst case to the peer's own pace.
  stream.setReceiveTimeout();
  stream.setSendTimeout();

  result.outcome = commandOutcome::sendFailed;
  if (!stream.sendAll(buildCommandRequest(kind))) return result;

  std::array<uint8_t, socketStream::recvSomeLimit> buffer{};
  long received = stream.recvSome(buffer.data());
  result.outcome = commandOutcome::noReply;
  if (received <= 0) return result;
  std::optional<commandReply> reply =
      parseCommandReply(std::span<const uint8_t>(buffer.data(), std::size_t(received)));
  if (!reply) return result;
  result.reply = std::move(reply->text);

  if (keepReply) {
    result.outcome = commandOutcome::accepted;
    return result;
  }
  std::optional<std::string_view> line = expectedReplyLine(result.reply);
  result.outcome = line ? commandOutcome::accepted : commandOutcome::wrongReply;
  if (line) {
    result.logLine = *line;
    terminalLogLine(t.mac, *line);
  }
  return result;
}

bool sendTerminalCommand(terminalCommand kind, const terminalID& t, std::string* reply) {
  commandResult result;
  {
    waitCursor wait;
    result = runTerminalCommand(kind, t, reply != nullptr, systemArpSource());
  }
  if (result.outcome == commandOutcome::accepted) {
    if (reply) *reply = std::move(result.reply);
    return true;
  }
  // The cursor is back to normal before the box asks for the user's attention.
  if (std::string_view text = commandOutcomeMessage(result.outcome); !text.empty())
    messageBox(std::string(text), warningCaption, boxButtons::ok, boxIcon::warning);
  return false;
}

}  // namespace zv
