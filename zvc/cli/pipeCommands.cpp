/*
 * Turns a source word and a text into one log-pipe message and writes it to the running console's
 * pipe, as a boot service would. sourceNamed maps the word to a logSource. pipeSendCommand then
 * builds the message: a MAC-only terminal-change message for "changed", and a text message for
 * every other source. It connects, refuses a console that serves another user, sends, and prints a
 * JSON summary. Wrong input is refused through fail before any connection is tried.
 */
#include "zvc/cli/pipeCommands.h"

#include "common/pipeMessage.h"
#include "platform/logPipe.h"
#include "platform/process.h"
#include "zvc/cli/output.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace zv::cli {
namespace {

std::optional<logSource> sourceNamed(const std::string& word) {
  // Names are tried before codes: first a boot service's name, then the two console-only sources
  // by word or code, and last the decimal code of any boot service. So "2" matches the service
  // whose source has the value 2.
  if (const bootService* service = bootServiceNamed(word)) return service->source;
  if (word == "terminal" || word == "1") return logSource::terminal;
  if (word == "changed" || word == "50") return logSource::terminalChanged;
  for (const bootService& service : bootServices)
    if (word == std::to_string(unsigned(service.source))) return service.source;
  return std::nullopt;
}

}  // namespace

int pipeSendCommand(const std::string& source, const std::string& text, std::ostream& out) {
  std::optional<logSource> code = sourceNamed(source);
  if (!code)
    return fail(out, "Unknown source " + source + " (terminal, tftp, dhcp, http, https, changed).");
  std::vector<uint8_t> message;
  if (*code == logSource::terminalChanged) {
    // Only a colon-separated MAC is parsed here, so a partial one such as "00:11:22" is refused.
    std::optional<macAddress> mac = parseMac(text, ':');
    if (!mac) return fail(out, "A terminal change needs a MAC such as 00:11:22:33:44:55.");
    message = makeTerminalChangedMessage(*mac);
  } else {
    std::optional<std::vector<uint8_t>> built = makePipeMessage(uint16_t(*code), text);
    if (!built)
      return fail(out, "The text must be " + std::to_string(pipeMessageMin - 2) + " to " +
                           std::to_string(pipeMessageMax - 2) + " bytes.");
    message = std::move(*built);
  }
  int error = 0;
  std::unique_ptr<pipeClient> client = pipeClient::connect(consolePipeName, error);
  if (!client)
    return fail(out, "The console is not running (" + std::string(std::strerror(error)) + ").");
  // The console closes other users at once; say so instead of writing into the void.
  const long server = client->serverUid();
  // Root is never refused here. Neither is a console whose owner could not be read, which shows as
  // a negative uid.
  if (effectiveUserId() != 0 && server >= 0 && uid_t(server) != effectiveUserId())
    return fail(out,
                "The console serves another user (run zvctl as root or as the console's user).");
  if (!client->send(message, error))
    return fail(out, "The console closed the pipe (" + std::string(std::strerror(error)) + ").");
  json reply;
  reply["ok"] = true;
  reply["source"] = unsigned(*code);
  // This is the length of the whole encoded message, not the length of the text.
  reply["bytes"] = message.size();
  print(out, reply);
  return 0;
}

}  // namespace zv::cli
