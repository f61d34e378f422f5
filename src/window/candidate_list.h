#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "window/candidate_model.h"

namespace window {

// The list's normal text colour: the row is drawn as the list view draws it.
inline constexpr COLORREF kNormalColor = CLR_DEFAULT;

// The candidate list: its entries, shown by an owner-data list view that asks for each row as
// it draws it, so that the view costs the same for ten entries and for a million. Positions
// count from 1; an operation on a position outside 1..Count() fails and changes nothing.
class CandidateList {
 public:
  CandidateList();
  void attach(HWND listView) { listView_ = listView; }
  HWND handle() const { return listView_; }

  int Count() const { return model_.Count(); }
  int fileCount() const { return model_.fileCount(); }
  int folderRowCount() const { return model_.folderRowCount(); }
  // Adds an entry at the end; false, changing nothing, when the key is already listed.
  // Keys compare ignoring letter case, as Windows paths do.
  bool add(const std::wstring& key, const std::wstring& text,
           std::unique_ptr<CandidateModel::Found> found = nullptr);
  bool addFolderRow(const std::wstring& key, const std::wstring& text);
  bool removeAt(int position);
  void clear();
  bool contains(const std::wstring& key) const { return model_.contains(key); }

  bool key(int position, std::wstring& key) const;
  // Where the walk found the entry's file; nothing for a file known by its path alone.
  const CandidateModel::Found* found(int position) const { return model_.found(position); }
  bool isFolderRow(int position) const { return model_.isFolderRow(position); }
  std::wstring text(int position) const;
  bool setText(int position, const std::wstring& text);
  COLORREF foreColor(int position) const;
  bool setForeColor(int position, COLORREF color);
  std::wstring reason(int position) const;
  bool setReason(int position, const std::wstring& reason);
  bool selected(int position, bool& selected) const;
  bool setSelected(int position, bool selected);
  void selectAll();
  bool ensureVisible(int position);

  // While deferred, changes reach the view only at syncView: a long loop shows them a few
  // times a second instead of after every step.
  void deferView(bool defer);
  bool viewDeferred() const { return viewDeferred_; }
  void syncView();

  // The column gets the width asked for, but never more than the list shows beside its
  // vertical scroll bar, so that no horizontal one appears while every path fits.
  void setColumnWidth(int pixels);
  // A width that the user has set by hand is kept by every fit until a width is asked for
  // again.
  void columnSetByUser() { columnByUser_ = true; }
  bool columnByUser() const { return columnByUser_; }
  int columnWidth() const;
  void fitColumn();

  // The list view's questions and reports, handed on by the window.
  void onGetDisplayInfo(NMLVDISPINFOW& info) const;
  void onItemChanged(const NMLISTVIEW& change);
  void onStateChanged(const NMLVODSTATECHANGE& change);
  // The typed-ahead search: the 0-based row whose text begins with what was typed, searched
  // from the row the view names and round to it; -1 when none does.
  LRESULT findByPrefix(const NMLVFINDITEMW& find) const;

 private:
  void changed();
  void applySelectionToView();

  HWND listView_ = nullptr;
  CandidateModel model_;
  bool viewDeferred_ = false;
  bool viewStale_ = false;
  bool selectionStale_ = false;
  bool viewHasSelection_ = false;
  bool applyingToView_ = false;
  bool rowsChanged_ = false;
  int pendingVisible_ = 0;
  int designedColumnWidth_ = 0;
  bool columnByUser_ = false;
};

}  // namespace window
