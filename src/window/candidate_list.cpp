#include "window/candidate_list.h"

#include <commctrl.h>

#include <utility>

namespace window {

std::wstring CandidateList::folded(const std::wstring& key) {
  std::wstring result = key;
  if (!result.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                 result.data(), static_cast<int>(result.size()));
  }
  return result;
}

bool CandidateList::add(const std::wstring& key, const std::wstring& text) {
  std::wstring foldedKey = folded(key);
  if (foldedKeys_.count(foldedKey)) return false;
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = Count();
  item.pszText = const_cast<wchar_t*>(text.c_str());
  if (SendMessageW(listView_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) < 0) {
    return false;
  }
  entries_.push_back(Entry{key, kNormalColor});
  foldedKeys_.insert(std::move(foldedKey));
  return true;
}

bool CandidateList::removeAt(int position) {
  if (!valid(position)) return false;
  const auto entry = entries_.begin() + (position - 1);
  foldedKeys_.erase(folded(entry->key));
  entries_.erase(entry);
  SendMessageW(listView_, LVM_DELETEITEM, static_cast<WPARAM>(position - 1), 0);
  return true;
}

void CandidateList::clear() {
  entries_.clear();
  foldedKeys_.clear();
  SendMessageW(listView_, LVM_DELETEALLITEMS, 0, 0);
}

bool CandidateList::key(int position, std::wstring& key) const {
  if (!valid(position)) return false;
  key = entries_[position - 1].key;
  return true;
}

std::wstring CandidateList::text(int position) const {
  if (!valid(position)) return {};
  std::wstring buffer(32768, L'\0');
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = buffer.data();
  item.cchTextMax = static_cast<int>(buffer.size());
  const auto length = SendMessageW(listView_, LVM_GETITEMTEXTW, static_cast<WPARAM>(position - 1),
                                   reinterpret_cast<LPARAM>(&item));
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

bool CandidateList::setText(int position, const std::wstring& text) {
  if (!valid(position)) return false;
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  return SendMessageW(listView_, LVM_SETITEMTEXTW, static_cast<WPARAM>(position - 1),
                      reinterpret_cast<LPARAM>(&item)) != 0;
}

COLORREF CandidateList::foreColor(int position) const {
  return valid(position) ? entries_[position - 1].color : kNormalColor;
}

bool CandidateList::setForeColor(int position, COLORREF color) {
  if (!valid(position)) return false;
  entries_[position - 1].color = color;
  SendMessageW(listView_, LVM_REDRAWITEMS, static_cast<WPARAM>(position - 1), position - 1);
  return true;
}

bool CandidateList::selected(int position, bool& selected) const {
  if (!valid(position)) return false;
  selected = SendMessageW(listView_, LVM_GETITEMSTATE, static_cast<WPARAM>(position - 1),
                          LVIS_SELECTED) != 0;
  return true;
}

bool CandidateList::setSelected(int position, bool selected) {
  if (!valid(position)) return false;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessageW(listView_, LVM_SETITEMSTATE, static_cast<WPARAM>(position - 1),
               reinterpret_cast<LPARAM>(&item));
  return true;
}

bool CandidateList::ensureVisible(int position) {
  if (!valid(position)) return false;
  if (scrollingDeferred_) {
    pendingVisible_ = position;
    return true;
  }
  SendMessageW(listView_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(position - 1), FALSE);
  return true;
}

void CandidateList::deferScrolling(bool defer) { scrollingDeferred_ = defer; }

void CandidateList::flushScrolling() {
  const int position = std::exchange(pendingVisible_, 0);
  if (valid(position)) {
    SendMessageW(listView_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(position - 1), FALSE);
  }
}

void CandidateList::setColumnWidth(int pixels) {
  SendMessageW(listView_, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(pixels, 0));
}

int CandidateList::columnWidth() const {
  return static_cast<int>(SendMessageW(listView_, LVM_GETCOLUMNWIDTH, 0, 0));
}

}  // namespace window
