#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "window/candidate_model.h"

namespace window {

// One file of a processing run, as the list gives it to the thread that strips it.
struct ListedFile {
  std::wstring key;
  std::shared_ptr<const CandidateModel::ListedFolder> folder;  // nothing: known by its path
  std::size_t nameLength = 0;
  std::optional<platform::FileState> state;  // as the search found it, when it was checked
};

struct StripAnswer {
  bool stripped = false;
  std::wstring whyNot;  // when not stripped
};

inline constexpr wchar_t kFolderMoved[] = L"Папка файла перемещена или заменена после поиска";

// Strips listed files one after the other. A file found in a walk is reached through its
// folder only, the folder reached anew from the search's start folder one subfolder at a time,
// never through a link, and taken only while it is the very folder the walk found: whatever
// was renamed, moved or swapped for a link since, nothing outside what was found is touched.
// The folders of the file in hand (and those above it) stay open while the next files are in
// them too, and no longer: the list itself holds none.
class ListedStrip {
 public:
  explicit ListedStrip(platform::FileSystemObject& fileSystem) : fileSystem_(fileSystem) {}
  StripAnswer strip(const ListedFile& file);

 private:
  // The file's folder, open; nothing, with the reason, when it is not the folder found.
  const platform::Folder* reach(const std::shared_ptr<const CandidateModel::ListedFolder>& listed,
                                std::wstring& whyNot);
  StripAnswer stripByPath(const std::wstring& key);

  platform::FileSystemObject& fileSystem_;
  // chain_[0] is the start folder, chain_[i] the subfolder names_[i - 1] of chain_[i - 1].
  std::shared_ptr<const platform::PathString> start_;
  std::vector<platform::Folder> chain_;
  std::vector<platform::PathString> names_;
  // The folder asked for last and what came of it: the files of one folder come together.
  std::shared_ptr<const CandidateModel::ListedFolder> reached_;
  std::wstring refusal_;
};

}  // namespace window
