#pragma once

#include <sys/types.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_listing.h"

namespace platform {

// A folder of a walk, known by its device and inode and held by a descriptor. Descriptors are
// few (a process may have some thousands) while a walk can be deeper and files waiting for the
// workers can sit in more folders than that, so a folder not in use may give its descriptor
// back; it is opened again from its parent, by name and without following a link, and is used
// again only when it is still the same folder.
class PosixFolder final : public FolderHandle {
 public:
  PosixFolder(std::shared_ptr<PosixFolder> parent, PathString name, dev_t device, ino_t inode)
      : parent_(std::move(parent)), name_(std::move(name)), device_(device), inode_(inode) {}
  ~PosixFolder() override;

  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // The listing that FindFirstIn read, kept for SubFolderNames, so that a folder is listed
  // once. The own of the thread that lists the folder: the walk's, or one listing ahead for it
  // until it hands the folder over.
  std::optional<std::vector<DirectoryEntry>> listing;

 private:
  friend class FolderDescriptor;
  friend class FolderPool;

  std::shared_ptr<PosixFolder> parent_;  // nothing for the folder a walk began in
  const PathString name_;                // in the parent
  const dev_t device_;
  const ino_t inode_;
  // Changed under the pool's lock only while pins_ is 0.
  int fd_ = -1;
  // One pin for the open descriptor and one for each user of it: 0 while it is given back.
  // A user with the descriptor open pins it without the lock; the pool gives it back only by
  // taking the last pin from 1 to 0, so never while anyone uses it.
  std::atomic<int> pins_{0};
  std::list<PosixFolder*>::iterator place_;  // in the pool's list while fd_ is open; the lock's
};

// The descriptor of a folder for as long as this object lives: opened again if the folder had
// given it back. An invalid descriptor (get() < 0) comes with the reason in error().
class FolderDescriptor {
 public:
  explicit FolderDescriptor(PosixFolder& folder);
  ~FolderDescriptor();
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;

  int get() const { return fd_; }
  const SystemError& error() const { return error_; }

 private:
  PosixFolder& folder_;
  int fd_ = -1;
  SystemError error_;
};

// Makes the folder that `fd` (an open folder descriptor, now the folder's) refers to.
std::shared_ptr<PosixFolder> adoptFolder(std::shared_ptr<PosixFolder> parent, PathString name,
                                         int fd, SystemError& error);

}  // namespace platform
