#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace window {

// The list's normal text colour: the row is drawn as the list view draws it.
inline constexpr COLORREF kNormalColor = CLR_DEFAULT;

// The candidate list: the rows of a report-view list view, with the key and colour of each
// row kept beside it. Positions count from 1; an operation on a position outside 1..Count()
// fails and changes nothing.
class CandidateList {
 public:
  void attach(HWND listView) { listView_ = listView; }
  HWND handle() const { return listView_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  // Adds an entry at the end; false, changing nothing, when the key is already listed.
  // Keys compare ignoring letter case, as Windows paths do.
  bool add(const std::wstring& key, const std::wstring& text);
  bool removeAt(int position);
  void clear();

  bool key(int position, std::wstring& key) const;
  std::wstring text(int position) const;
  bool setText(int position, const std::wstring& text);
  COLORREF foreColor(int position) const;
  bool setForeColor(int position, COLORREF color);
  bool selected(int position, bool& selected) const;
  bool setSelected(int position, bool selected);
  bool ensureVisible(int position);
  // While deferred, ensureVisible only remembers the position, and flushScrolling scrolls to
  // it: scrolling a list that is not being repainted is wasted work (and may be ignored).
  void deferScrolling(bool defer);
  bool scrollingDeferred() const { return scrollingDeferred_; }
  void flushScrolling();

  void setColumnWidth(int pixels);
  int columnWidth() const;

 private:
  struct Entry {
    std::wstring key;
    COLORREF color;
  };
  bool valid(int position) const { return position >= 1 && position <= Count(); }
  static std::wstring folded(const std::wstring& key);

  HWND listView_ = nullptr;
  bool scrollingDeferred_ = false;
  int pendingVisible_ = 0;
  std::vector<Entry> entries_;
  std::unordered_set<std::wstring> foldedKeys_;
};

}  // namespace window
