#include "window/candidate_model.h"

#include <utility>

namespace window {

CandidateModel::Entry& CandidateModel::at(int position) {
  const auto index = static_cast<std::size_t>(position - 1);
  return entries_[index < gapStart_ ? index : index + gapLength()];
}

const CandidateModel::Entry& CandidateModel::at(int position) const {
  const auto index = static_cast<std::size_t>(position - 1);
  return entries_[index < gapStart_ ? index : index + gapLength()];
}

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

bool CandidateModel::add(const std::wstring& key, const std::wstring& text) {
  std::wstring folded = fold_(key);
  if (!foldedKeys_.insert(std::move(folded)).second) return false;
  moveGapTo(static_cast<std::size_t>(Count()));
  entries_.resize(gapStart_);  // the gap at the end is dropped
  Entry& entry = entries_.emplace_back();
  entry.key = key;
  if (text != key) entry.text = std::make_unique<std::wstring>(text);
  gapStart_ = gapEnd_ = entries_.size();
  return true;
}

bool CandidateModel::removeAt(int position) {
  if (!valid(position)) return false;
  moveGapTo(static_cast<std::size_t>(position - 1));
  Entry& entry = entries_[gapEnd_];
  foldedKeys_.erase(fold_(entry.key));
  if (entry.selected) --selectedCount_;
  entry = Entry{};
  ++gapEnd_;
  return true;
}

void CandidateModel::clear() {
  entries_.clear();
  foldedKeys_.clear();
  gapStart_ = gapEnd_ = 0;
  selectedCount_ = 0;
}

const std::wstring* CandidateModel::key(int position) const {
  return valid(position) ? &at(position).key : nullptr;
}

const std::wstring* CandidateModel::text(int position) const {
  if (!valid(position)) return nullptr;
  const Entry& entry = at(position);
  return entry.text ? entry.text.get() : &entry.key;
}

bool CandidateModel::setText(int position, const std::wstring& text) {
  if (!valid(position)) return false;
  Entry& entry = at(position);
  if (text == entry.key) {
    entry.text.reset();
  } else {
    entry.text = std::make_unique<std::wstring>(text);
  }
  return true;
}

const std::wstring* CandidateModel::reason(int position) const {
  return valid(position) ? at(position).reason.get() : nullptr;
}

bool CandidateModel::setReason(int position, const std::wstring& reason) {
  if (!valid(position)) return false;
  at(position).reason = std::make_unique<std::wstring>(reason);
  return true;
}

std::uint32_t CandidateModel::color(int position, std::uint32_t otherwise) const {
  if (!valid(position) || !at(position).hasColor) return otherwise;
  return at(position).color;
}

bool CandidateModel::setColor(int position, std::uint32_t color) {
  if (!valid(position)) return false;
  at(position).color = color;
  at(position).hasColor = true;
  return true;
}

bool CandidateModel::selected(int position) const { return valid(position) && at(position).selected; }

bool CandidateModel::setSelected(int position, bool selected) {
  if (!valid(position)) return false;
  Entry& entry = at(position);
  if (entry.selected != selected) selectedCount_ += selected ? 1 : -1;
  entry.selected = selected;
  return true;
}

void CandidateModel::selectAll(bool selected) {
  for (int position = 1; position <= Count(); ++position) at(position).selected = selected;
  selectedCount_ = selected ? Count() : 0;
}

}  // namespace window
