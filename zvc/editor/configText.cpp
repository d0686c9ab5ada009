#include "zvc/editor/configText.h"

#include "platform/files.h"

namespace zv {

std::string configTextBytes(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + 2 * text.size());
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

textCheck checkConfigText(std::u16string_view text, const configLibraries& libraries,
                          const versionSpec* spec) {
  textCheck check;
  std::string directory = makePrivateTemporaryDirectory();
  if (directory.empty()) return check;
  std::string path = directory + "1.zvc";
  check.written = writeFileAtomically(path, configTextBytes(text), {0600, false, false});
  if (check.written) {
    GUIConfigFile config(libraries);
    check.loads = config.read(path, spec, check.reason);
    configurationProblems problems;
    check.compatible = check.loads && validateConfiguration(config, spec, problems);
  }
  removeTree(directory);
  return check;
}

}  // namespace zv
