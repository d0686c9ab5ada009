/*
 * Reads and writes a terminal's DHCP settings in its terminal directory: the option list through
 * loadOptions and saveOptions, and the boot type in a "boot_type" file holding "TFTP" or "HTTP".
 * Both directions hand a non-automatic option 12 to the terminalID as its host name and store it.
 * readTerminalDhcp never creates the directory; writeTerminalDhcp creates it through
 * terminalDirectory.
 */
#include "common/terminalDHCP.h"

#include "common/fstream.h"
#include "common/installPaths.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/textConv.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace zv {
namespace {

constexpr const char* bootTypeFile = "boot_type";
constexpr std::size_t bootTypeReadLimit = 15;
constexpr int32_t hostNameCode = 12;

struct bootTypeEntry {
  uint32_t bootType;
  std::string_view word;
};
constexpr bootTypeEntry bootTypeTable[] = {
    {bootTypeTftp, "TFTP"},
    {bootTypeHttp, "HTTP"},
};

// The terminal's directory, not created; empty (and an internal error) when the record
// cannot have one.
std::string dhcpDirectory(const terminalID& identity) {
  if (identity.mac.isValid() && !paths().terminalsDir.empty())
    return existingTerminalDirectory(identity.mac);
  ZV_INTERNAL_ERROR(EINVAL);
  return {};
}

// Offers option 12 to the identity as its host name and stores the host.
void takeOverHostName(terminalID& identity, const dhcpOptionList& options) {
  const dhcpOption* host = findOption(options, hostNameCode);
  if (!host || host->isAuto) return;
  identity.setHostFromDhcp(host->bytes());
  identity.storeHost();
}

}  // namespace

// Unlike takeOverHostName, this only sets the record's host and writes no file.
void takeHostFromOptions(terminalID& identity, const dhcpOptionList& options) {
  const dhcpOption* host = findOption(options, hostNameCode);
  if (host && !host->isAuto) identity.setHostFromDhcp(host->bytes());
}

uint32_t parseBootType(std::string_view bytes) {
  bytes = bytes.substr(0, bootTypeReadLimit);
  // The view has length 4 so that NUL is among the stop characters; "http\r\n" cuts to "http" and
  // matches HTTP without case.
  bytes = bytes.substr(0, bytes.find_first_of(std::string_view("\r\n\a\0", 4)));
  for (const bootTypeEntry& entry : bootTypeTable)
    if (equalsNoCase(bytes, entry.word)) return entry.bootType;
  // Anything else, an empty file included, means no boot type.
  return bootTypeNone;
}

std::string_view bootTypeFileBytes(uint32_t bootType) {
  for (const bootTypeEntry& entry : bootTypeTable)
    if (entry.bootType == bootType) return entry.word;
  // An empty view means an unknown type, which writeTerminalDhcp reports as an internal error.
  return {};
}

uint32_t readBootType(const std::string& directory) {
  fileContents contents = readFileHeadIn(directory, bootTypeFile, bootTypeReadLimit);
  return contents.ok() ? parseBootType(contents.bytes) : bootTypeNone;
}

bool readTerminalDhcp(terminalID& identity, dhcpOptionList& options, uint32_t& bootType) {
  std::string directory = dhcpDirectory(identity);
  if (directory.empty()) return false;
  loadOptions(options, directory);
  takeOverHostName(identity, options);
  bootType = readBootType(directory);
  return true;
}

bool writeTerminalDhcp(terminalID& identity, dhcpOptionList& options, uint32_t bootType) {
  // Refuses an invalid MAC or unknown installation paths before terminalDirectory creates
  // anything.
  if (dhcpDirectory(identity).empty()) return false;
  std::string directory = terminalDirectory(identity.mac);
  if (directory.empty()) return false;
  takeOverHostName(identity, options);
  // bootTypeNone leaves an existing file alone; only clearTerminalBootType removes it.
  if (bootType != bootTypeNone) {
    std::string_view word = bootTypeFileBytes(bootType);
    if (word.empty()) {
      ZV_INTERNAL_ERROR(EINVAL);
      return false;
    }
    // If the boot type cannot be written, the options are not saved.
    if (!writeBytesFile(directory + bootTypeFile, word)) return false;
  }
  return saveOptions(options, directory);
}

bool clearTerminalBootType(const terminalID& identity, uint32_t& bootType) {
  // Set before the directory check, so the caller's value is none even when false is returned.
  bootType = bootTypeNone;
  std::string directory = dhcpDirectory(identity);
  if (directory.empty()) return false;
  return removeIfPresent(directory + bootTypeFile);
}

}  // namespace zv
