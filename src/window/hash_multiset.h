#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace window {

// A multiset of 64-bit hashes in one flat table (linear probing, eight bytes a slot), for
// lists of millions of entries where a node per entry would cost three times as much.
class HashMultiset {
 public:
  void insert(std::uint64_t hash);
  // Removes one copy; false when there is none.
  bool eraseOne(std::uint64_t hash);
  bool contains(std::uint64_t hash) const;
  void clear();
  std::size_t size() const { return size_; }

 private:
  // 0 marks an empty slot; a hash of 0 is kept as 1, which only makes two hashes equal.
  static std::uint64_t stored(std::uint64_t hash) { return hash == 0 ? 1 : hash; }
  std::size_t home(std::uint64_t value) const;
  void grow();

  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace window
