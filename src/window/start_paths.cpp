// The paths that the program was started with (Send To, a drop on its icon): searched and
// added as the commands and a drop would, and what came to nothing said.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "window/main_window.h"

namespace window {

namespace {

// The path made full while the current folder is the one it was given in.
std::wstring fullPath(const std::wstring& path) {
  if (const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr)) {
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written > 0 && written < length) {
      full.resize(written);
      return full;
    }
  }
  return path;
}

// One line of the status bar's details per path, up to a screenful.
void describe(std::vector<std::wstring>& details, const std::vector<std::wstring>& paths,
              const wchar_t* what) {
  constexpr std::size_t kShown = 20;
  for (std::size_t i = 0; i < paths.size() && i < kShown; ++i) details.push_back(what + paths[i]);
  if (paths.size() > kShown) {
    details.push_back(L"… и ещё " + std::to_wstring(paths.size() - kShown));
  }
}

}  // namespace

// Started with paths: every folder among them is searched, one after the other, into the list,
// as a click on "Найти" searches the folder box; the files are taken as files dropped onto the
// list. What came to nothing is said after what the search found: a file that was not listed
// (it has no mark, or could not be read) and a path that names nothing.
void MainWindow::onOpenPaths() {
  // A box or a menu open (the repair before may have ended beneath it) holds the search too:
  // it is taken up once the box has closed, not from inside its loop.
  if (holds_ > 0) {
    openPathsHeld_ = true;
    return;
  }
  std::vector<std::wstring> given = std::move(pathsToOpen_);
  pathsToOpen_.clear();
  if (state_ != State::Idle || activeWalks_ > 0) return;
  std::vector<std::wstring> folders, files, missing;
  for (const std::wstring& text : given) {
    const std::wstring trimmed = folderPathFrom(text);
    if (trimmed.empty()) continue;
    std::wstring path = fullPath(trimmed);
    // A file, or what is there but not to be asked, said as unreadable.
    switch (platform::sharedFileSystem().KindOf(path)) {
      case platform::PathKind::Nothing: missing.push_back(std::move(path)); break;
      case platform::PathKind::Folder: folders.push_back(std::move(path)); break;
      case platform::PathKind::Other: files.push_back(std::move(path)); break;
    }
  }
  // The status bar says what became of the paths by counts, in a line that fits it; each
  // path that came to nothing is named in the bar's tip.
  std::vector<std::wstring> said, nothing, details;
  if (!folders.empty()) {
    SetWindowTextW(control(IDC_TEXT1), folders.front().c_str());
    std::wstring refusal;
    if (masksUsable(refusal)) {
      searchFolders(folders);
      said.emplace_back();  // what the search found, counted once the files are in the list too
    } else {
      said.push_back(refusal);
    }
  }
  if (!files.empty() && listTakesInput()) {
    const Unlisted unlisted = addGivenFiles(files);
    if (!unlisted.unmarked.empty()) {
      nothing.push_back(L"без BOM: " + std::to_wstring(unlisted.unmarked.size()));
      describe(details, unlisted.unmarked, L"Файл без BOM: ");
    }
    if (!unlisted.unreadable.empty()) {
      nothing.push_back(L"не прочитано: " + std::to_wstring(unlisted.unreadable.size()));
      describe(details, unlisted.unreadable, L"Не удалось прочитать файл: ");
    }
  }
  if (!missing.empty()) {
    nothing.push_back(L"не найдено: " + std::to_wstring(missing.size()));
    describe(details, missing, L"Не найден путь: ");
  }
  if (!said.empty() && said.front().empty()) said.front() = searchStatus();
  if (!nothing.empty()) {
    std::wstring line;
    for (const std::wstring& part : nothing) line += (line.empty() ? L"" : L", ") + part;
    CharUpperBuffW(line.data(), 1);
    said.push_back(line);
  }
  // What the repair at start did comes first: the search after it must not hide it.
  if (!startRepairs_.empty()) said.insert(said.begin(), std::move(startRepairs_));
  startRepairs_.clear();
  if (said.empty()) return;
  std::wstring text;
  for (const std::wstring& part : said) text += (text.empty() ? L"" : L". ") + part;
  std::wstring tip;
  for (const std::wstring& line : details) tip += (tip.empty() ? L"" : L"\r\n") + line;
  setStatus(text, tip);
}

}  // namespace window
