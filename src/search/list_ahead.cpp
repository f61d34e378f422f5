#include "search/list_ahead.h"

#include <cstdint>
#include <system_error>
#include <utility>

namespace search {
namespace {

using platform::PathString;

// Results held ready at once: enough to keep the threads busy across many small folders, few
// enough that their listings and folders (each holding a descriptor while it can) stay small.
constexpr std::size_t kHeld = 256;
// And beyond them, for the folders the walk needs before every one held: a depth-first walk
// needs a folder's subfolders before that folder's siblings, which in a wide folder would take
// the whole budget ahead and leave the walk to open and list everything below by itself (at
// 1,000,000 files in folders of 1,000 it listed half the folders itself).
constexpr std::size_t kMostHeld = 4 * kHeld;

}  // namespace

class ListAhead::Task {
 public:
  Task(platform::Folder parent, PathString name, std::uint64_t volume, std::uint64_t generation)
      : parent(std::move(parent)), name(std::move(name)), volume(volume), generation(generation) {}

  enum class State { Queued, Running, Done, Gone };

  // The folder's own steps, as the walk would take them.
  void run(platform::FileSystemObject& fileSystem, const PathString& mask) {
    try {
      result.folder = fileSystem.OpenSubFolder(parent, name, result.openError);
    } catch (...) {
      result.openFailure = std::current_exception();
      return;
    }
    if (!result.folder) return;
    try {
      platform::SystemError error;
      const auto identity = fileSystem.FolderIdentity(*result.folder, error);
      if (!identity || identity->volume != volume) return;
    } catch (...) {
      // Met by the walk where it would have listed the folder.
      result.listed = true;
      result.entriesFailure = std::current_exception();
      return;
    }
    result.listed = true;
    try {
      result.entries = fileSystem.FindFirstIn(*result.folder, mask, result.entriesError);
    } catch (...) {
      result.entriesFailure = std::current_exception();
      return;
    }
    try {
      result.subfolders = fileSystem.SubFolderNames(*result.folder, result.subfoldersError);
    } catch (...) {
      result.subfoldersFailure = std::current_exception();
    }
  }

  const platform::Folder parent;
  const PathString name;
  const std::uint64_t volume;      // the parent's
  const std::uint64_t generation;  // of its queue() call: a later one is needed sooner
  State state = State::Queued;
  ListedFolder result;
  bool held = false;  // counted in held_: run by a thread of the pool
};

ListAhead::ListAhead(platform::FileSystemObject& fileSystem, PathString mask, unsigned threads)
    : fileSystem_(fileSystem), mask_(std::move(mask)), threadsWanted_(threads) {}

ListAhead::~ListAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that no thread can miss it between its test and its sleep. A folder
    // being listed is finished first; tasks still queued are never begun.
    ending_ = true;
  }
  wanted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::vector<std::shared_ptr<ListAhead::Task>> ListAhead::queue(
    const platform::Folder& parent, const std::vector<PathString>& names) {
  std::vector<std::shared_ptr<Task>> tasks(names.size());
  if (names.empty()) return tasks;
  // Started with the first subfolder: a walk of one folder alone starts no thread.
  if (!started_) {
    started_ = true;
    threads_.reserve(threadsWanted_);
    try {
      for (unsigned i = 0; i < threadsWanted_; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // A limit on threads: fewer, or none; the walk lists what nobody began itself.
    }
  }
  if (threads_.empty()) return tasks;
  platform::SystemError error;
  const auto identity = fileSystem_.FolderIdentity(parent, error);
  if (!identity) return tasks;
  ++generations_;
  for (std::size_t i = 0; i < names.size(); ++i) {
    tasks[i] = std::make_shared<Task>(parent, names[i], identity->volume, generations_);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.begin(), tasks.begin(), tasks.end());
  }
  wanted_.notify_all();
  return tasks;
}

bool ListAhead::mayHold(const Task& next) const {
  if (held_ < kHeld) return true;
  return held_ < kMostHeld &&
         (heldGenerations_.empty() || next.generation >= *heldGenerations_.rbegin());
}

void ListAhead::letGo(const Task& task) {
  --held_;
  heldGenerations_.erase(heldGenerations_.find(task.generation));
}

void ListAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [&] { return ending_ || (!queue_.empty() && mayHold(*queue_.front())); });
    if (ending_) return;
    const std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    if (task->state != Task::State::Queued) continue;
    task->state = Task::State::Running;
    task->held = true;
    ++held_;
    heldGenerations_.insert(task->generation);
    lock.unlock();
    task->run(fileSystem_, mask_);
    lock.lock();
    if (task->state == Task::State::Gone) {
      letGo(*task);
      ListedFolder unwanted = std::move(task->result);
      lock.unlock();  // its folder goes without the lock
      unwanted = {};
      lock.lock();
      continue;
    }
    task->state = Task::State::Done;
    done_.notify_all();
  }
}

ListedFolder ListAhead::take(const std::shared_ptr<Task>& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (task->state == Task::State::Queued) {
    task->state = Task::State::Running;
    lock.unlock();
    task->run(fileSystem_, mask_);
    return std::move(task->result);
  }
  done_.wait(lock, [&] { return task->state == Task::State::Done; });
  task->state = Task::State::Gone;
  if (task->held) {
    letGo(*task);
    wanted_.notify_one();
  }
  return std::move(task->result);
}

void ListAhead::drop(const std::shared_ptr<Task>& task) {
  ListedFolder unwanted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Task::State state = task->state;
    task->state = Task::State::Gone;
    if (state != Task::State::Done) return;  // a thread on it lets go of it itself
    letGo(*task);
    unwanted = std::move(task->result);
  }
  wanted_.notify_one();
}

}  // namespace search
