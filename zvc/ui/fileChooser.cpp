// The file chooser window. Rows carry their index in the list last read; whatever the
// browser reports is looked up there again, so a made-up row chooses nothing, and a
// file is chosen only when the directory, read again, still holds it as a regular file.

#include "zvc/ui/fileChooser.h"

#include "htmlview/events.h"
#include "htmlview/markup.h"
#include "htmlview/messageBoxWindow.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "zvc/ui/dialog.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zv {
namespace {

constexpr const char* pathInput = "fileChooser_path";
constexpr const char* listId = "fileChooser_list";
constexpr const char* messageId = "fileChooser_message";
constexpr const char* okButton = "fileChooser_ok";
constexpr const char* cancelButton = "fileChooser_cancel";
constexpr const char* unreadableMessage = "Не удалось прочитать папку";
constexpr std::size_t pathLimit = 4096;

const std::vector<dialogButton> chooserButtons = {
    {okButton, "OK", dialogButton::accept},
    {cancelButton, "Отмена", dialogButton::cancel},
};

std::string asDirectory(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() != '/') path += '/';
  return path;
}

// A path typed by the user split into its directory and last name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"/", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Whether `name` is a regular file of `directory`, read afresh and not through a link.
bool holdsFile(const std::string& directory, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return false;
  auto entries = listDirectory(directory, linkRule::refuse);
  if (!entries) return false;
  return std::any_of(entries->begin(), entries->end(), [&](const directoryEntry& e) {
    return e.name == name && e.type == entryType::file;
  });
}

// What a directory holds under `name`: nothing, a regular file, or something else.
enum class nameHolds { nothing, file, other };
std::optional<nameHolds> holderOf(const std::string& directory, const std::string& name) {
  auto entries = listDirectory(directory, linkRule::refuse);
  if (!entries) return std::nullopt;
  for (const directoryEntry& e : *entries)
    if (e.name == name) return e.type == entryType::file ? nameHolds::file : nameHolds::other;
  return nameHolds::nothing;
}

}  // namespace

std::string replaceFileQuestion(const std::string& path) {
  return "Файл " + path + " уже существует. Заменить его?";
}

std::string enteredDirectory(const std::string& directory, const std::string& name) {
  std::string dir = asDirectory(directory);
  if (name != "..") return dir + name + "/";
  if (dir == "/") return dir;
  std::size_t slash = dir.rfind('/', dir.size() - 2);
  return dir.substr(0, slash + 1);
}

std::vector<fileChooserEntry> fileChooserRows(const std::string& directory, std::size_t limit,
                                              bool& truncated, bool& readable) {
  truncated = false;
  std::vector<fileChooserEntry> rows;
  auto entries = listDirectory(directory, linkRule::refuse);
  readable = entries.has_value();
  if (!entries) return rows;
  std::vector<fileChooserEntry> found;
  for (const directoryEntry& e : *entries) {
    // Links and special files are left out: the chooser never leads anywhere unseen.
    if (e.type != entryType::file && e.type != entryType::directory) continue;
    found.push_back({e.name, e.type == entryType::directory});
  }
  std::sort(found.begin(), found.end(), [](const fileChooserEntry& a, const fileChooserEntry& b) {
    if (a.directory != b.directory) return a.directory;
    return a.name < b.name;
  });
  if (asDirectory(directory) != "/") rows.push_back({"..", true});
  for (fileChooserEntry& e : found) {
    if (rows.size() >= limit) {
      truncated = true;
      break;
    }
    rows.push_back(std::move(e));
  }
  return rows;
}

namespace {

class fileChooserWindow {
 public:
  fileChooserWindow(windowHost& windows, const fileChooserOptions& options)
      : windows_(windows), options_(options) {}

  std::string run(windowId owner) {
    modalDialog dialog(
        windows_, owner,
        {options_.title,
         520,
         480,
         {"/skin/common-body.css", "/skin/command-button.css", "/skin/inputFileName.css"},
         chooserButtons});
    pending_ = dialogDocument(bodyHtml());
    if (!show(asDirectory(options_.directory))) show("/");
    if (saving()) nameField(options_.name);
    if (!dialog.open(std::move(pending_), "fileChooser")) return {};
    dialog_ = &dialog;
    dialog.onButton(okButton, [this] { accept(); });
    dialog.onOther([this](uiEvent& e) { return listEvent(e); });
    dialog.run();
    dialog_ = nullptr;
    return chosen_;
  }

 private:
  document* doc() const { return dialog_ ? dialog_->doc() : pending_.get(); }

  static std::string bodyHtml() {
    markup m;
    m.open(
        "input",
        {{"id", pathInput}, {"type", "text"}, {"maxlength", unsigned(pathLimit)}, {"value", ""}});
    m.element("div", {{"id", messageId}});
    m.open("div", {{"class", "file_chooser_scroll"}});
    m.element("table", {{"id", listId}, {"class", "file_chooser_grid"}});
    m.close("div");
    m.append(dialogButtonsHtml(chooserButtons));
    return m.take();
  }

  bool saving() const { return options_.mode == fileChooserMode::save; }

  // Save: the path field holds the directory shown and the name to save under.
  void nameField(const std::string& name) {
    if (elementRef path = doc() ? doc()->byId(pathInput) : elementRef())
      path->setValue(directory_ + name);
  }

