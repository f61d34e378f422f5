#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cli/identity_claims.h"
#include "cli/task.h"
#include "engine/wake_one.h"

namespace cli {

// The run's tasks in the order they were handed in, from the adding thread to the workers and
// on to the printing thread (the adding thread too), which prints their lines in that order.
//
// Who owns what when:
// - A task is made under the lock by the adding thread. One made finished (a failure or a
//   passing-over that needs no work) is published as it is made, and no worker ever takes it.
// - A pending task is taken, under the lock, by one worker alone (or by the printing thread
//   when there are no workers). Until it publishes the outcome, that worker alone writes the
//   task; others read only its outcome.
// - The worker gives back all it holds of the task (its file, and with it the folder held open
//   for it) before it publishes; the outcome is the last thing it writes, and after it the
//   worker touches nothing of that task again, not even to look.
// - A task whose outcome is published is the printing thread's, which reads it, prints its
//   line, and alone destroys it, once the line is printed. A duplicate's line is printed from
//   the task that has its file, which is printed after it or has been printed, and then says
//   nothing (see IdentityClaims).
class OrderedQueue {
 public:
  struct NewFile {
    platform::FileLocation file;
    platform::PathString shown;
    bool foundInWalk;
  };

  OrderedQueue(IdentityClaims& claims, std::size_t workers);

  // The adding thread's: files to be worked on, in order; they are moved from.
  void add(std::vector<NewFile>& files);
  // The adding thread's: a task that needs no work, in its place among the files.
  void addFinished(platform::PathString shown, std::string reason, Outcome outcome);
  // Tasks handed in and not yet printed.
  std::size_t unprinted();
  // Whether tasks wait for a worker while none sleeps.
  bool waiting();

  // A share of the pending tasks, for one worker; false once the queue is closed with nothing
  // pending (with wait), or at once when nothing is pending (without: the printing thread).
  bool take(std::vector<Task*>& batch, bool wait);
  // After a batch's outcomes are published: a printing thread that waits for one looks again.
  void published();
  // No more tasks come: the workers end once nothing is pending.
  void close();

  enum class Printing { Ready, NotReady, AllPrinted };
  // The printing thread's: the tasks whose lines are ready, in order, from the first line not
  // printed; the tasks of the lines printed since the last call are destroyed first. While
  // more than mostLeft are unprinted, waits for the first to be ready.
  Printing ready(std::vector<const Task*>& run, std::size_t mostLeft);

 private:
  bool isReady(const Task& task);

  IdentityClaims& claims_;
  const std::size_t workers_;
  std::mutex mutex_;
  engine::WakeOne sleepers_;
  std::condition_variable published_;
  // Tasks from number first_ on (a deque: tasks keep their place in memory as more are added
  // and as printed ones go); next_ and printed_ count from the run's first task.
  std::deque<Task> tasks_;
  std::size_t first_ = 0, next_ = 0, printed_ = 0;
  bool closed_ = false;
};

}  // namespace cli
