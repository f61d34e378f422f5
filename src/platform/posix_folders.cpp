#include "platform/posix_folders.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_error.h"

namespace platform {

class FolderPool {
 public:
  FolderPool() {
    // A quarter of what the process may open, and no more than a walk gains from, so that the
    // files in work, the listings and whatever else the program opens find descriptors.
    struct rlimit limit {};
    rlim_t files = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      files = limit.rlim_cur;
    }
    capacity_ = std::clamp<std::size_t>(static_cast<std::size_t>(files / 4), 8, 4096);
  }

  std::mutex mutex;

  // Without the lock: the folder's descriptor, counted as in use, when it is open; -1 when not.
  static int pinIfOpen(PosixFolder& folder) {
    int pins = folder.pins_.load(std::memory_order_acquire);
    while (pins > 0) {
      if (folder.pins_.compare_exchange_weak(pins, pins + 1, std::memory_order_acquire)) {
        return folder.fd_;
      }
    }
    return -1;
  }

  // With the lock held: the folder's descriptor, opened again if need be, counted as in use.
  int use(PosixFolder& folder, SystemError& error) {
    if (folder.fd_ >= 0) {
      folder.pins_.fetch_add(1, std::memory_order_acquire);
      open_.splice(open_.end(), open_, folder.place_);
      return folder.fd_;
    }
    // The folders between it and the nearest one still open, the nearest last.
    std::vector<PosixFolder*> closed;
    PosixFolder* open = &folder;
    while (open != nullptr && open->fd_ < 0) {
      closed.push_back(open);
      open = open->parent_.get();
    }
    if (open == nullptr) {  // a walk's first folder never gives its descriptor back
      error = errorFromErrno(ESTALE);
      return -1;
    }
    open->pins_.fetch_add(1, std::memory_order_acquire);
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
      PosixFolder& child = **it;
      const int fd =
          ::openat(open->fd_, child.name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int openError = errno;
      open->pins_.fetch_sub(1, std::memory_order_release);
      if (fd < 0) {
        error = errorFromErrno(openError);
        return -1;
      }
      struct stat info;
      if (::fstat(fd, &info) != 0 || info.st_dev != child.device_ || info.st_ino != child.inode_) {
        ::close(fd);
        error = errorFromErrno(ESTALE);
        error.message = "the folder was moved or replaced during the search";
        return -1;
      }
      hold(child, fd);
      child.pins_.fetch_add(1, std::memory_order_acquire);
      evictBeyondCapacity();
      open = &child;
    }
    return folder.fd_;
  }

  void hold(PosixFolder& folder, int fd) {
    folder.fd_ = fd;
    folder.place_ = open_.insert(open_.end(), &folder);
    folder.pins_.store(1, std::memory_order_release);
  }

  // Gives the descriptor back when nobody uses it; false when somebody does.
  bool release(PosixFolder& folder) {
    int unused = 1;
    if (!folder.pins_.compare_exchange_strong(unused, 0, std::memory_order_acq_rel)) return false;
    open_.erase(folder.place_);
    ::close(folder.fd_);
    folder.fd_ = -1;
    return true;
  }

  // The longest unused descriptors go first (the order is that of the uses that had to take
  // the lock); a walk's first folder keeps its own.
  void evictBeyondCapacity() {
    for (auto it = open_.begin(); open_.size() > capacity_ && it != open_.end();) {
      PosixFolder& folder = **it++;
      if (folder.parent_ != nullptr) release(folder);
    }
  }

 private:
  std::list<PosixFolder*> open_;  // every folder whose descriptor is open, least recent first
  std::size_t capacity_;
};

namespace {

// Never destroyed: folders may still be released while the program's statics are.
FolderPool& pool() {
  static FolderPool* const instance = new FolderPool;
  return *instance;
}

}  // namespace

PosixFolder::~PosixFolder() {
  {
    std::lock_guard<std::mutex> lock(pool().mutex);
    if (fd_ >= 0) pool().release(*this);
  }
  // The last owner of a deep chain of folders would release each inside the release of the one
  // below it, as deep as the tree: the chain is let go of one folder at a time instead.
  std::shared_ptr<PosixFolder> above = std::move(parent_);
  while (above && above.use_count() == 1) {
    std::shared_ptr<PosixFolder> next = std::move(above->parent_);
    above = std::move(next);
  }
}

// Every probe of a walk takes its folder's descriptor: the lock, which all of them would queue
// for, is taken only when the descriptor has to be opened again.
FolderDescriptor::FolderDescriptor(PosixFolder& folder) : folder_(folder) {
  fd_ = FolderPool::pinIfOpen(folder);
  if (fd_ >= 0) return;
  std::lock_guard<std::mutex> lock(pool().mutex);
  fd_ = pool().use(folder, error_);
}

FolderDescriptor::~FolderDescriptor() {
  if (fd_ >= 0) folder_.pins_.fetch_sub(1, std::memory_order_release);
}

std::shared_ptr<PosixFolder> adoptFolder(std::shared_ptr<PosixFolder> parent, PathString name,
                                         int fd, SystemError& error) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = errorFromErrno(errno);
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<PosixFolder> folder;
  try {
    folder =
        std::make_shared<PosixFolder>(std::move(parent), std::move(name), info.st_dev, info.st_ino);
  } catch (...) {
    ::close(fd);
    throw;
  }
  std::lock_guard<std::mutex> lock(pool().mutex);
  pool().hold(*folder, fd);
  pool().evictBeyondCapacity();
  return folder;
}

}  // namespace platform
