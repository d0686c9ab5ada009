#include "zvc/cli/consoleCommands.h"

#include "platform/controlSocket.h"
#include "zvc/cli/output.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zv::cli {
namespace {

// The console's answer, or nullopt (with the reason printed) when there is none.
std::optional<json> askConsole(const json& request, std::ostream& out) {
  std::optional<std::string> answer = controlRequest(consoleControlName, request.dump());
  json reply = answer ? json::parse(*answer, nullptr, false) : json();
  if (!reply.is_object() || !reply.contains("ok")) {
    fail(out,
         "The console is not running, or it serves another user (run zvctl as root or as the "
         "console's user).");
    return std::nullopt;
  }
  return reply;
}

}  // namespace

// Asked over the console's control socket, which serves root and the console's own
// user only.
int consoleUrlCommand(std::ostream& out) {
  std::optional<json> reply = askConsole({{"command", "url"}}, out);
  if (!reply) return 1;
  print(out, *reply);
  return (*reply)["ok"] == true ? 0 : 1;
}

int logSaveCommand(const std::string& log, const std::string& file, std::ostream& out) {
  if (file.empty()) return fail(out, "No file named.");
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(file, error);
  if (error) return fail(out, "The file name cannot be made absolute: " + error.message());
  std::optional<json> reply =
      askConsole({{"command", "logSave"}, {"log", log}, {"file", path.lexically_normal()}}, out);
  if (!reply) return 1;
  print(out, *reply);
  return (*reply)["ok"] == true ? 0 : 1;
}

}  // namespace zv::cli
