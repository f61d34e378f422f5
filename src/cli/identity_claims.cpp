/*
 * Keeps one record per file identity, so that threads can settle which task handles a file. Each
 * public call mixes the identity once; the mixed value picks the shard, then the starting slot
 * inside it. A slot goes from free to claimed to reported, or straight from free to reported, and
 * never becomes free again.
 */
#include "cli/identity_claims.h"

namespace cli {
namespace {

// 64 bits whatever the size of size_t: the shard is taken from its high bits, the slot from the
// rest.
std::uint64_t mixedIdentity(const platform::FileIdentity& identity) {
  return identity.index * 0x9E3779B97F4A7C15ull ^ identity.volume;
}

}  // namespace

bool IdentityClaims::claim(const platform::FileIdentity& identity, const Task* task) {
  const std::uint64_t mixed = mixedIdentity(identity);
  return shardOf(mixed).claim(identity, mixed, task);
}

bool IdentityClaims::reported(const platform::FileIdentity& identity) {
  const std::uint64_t mixed = mixedIdentity(identity);
  return shardOf(mixed).reported(identity, mixed);
}

const Task* IdentityClaims::owner(const platform::FileIdentity& identity) {
  const std::uint64_t mixed = mixedIdentity(identity);
  return shardOf(mixed).owner(identity, mixed);
}

// Probes linearly from the low bits, wrapping at the end, and returns the identity's slot or the
// free one where it would go. The caller holds the lock and sees to it that the table has a free
// slot, or the loop would not end.
IdentityClaims::Slot* IdentityClaims::Shard::find(const platform::FileIdentity& identity,
                                                  std::uint64_t mixed) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(mixed) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.task == 0 || slot.identity == identity) return &slot;
  }
}

// Keeps the table at most three quarters full: of 64 slots the 48th entry still fits (48 * 4 = 64
// * 3), the 49th doubles the table to 128. Sizes stay powers of two, as the mask in find requires.
void IdentityClaims::Shard::growIfFull() {
  if ((used_ + 1) * 4 <= slots_.size() * 3) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.task != 0) *find(slot.identity, mixedIdentity(slot.identity)) = slot;
  }
}

// The task must not be null, since 0 marks a free slot. A file already reported is refused too.
bool IdentityClaims::Shard::claim(const platform::FileIdentity& identity, std::uint64_t mixed,
                                  const Task* task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Comes before find, because growing would invalidate the slot pointer.
  growIfFull();
  Slot* slot = find(identity, mixed);
  if (slot->task != 0) return false;
  slot->identity = identity;
  slot->task = reinterpret_cast<std::uintptr_t>(task);
  ++used_;
  return true;
}

const Task* IdentityClaims::Shard::owner(const platform::FileIdentity& identity,
                                         std::uint64_t mixed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_.empty()) return nullptr;
  const Slot* slot = find(identity, mixed);
  // Task addresses are even, so the lowest bit tells the reported mark from an address.
  if (slot->task == 0 || (slot->task & 1) != 0) return nullptr;
  return reinterpret_cast<const Task*>(slot->task);
}

bool IdentityClaims::Shard::reported(const platform::FileIdentity& identity, std::uint64_t mixed) {
  std::lock_guard<std::mutex> lock(mutex_);
  growIfFull();
  Slot* slot = find(identity, mixed);
  if (slot->task == 0) {
    slot->identity = identity;
    ++used_;
  }
  const bool already = (slot->task & 1) != 0;
  // The task may go once it is printed: from here on only the mark is kept.
  slot->task = 1;
  return already;
}

}  // namespace cli
