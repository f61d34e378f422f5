/*
 * Keeps a list view in step with the model of its entries. Operations change the model first, then
 * mark what became stale and end in changed(), which syncs the view at once or, while deferred,
 * leaves that to a later syncView. The view in turn fetches row text through onGetDisplayInfo and
 * reports the user's selection, which goes to the model alone. Model positions count from 1 and
 * view rows from 0, so crossings between them add or subtract one.
 */
#include "window/candidate_list.h"

#include <algorithm>
#include <utility>

namespace window {
namespace {

std::wstring foldKey(const std::wstring& key) {
  std::wstring result = key;
  if (!result.empty()) {
    // The mapping goes code unit for code unit, so a buffer of the key's own length is enough. An
    // empty key skips the call, which rejects a length of 0.
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                 result.data(), static_cast<int>(result.size()));
  }
  return result;
}

}  // namespace

CandidateList::CandidateList() : model_(foldKey) {}

void CandidateList::changed() {
  // Set even while deferred or before a list view is attached, so that the next syncView able to
  // act shows the change.
  viewStale_ = true;
  if (!viewDeferred_) syncView();
}

bool CandidateList::add(const std::wstring& key, const std::wstring& text,
                        std::unique_ptr<CandidateModel::Found> found) {
  if (!model_.add(key, text, std::move(found))) return false;
  changed();
  return true;
}

bool CandidateList::addFolderRow(const std::wstring& key, const std::wstring& text) {
  if (!model_.addFolderRow(key, text)) return false;
  changed();
  return true;
}

bool CandidateList::removeAt(int position) {
  if (!model_.removeAt(position)) return false;
  rowsChanged_ = true;
  // The rows behind it move up, and the view's selection, kept by row, with them.
  if (viewHasSelection_ || model_.selectedCount() > 0) selectionStale_ = true;
  changed();
  return true;
}

void CandidateList::clear() {
  model_.clear();
  rowsChanged_ = true;
  selectionStale_ = viewHasSelection_;
  pendingVisible_ = 0;
  changed();
}

bool CandidateList::key(int position, std::wstring& key) const {
  const std::wstring* found = model_.key(position);
  if (found == nullptr) return false;
  key = *found;
  return true;
}

std::wstring CandidateList::text(int position) const {
  const std::wstring* found = model_.text(position);
  return found != nullptr ? *found : std::wstring();
}

bool CandidateList::setText(int position, const std::wstring& text) {
  if (!model_.setText(position, text)) return false;
  rowsChanged_ = true;
  changed();
  return true;
}

COLORREF CandidateList::foreColor(int position) const {
  return model_.color(position, kNormalColor);
}

bool CandidateList::setForeColor(int position, COLORREF color) {
  if (!model_.setColor(position, color)) return false;
  rowsChanged_ = true;
  changed();
  return true;
}

std::wstring CandidateList::reason(int position) const {
  const std::wstring* found = model_.reason(position);
  return found != nullptr ? *found : std::wstring();
}

bool CandidateList::setReason(int position, const std::wstring& reason) {
  // No changed() follows, as the text handed to the view does not include the reason.
  return model_.setReason(position, reason);
}

bool CandidateList::selected(int position, bool& selected) const {
  if (position < 1 || position > Count()) return false;
  selected = model_.selected(position);
  return true;
}

bool CandidateList::setSelected(int position, bool selected) {
  if (!model_.setSelected(position, selected)) return false;
  selectionStale_ = true;
  changed();
  return true;
}

void CandidateList::selectAll() {
  model_.selectAll(true);
  selectionStale_ = true;
  changed();
}

bool CandidateList::ensureVisible(int position) {
  if (position < 1 || position > Count()) return false;
  pendingVisible_ = position;
  changed();
  return true;
}

void CandidateList::deferView(bool defer) {
  viewDeferred_ = defer;
  if (!defer) syncView();
}

