#include "window/hash_multiset.h"

namespace window {

std::size_t HashMultiset::home(std::uint64_t value) const {
  // Fibonacci hashing spreads hashes whose low bits are alike.
  return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

void HashMultiset::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
  size_ = 0;
  for (const std::uint64_t value : old) {
    if (value != 0) insert(value);
  }
}

void HashMultiset::insert(std::uint64_t hash) {
  // At most half full, so that probes stay short.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t value = stored(hash);
  std::size_t i = home(value);
  while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = value;
  ++size_;
}

bool HashMultiset::contains(std::uint64_t hash) const {
  if (slots_.empty()) return false;
  const std::uint64_t value = stored(hash);
  for (std::size_t i = home(value); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == value) return true;
  }
  return false;
}

bool HashMultiset::eraseOne(std::uint64_t hash) {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t value = stored(hash);
  std::size_t hole = home(value);
  while (slots_[hole] != value) {
    if (slots_[hole] == 0) return false;
    hole = (hole + 1) & mask;
  }
  // Backward shift: each later value of the run that may sit in the hole moves into it, so that
  // no value is cut off from its home by an empty slot.
  for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const std::size_t wanted = home(slots_[next]);
    const bool reachesHole = hole <= next ? (wanted <= hole || wanted > next)
                                          : (wanted <= hole && wanted > next);
    if (reachesHole) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = 0;
  --size_;
  return true;
}

void HashMultiset::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  size_ = 0;
}

}  // namespace window