  void message(const char* text) {
    if (elementRef m = doc()->byId(messageId)) m->setText(text);
  }

  // Save: a name in an existing directory; a regular file there only when the user
  // agrees to replace it.
  void chooseToSave(const std::string& directory, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
      message("Неверное имя файла");
      return;
    }
    std::optional<nameHolds> holds = holderOf(directory, name);
    if (!holds) {
      message(unreadableMessage);
      return;
    }
    if (*holds == nameHolds::other) {
      message("Этот файл нельзя заменить");
      return;
    }
    if (*holds == nameHolds::file &&
        showMessageBox(windows_, dialog_->window(), replaceFileQuestion(directory + name),
                       "Внимание", boxButtons::yesNo, boxIcon::warning) != boxAnswer::yes)
      return;
    chosen_ = directory + name;
    dialog_->end(1);
  }

  // Shows a directory; false (the message shown, the list as it was) when it cannot be read.
  bool show(const std::string& directory) {
    document* d = doc();
    if (!d) return false;
    elementRef list = d->byId(listId);
    elementRef path = d->byId(pathInput);
    elementRef message = d->byId(messageId);
    if (!list || !path || !message) return false;
    bool truncated = false, readable = false;
    std::vector<fileChooserEntry> rows =
        fileChooserRows(directory, fileChooserEntryLimit, truncated, readable);
    if (!readable) {
      message->setText(unreadableMessage);
      return false;
    }
    directory_ = directory;
    rows_ = std::move(rows);
    markup m;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const fileChooserEntry& row = rows_[i];
      m.open("tr", {{"index", unsigned(i)}});
      m.element("td", {{"class", row.directory ? "file_chooser_dir" : "file_chooser_file"}},
                row.directory ? row.name + "/" : row.name);
      m.close("tr");
    }
    list->setInnerHtml(m.str());
    path->setValue(directory_);
    message->setText(truncated ? "Показаны первые " + std::to_string(fileChooserEntryLimit) +
                                     " элементов папки"
                               : std::string());
    return true;
  }

  const fileChooserEntry* currentRow() const {
    document* d = doc();
    elementRef row = d ? d->selectFirst("#fileChooser_list tr:current") : elementRef();
    if (!row) return nullptr;
    std::string_view index = row->attribute("index").value_or("");
    if (index.empty() || index.size() > 6 ||
        index.find_first_not_of("0123456789") != std::string_view::npos)
      return nullptr;
    std::size_t at = std::stoul(std::string(index));
    return at < rows_.size() ? &rows_[at] : nullptr;
  }

  void choose(const std::string& directory, const std::string& name) {
    if (!holdsFile(directory, name)) {
      if (elementRef message = doc()->byId(messageId)) message->setText("Файл не найден");
      return;
    }
    chosen_ = directory + name;
    dialog_->end(1);
  }

  // OK, Enter, a double click: a directory is entered, a file chosen; a path typed
  // differently from the directory shown goes first.
  void accept() {
    elementRef path = doc()->byId(pathInput);
    std::string typed = path ? path->value().substr(0, pathLimit) : std::string();
    if (!typed.empty() && typed != directory_) {
      if (typed.front() != '/') typed = directory_ + typed;
      if (saving()) {
        auto [directory, name] = splitPath(typed);
        if (typed.back() == '/' || holderOf(directory, name) == nameHolds::other) {
          std::string keep = splitPath(path->value()).second;
          if (show(asDirectory(typed))) nameField(typed.back() == '/' ? keep : std::string());
          return;
        }
        chooseToSave(directory, name);
        return;
      }
      if (typed.back() == '/' || !holdsFile(splitPath(typed).first, splitPath(typed).second)) {
        show(asDirectory(typed));
        return;
      }
      auto [directory, name] = splitPath(typed);
      choose(directory, name);
      return;
    }
    const fileChooserEntry* row = currentRow();
    if (!row) return;
    if (row->directory) {
      show(enteredDirectory(directory_, row->name));
    } else if (saving()) {
      chooseToSave(directory_, row->name);
    } else {
      choose(directory_, row->name);
    }
  }

  // A double click on a row is OK; a click on a file's row puts its path in the field,
  // a directory's the shown one.
  bool listEvent(uiEvent& e) {
    if (e.kind == eventKind::tableRowDoubleClick) {
      accept();
      return true;
    }
    if (e.kind != eventKind::tableRowClick) return false;
    const fileChooserEntry* row = currentRow();
    if (elementRef path = doc()->byId(pathInput)) {
      // The name to save under stays while directories are looked at.
      if (saving() && !(row && !row->directory)) return true;
      path->setValue(row && !row->directory ? directory_ + row->name : directory_);
    }
    return true;
  }

  windowHost& windows_;
  const fileChooserOptions& options_;
  modalDialog* dialog_ = nullptr;  // while it runs
  std::unique_ptr<document> pending_;
  std::string directory_;
  std::vector<fileChooserEntry> rows_;
  std::string chosen_;
};

}  // namespace

std::string chooseServerFile(windowHost& windows, windowId owner,
                             const fileChooserOptions& options) {
  fileChooserWindow window(windows, options);
  return window.run(owner);
}

}  // namespace zv
