#include "cli/ordered_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::Outcome;
using cli::Task;
using Printing = cli::OrderedQueue::Printing;

constexpr std::size_t kNeverWait = static_cast<std::size_t>(-1);

std::vector<cli::OrderedQueue::NewFile> files(std::initializer_list<const char*> names) {
  std::vector<cli::OrderedQueue::NewFile> made;
  for (const std::string name : names) {
    const platform::PathString path(name.begin(), name.end());
    made.push_back({platform::FileLocation(path), path, true});
  }
  return made;
}

std::vector<std::string> shown(const std::vector<const Task*>& run) {
  std::vector<std::string> names;
  for (const Task* task : run) {
    names.emplace_back();
    for (const platform::PathChar c : task->shown) names.back().push_back(static_cast<char>(c));
  }
  return names;
}

// A finished task is the printing thread's from the moment it is made: a worker that took it
// would touch it while it is printed and destroyed.
TEST(OrderedQueue, WorkersAreGivenOnlyPendingTasks) {
  cli::IdentityClaims claims;
  cli::OrderedQueue queue(claims, 1);
  auto first = files({"a", "b"});
  queue.add(first);
  queue.addFinished(BOMCUT_PATH("failed"), "why", Outcome::Failed);
  auto second = files({"c"});
  queue.add(second);
  queue.addFinished(BOMCUT_PATH("passed over"), "why", Outcome::Skipped);
  auto third = files({"d"});
  queue.add(third);

  std::vector<std::string> taken;
  std::vector<Task*> batch;
  while (queue.take(batch, false)) {
    for (Task* task : batch) {
      EXPECT_EQ(task->outcome, Outcome::Pending)
          << std::string(task->shown.begin(), task->shown.end());
      taken.emplace_back(task->shown.begin(), task->shown.end());
      task->outcome = Outcome::Unmarked;
    }
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Lines come out in the order the files came in, each once, whatever order the work ends in;
// a duplicate waits for the task that has its file.
TEST(OrderedQueue, LinesAreReadyInTheOrderTheFilesCameIn) {
  cli::IdentityClaims claims;
  cli::OrderedQueue queue(claims, 4);
  auto added = files({"dup", "owner", "last"});
  queue.add(added);
  std::vector<Task*> batch, all;
  while (queue.take(batch, false)) all.insert(all.end(), batch.begin(), batch.end());
  ASSERT_EQ(all.size(), 3u);
  Task& duplicate = *all[0];
  Task& owner = *all[1];
  Task& last = *all[2];
  owner.identity = duplicate.identity = platform::FileIdentity{1, 2};
  ASSERT_TRUE(claims.claim(owner.identity, &owner));
  ASSERT_FALSE(claims.claim(duplicate.identity, &duplicate));

  std::vector<const Task*> run;
  last.outcome = Outcome::Changed;
  duplicate.outcome = Outcome::Duplicate;
  EXPECT_EQ(queue.ready(run, kNeverWait), Printing::NotReady) << "the owner is still at work";
  EXPECT_TRUE(run.empty());

  owner.outcome = Outcome::Changed;
  EXPECT_EQ(queue.ready(run, kNeverWait), Printing::Ready);
  EXPECT_EQ(shown(run), (std::vector<std::string>{"dup", "owner", "last"}));
  EXPECT_EQ(queue.ready(run, kNeverWait), Printing::AllPrinted);
  EXPECT_EQ(queue.unprinted(), 0u);
}

}  // namespace
