/*
 * Stores the list's entries in one vector with a movable gap of emptied slots, so that removals
 * close to one another shift few entries. Callers' positions count from 1 and pass over the gap.
 * Removing moves the gap to the entry and widens it by one slot; adding moves it to the end and
 * drops it. The key hashes and the counts of selected and folder rows are kept beside the entries
 * and must change together with them.
 */
#include "window/candidate_model.h"

#include <utility>

namespace window {

// Checks no range, so callers validate the position first. With the gap at slots 2 to 4 (gapStart_
// 2, gapEnd_ 5), position 3 is index 2 and lands in slot 5.
CandidateModel::Entry& CandidateModel::at(int position) {
  const auto index = static_cast<std::size_t>(position - 1);
  return entries_[index < gapStart_ ? index : index + gapLength()];
}

const CandidateModel::Entry& CandidateModel::at(int position) const {
  const auto index = static_cast<std::size_t>(position - 1);
  return entries_[index < gapStart_ ? index : index + gapLength()];
}

// Costs one move per entry between the old place and the new. A gap at slot 3 going to index 1
// moves slot 2 to 3, then 1 to 2, and ends at slot 1.
void CandidateModel::moveGapTo(std::size_t index) {
  if (gapStart_ == gapEnd_) {  // no gap: nothing to move, and no entry may move onto itself
    gapStart_ = gapEnd_ = index;
    return;
  }
  while (gapStart_ > index) {
    --gapStart_;
    --gapEnd_;
    entries_[gapEnd_] = std::move(entries_[gapStart_]);
  }
  while (gapStart_ < index) {
    entries_[gapStart_] = std::move(entries_[gapEnd_]);
    ++gapStart_;
    ++gapEnd_;
  }
}

// Folding first gives keys that differ only by what fold_ evens out the same hash, which listed
// relies on.
std::uint64_t CandidateModel::hashOf(const std::wstring& key) const {
  // FNV-1a over the folded key's code units.
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : fold_(key)) {
    hash ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// An unknown hash settles the answer without a scan. A known one may be a collision, so the folded
// keys are compared too, but just for entries with that hash.
bool CandidateModel::listed(const std::wstring& key, std::uint64_t hash) const {
  if (!hashes_.contains(hash)) return false;
  const std::wstring folded = fold_(key);
  for (int position = 1; position <= Count(); ++position) {
    const Entry& entry = at(position);
    if (entry.keyHash == hash && fold_(entry.key) == folded) return true;
  }
  return false;
}

// Made on first need, so an entry without its own text, reason or colour carries just a null
// pointer.
CandidateModel::Extra& CandidateModel::extra(Entry& entry) {
  if (!entry.extra) entry.extra = std::make_unique<Extra>();
  return *entry.extra;
}

bool CandidateModel::add(const std::wstring& key, const std::wstring& text,
                         std::unique_ptr<Found> found) {
  const std::uint64_t hash = hashOf(key);
  if (listed(key, hash)) return false;
  hashes_.insert(hash);
  // With four slots and the gap at slot 1, the gap moves to slot 3, the resize leaves three
  // entries and the new one takes slot 3.
  moveGapTo(static_cast<std::size_t>(Count()));
  entries_.resize(gapStart_);  // the gap at the end is dropped
  Entry& entry = entries_.emplace_back();
  entry.key = key;
  entry.keyHash = hash;
  if (text != key) extra(entry).text = std::make_unique<std::wstring>(text);
  entry.found = std::move(found);
  gapStart_ = gapEnd_ = entries_.size();
  return true;
}

bool CandidateModel::addFolderRow(const std::wstring& key, const std::wstring& text) {
  if (!add(key, text)) return false;
  // add appends, so the new entry is at the last position.
  at(Count()).folderRow = true;
  ++folderRowCount_;
  return true;
}

const CandidateModel::Found* CandidateModel::found(int position) const {
  return valid(position) ? at(position).found.get() : nullptr;
}

bool CandidateModel::isFolderRow(int position) const {
  return valid(position) && at(position).folderRow;
}

bool CandidateModel::removeAt(int position) {
  if (!valid(position)) return false;
  moveGapTo(static_cast<std::size_t>(position - 1));
  // The gap now ends right before the entry to remove.
  Entry& entry = entries_[gapEnd_];
  hashes_.eraseOne(entry.keyHash);
  if (entry.selected) --selectedCount_;
  if (entry.folderRow) --folderRowCount_;
  // Frees the entry's strings and found data now, since the slot itself stays in the vector; the
  // hash and flags had to be read before this.
  entry = Entry{};
  ++gapEnd_;
  return true;
}

void CandidateModel::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  hashes_.clear();
  gapStart_ = gapEnd_ = 0;
  selectedCount_ = 0;
  folderRowCount_ = 0;
}

// The pointer leads into the entry itself, so it may dangle once the list is added to, removed
// from or cleared.
const std::wstring* CandidateModel::key(int position) const {
  return valid(position) ? &at(position).key : nullptr;
}

const std::wstring* CandidateModel::text(int position) const {
  if (!valid(position)) return nullptr;
  const Entry& entry = at(position);
  return entry.extra && entry.extra->text ? entry.extra->text.get() : &entry.key;
}

bool CandidateModel::setText(int position, const std::wstring& text) {
  if (!valid(position)) return false;
  Entry& entry = at(position);
  if (text == entry.key) {
    // Drops just the text; a reason or colour in the same block stays.
    if (entry.extra) entry.extra->text.reset();
  } else {
    extra(entry).text = std::make_unique<std::wstring>(text);
  }
  return true;
}

const std::wstring* CandidateModel::reason(int position) const {
  if (!valid(position)) return nullptr;
  const Entry& entry = at(position);
  return entry.extra ? entry.extra->reason.get() : nullptr;
}

bool CandidateModel::setReason(int position, const std::wstring& reason) {
  if (!valid(position)) return false;
  extra(at(position)).reason = std::make_unique<std::wstring>(reason);
  return true;
}

std::uint32_t CandidateModel::color(int position, std::uint32_t otherwise) const {
  if (!valid(position)) return otherwise;
  const Entry& entry = at(position);
  // The separate flag lets any value, 0 included, be a set colour.
  return entry.extra && entry.extra->hasColor ? entry.extra->color : otherwise;
}

bool CandidateModel::setColor(int position, std::uint32_t color) {
  if (!valid(position)) return false;
  Extra& extra = this->extra(at(position));
  extra.color = color;
  extra.hasColor = true;
  return true;
}

bool CandidateModel::selected(int position) const {
  return valid(position) && at(position).selected;
}

bool CandidateModel::setSelected(int position, bool selected) {
  if (!valid(position)) return false;
  Entry& entry = at(position);
  // Counted on a real change alone, so repeating a call does not count the row twice.
  if (entry.selected != selected) selectedCount_ += selected ? 1 : -1;
  entry.selected = selected;
  return true;
}

void CandidateModel::selectAll(bool selected) {
  for (int position = 1; position <= Count(); ++position) at(position).selected = selected;
  selectedCount_ = selected ? Count() : 0;
}

}  // namespace window
