#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "cli/task.h"
#include "platform/file_system.h"

namespace cli {

// Who handles a file, by its identity, for the whole run: a file reached under several paths is
// handled once. Slots in open addressing, spread over shards that each have a lock of their own:
// every worker claims every file it probes, and one lock for all would have them queue; a hash
// table of nodes would cost several times the identity itself for each file.
class IdentityClaims {
 public:
  // True when `task` is the first to come to the file, which is then its own.
  bool claim(const platform::FileIdentity& identity, const Task* task);
  // Whether the file was reported already; marks it reported, after which its task may go.
  // The printing thread's.
  bool reported(const platform::FileIdentity& identity);
  // The task that has the file; nothing once the file is reported.
  const Task* owner(const platform::FileIdentity& identity);

 private:
  struct Slot {
    platform::FileIdentity identity;
    std::uintptr_t task = 0;  // the task's address, and 1 once the file is reported
  };
  class Shard {
   public:
    bool claim(const platform::FileIdentity& identity, std::uint64_t mixed, const Task* task);
    bool reported(const platform::FileIdentity& identity, std::uint64_t mixed);
    const Task* owner(const platform::FileIdentity& identity, std::uint64_t mixed);

   private:
    Slot* find(const platform::FileIdentity& identity, std::uint64_t mixed);
    void growIfFull();
    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
  };
  static constexpr std::size_t kShards = 64;
  Shard& shardOf(std::uint64_t mixed) { return shards_[(mixed >> 58) % kShards]; }
  Shard shards_[kShards];
};

}  // namespace cli
