#include "cli/ordered_queue.h"

#include <algorithm>

namespace cli {
namespace {

// The most a worker takes at once: enough to spare it a look at the lock for each file, few
// enough that the lines come out in order soon.
constexpr std::size_t kMostTaken = 16;

}  // namespace

OrderedQueue::OrderedQueue(IdentityClaims& claims, std::size_t workers)
    : claims_(claims), workers_(workers) {}

void OrderedQueue::add(std::vector<NewFile>& files) {
  if (files.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (NewFile& file : files) {
      Task& task = tasks_.emplace_back();
      task.file = std::move(file.file);
      task.shown = std::move(file.shown);
      task.foundInWalk = file.foundInWalk;
    }
    wake = sleepers_.want(true);
  }
  files.clear();
  if (wake) sleepers_.notify();
}

void OrderedQueue::addFinished(platform::PathString shown, std::string reason, Outcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  Task& task = tasks_.emplace_back();
  task.shown = std::move(shown);
  task.reason = std::move(reason);
  task.outcome = outcome;
}

std::size_t OrderedQueue::unprinted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_ + tasks_.size() - printed_;
}

bool OrderedQueue::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::max(next_, first_) < first_ + tasks_.size() && sleepers_.sleeping() == 0;
}

bool OrderedQueue::take(std::vector<Task*>& batch, bool wait) {
  batch.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  const auto end = [&] { return first_ + tasks_.size(); };
  for (;;) {
    if (wait) sleepers_.sleepUntil(lock, [&] { return closed_ || next_ < end(); });
    next_ = std::max(next_, first_);  // the tasks printed and gone were done
    // Only pending tasks are taken: a finished one is the printing thread's, which may destroy
    // it at any moment.
    while (next_ < end() && tasks_[next_ - first_].outcome != Outcome::Pending) ++next_;
    if (next_ < end()) break;
    if (closed_ || !wait) return false;
  }
  // A share of what waits, so that every worker has some and none comes back for each.
  const std::size_t share =
      std::clamp<std::size_t>((end() - next_) / std::max<std::size_t>(1, workers_), 1, kMostTaken);
  while (batch.size() < share && next_ < end()) {
    Task& task = tasks_[next_++ - first_];
    if (task.outcome == Outcome::Pending) batch.push_back(&task);
  }
  const bool wakeNext = wait && sleepers_.want(next_ < end());
  lock.unlock();
  if (wakeNext) sleepers_.notify();
  return true;
}

void OrderedQueue::published() {
  // Under the lock, so that the printing thread cannot miss it between its look and its wait.
  { std::lock_guard<std::mutex> lock(mutex_); }
  published_.notify_all();
}

void OrderedQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  sleepers_.wakeAll();
}

bool OrderedQueue::isReady(const Task& task) {
  const Outcome outcome = task.outcome;
  if (outcome == Outcome::Pending) return false;
  if (outcome != Outcome::Duplicate) return true;
  // Reported already (and then never printed again), or waiting for the task that has it.
  const Task* owner = claims_.owner(task.identity);
  return owner == nullptr || owner->outcome != Outcome::Pending;
}

OrderedQueue::Printing OrderedQueue::ready(std::vector<const Task*>& run, std::size_t mostLeft) {
  run.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  for (; first_ < printed_; ++first_) tasks_.pop_front();
  const std::size_t end = first_ + tasks_.size();
  if (printed_ == end) return Printing::AllPrinted;
  const Task& first = tasks_[printed_ - first_];
  if (!isReady(first)) {
    if (end - printed_ <= mostLeft) return Printing::NotReady;
    published_.wait(lock, [&] { return isReady(first); });
  }
  // Every line that is ready in a row, under one look at the lock.
  while (printed_ < end && isReady(tasks_[printed_ - first_])) {
    run.push_back(&tasks_[printed_++ - first_]);
  }
  return Printing::Ready;
}

}  // namespace cli