void CandidateList::syncView() {
  if (listView_ == nullptr || !viewStale_) return;
  // Cleared before any message is sent, so that a change made while the view handles one marks it
  // stale again.
  viewStale_ = false;
  const auto count = static_cast<WPARAM>(Count());
  if (static_cast<WPARAM>(SendMessageW(listView_, LVM_GETITEMCOUNT, 0, 0)) != count) {
    // New rows at the end are drawn by the view itself; rows that moved are redrawn below.
    SendMessageW(listView_, LVM_SETITEMCOUNT, count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    fitColumn();
  }
  // The row count had to be set first: a row must exist in the view before it can be selected or
  // scrolled to.
  if (selectionStale_) applySelectionToView();
  if (const int position = std::exchange(pendingVisible_, 0); position >= 1 && position <= Count()) {
    SendMessageW(listView_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(position - 1), FALSE);
  }
  // Rows ask for their text as they are drawn: rows on screen that moved or changed are drawn
  // again.
  if (std::exchange(rowsChanged_, false)) InvalidateRect(listView_, nullptr, FALSE);
}

void CandidateList::applySelectionToView() {
  selectionStale_ = false;
  // While this is set, the view's reports of these changes are ignored; otherwise clearing all
  // rows would clear the model's selection too, before the loop below reads it.
  applyingToView_ = true;
  // Wine repaints the view for every row whose state changes, even when all change at once:
  // 30,000 rows took a second. Drawn once afterwards instead.
  SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  const int selected = model_.selectedCount();
  if (selected == Count() && selected > 0) {
    item.state = LVIS_SELECTED;
    SendMessageW(listView_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&item));
  } else {
    // Clear all, then set the chosen: with rows 1 and 3 of 3 selected, item -1 clears every row,
    // then items 0 and 2 are set. With no selection the loop ends at once.
    item.state = 0;
    SendMessageW(listView_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    for (int position = 1; position <= Count() && selected > 0; ++position) {
      if (model_.selected(position)) {
        SendMessageW(listView_, LVM_SETITEMSTATE, static_cast<WPARAM>(position - 1),
                     reinterpret_cast<LPARAM>(&item));
      }
    }
  }
  SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(listView_, nullptr, FALSE);
  viewHasSelection_ = selected > 0;
  applyingToView_ = false;
}

void CandidateList::onGetDisplayInfo(NMLVDISPINFOW& info) const {
  if (!(info.item.mask & LVIF_TEXT) || info.item.cchTextMax <= 0) return;
  const std::wstring* text = model_.text(info.item.iItem + 1);
  // While deferred, the view can still ask for rows that the model has already removed; they are
  // drawn empty.
  if (text == nullptr) {
    info.item.pszText[0] = L'\0';
    return;
  }
  // One place is kept for the terminator: a buffer of 260 takes at most 259 characters of a longer
  // text.
  const auto length = std::min<std::size_t>(text->size(), info.item.cchTextMax - 1);
  std::copy_n(text->data(), length, info.item.pszText);
  info.item.pszText[length] = L'\0';
}

// The view already shows what it reports, so the model is updated directly, without changed(). An
// item of -1 stands for all rows at once.
void CandidateList::onItemChanged(const NMLISTVIEW& change) {
  if (applyingToView_ || !(change.uChanged & LVIF_STATE)) return;
  if (!((change.uOldState ^ change.uNewState) & LVIS_SELECTED)) return;
  const bool on = (change.uNewState & LVIS_SELECTED) != 0;
  if (change.iItem < 0) {
    model_.selectAll(on);
  } else {
    model_.setSelected(change.iItem + 1, on);
  }
  viewHasSelection_ = model_.selectedCount() > 0;
}

void CandidateList::onStateChanged(const NMLVODSTATECHANGE& change) {
  if (applyingToView_ || !((change.uOldState ^ change.uNewState) & LVIS_SELECTED)) return;
  const bool on = (change.uNewState & LVIS_SELECTED) != 0;
  // Both ends belong to the range: rows 2 to 4 set positions 3, 4 and 5.
  for (int index = change.iFrom; index <= change.iTo; ++index) model_.setSelected(index + 1, on);
  viewHasSelection_ = model_.selectedCount() > 0;
}

LRESULT CandidateList::findByPrefix(const NMLVFINDITEMW& find) const {
  if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || find.lvfi.psz == nullptr) return -1;
  const int typed = lstrlenW(find.lvfi.psz);
  const int count = Count();
  if (count == 0 || typed == 0) return -1;
  const int start = find.iStart >= 0 && find.iStart < count ? find.iStart : 0;
  for (int step = 0; step < count; ++step) {
    // Wraps round: with 5 rows and a start of 3, the rows are tried in the order 3, 4, 0, 1, 2.
    const int index = (start + step) % count;
    const std::wstring& text = *model_.text(index + 1);
    // The comparison reads exactly as many units as were typed, so a shorter text must not reach
    // it.
    if (static_cast<int>(text.size()) < typed) continue;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.c_str(), typed, find.lvfi.psz,
                       typed) == CSTR_EQUAL) {
      return index;
    }
  }
  return -1;
}

void CandidateList::setColumnWidth(int pixels) {
  designedColumnWidth_ = pixels;
  columnByUser_ = false;
  fitColumn();
}

void CandidateList::fitColumn() {
  if (listView_ == nullptr || columnByUser_) return;
  RECT client;
  GetClientRect(listView_, &client);
  int width = designedColumnWidth_;
  // Whether a vertical scroll bar is shown follows from the rows and the height.
  const auto perPage = SendMessageW(listView_, LVM_GETCOUNTPERPAGE, 0, 0);
  const bool scrolls = Count() > perPage;
  const bool scrollBarShown = (GetWindowLongPtrW(listView_, GWL_STYLE) & WS_VSCROLL) != 0;
  // The client area already leaves out a bar that is shown; one still to come is subtracted here.
  // With 600 asked for, a client width of 500 and a bar of 17 to come, the column gets 483.
  if (scrolls && !scrollBarShown) client.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (client.right > 0) width = std::min(width, static_cast<int>(client.right));
  if (columnWidth() != width) {
    SendMessageW(listView_, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(width, 0));
  }
}

int CandidateList::columnWidth() const {
  return static_cast<int>(SendMessageW(listView_, LVM_GETCOLUMNWIDTH, 0, 0));
}

}  // namespace window
