#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "window/hash_multiset.h"

namespace window {

// The entries of the candidate list, apart from any control that shows them. Positions count
// from 1; an operation on a position outside 1..Count() fails and changes nothing.
//
// The walks over the list (Delete, the processing run) remove entries at the position they
// have reached and then go on from there. The entries are kept around a gap that follows
// those removals, so each removal costs the same however long the list is.
class CandidateModel {
 public:
  // The form of a key in which two keys that name the same file are equal.
  using KeyFolder = std::wstring (*)(const std::wstring&);
  explicit CandidateModel(KeyFolder fold) : fold_(fold) {}

  // The folder a walk found an entry's file in, known by how to reach it again rather than held
  // open: a list of many folders would otherwise keep every one of them from being renamed or
  // deleted, and could use up the handles the system gives a process. A run reaches it anew
  // from the start folder, one subfolder at a time and never through a link, and takes it only
  // while it is still the very folder that was found.
  struct ListedFolder {
    std::shared_ptr<const platform::PathString> start;  // the search's start folder
    std::vector<platform::PathString> names;            // the subfolders below it, in order
    platform::FileIdentity identity;
  };
  // Where a walk found the file of an entry: the entry's key is its full path, and its name is
  // the key's last nameLength characters.
  struct Found {
    std::shared_ptr<const ListedFolder> folder;
    std::size_t nameLength = 0;
    // How the file stood when the search checked it was the folder's own.
    std::optional<platform::FileState> state;
  };

  int Count() const { return static_cast<int>(entries_.size() - gapLength()); }
  // Adds an entry at the end; false, changing nothing, when the key is already listed. An
  // entry without found is a file known by its path alone.
  bool add(const std::wstring& key, const std::wstring& text,
           std::unique_ptr<Found> found = nullptr);
  // Adds a row that stands for a folder, not a file: it has no found and is never a file.
  bool addFolderRow(const std::wstring& key, const std::wstring& text);
  bool removeAt(int position);
  void clear();
  bool contains(const std::wstring& key) const { return listed(key, hashOf(key)); }

  const std::wstring* key(int position) const;
  const Found* found(int position) const;
  bool isFolderRow(int position) const;
  const std::wstring* text(int position) const;
  bool setText(int position, const std::wstring& text);
  std::uint32_t color(int position, std::uint32_t otherwise) const;
  bool setColor(int position, std::uint32_t color);
  // Why the entry failed, in the system's words; empty when nothing is known.
  const std::wstring* reason(int position) const;
  bool setReason(int position, const std::wstring& reason);
  bool selected(int position) const;
  bool setSelected(int position, bool selected);
  void selectAll(bool selected);
  int selectedCount() const { return selectedCount_; }
  // The rows that stand for folders, and the files' rows beside them.
  int folderRowCount() const { return folderRowCount_; }
  int fileCount() const { return Count() - folderRowCount_; }

 private:
  // What only a failed or renamed entry has: most entries never need it.
  struct Extra {
    std::unique_ptr<std::wstring> text;  // only when it differs from the key
    std::unique_ptr<std::wstring> reason;
    std::uint32_t color = 0;
    bool hasColor = false;
  };
  struct Entry {
    std::wstring key;
    std::uint64_t keyHash = 0;  // of the folded key
    std::unique_ptr<Extra> extra;
    // Apart from the rest: a search keeps it for every entry, a drop for none.
    std::unique_ptr<Found> found;
    bool selected = false;
    bool folderRow = false;
  };

  Extra& extra(Entry& entry);
  std::uint64_t hashOf(const std::wstring& key) const;
  // True when an entry with an equal folded key is listed; hash is that key's.
  bool listed(const std::wstring& key, std::uint64_t hash) const;
  bool valid(int position) const { return position >= 1 && position <= Count(); }
  std::size_t gapLength() const { return gapEnd_ - gapStart_; }
  Entry& at(int position);
  const Entry& at(int position) const;
  // Moves the gap so that it begins before the entry at the 0-based index.
  void moveGapTo(std::size_t index);

  KeyFolder fold_;
  std::vector<Entry> entries_;
  std::size_t gapStart_ = 0, gapEnd_ = 0;
  // The folded-key hash of every listed entry: a million entries are checked for a duplicate
  // by their hashes, without a second copy of every key; equal hashes are then compared by key.
  HashMultiset hashes_;
  int selectedCount_ = 0;
  int folderRowCount_ = 0;
};

}  // namespace window
