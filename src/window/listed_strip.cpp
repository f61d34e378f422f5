#include "window/listed_strip.h"

#include "engine/bom_probe.h"
#include "platform/win32_text.h"
#include "window/bom_routines.h"

namespace window {
namespace {

std::wstring reasonOf(const platform::SystemError& error) {
  if (error.notFound || error.isLink) return kFolderMoved;
  return platform::wideFromUtf8(error.message);
}

StripAnswer answerFrom(const engine::StripResult& strip) {
  StripAnswer answer;
  switch (strip.outcome) {
    case engine::StripOutcome::Stripped:
      answer.stripped = true;
      return answer;
    case engine::StripOutcome::NotMarked:
      answer.whyNot = platform::wideFromUtf8(kNoMarkReason);
      return answer;
    case engine::StripOutcome::Failed:
      break;
  }
  answer.whyNot = strip.error.isLink ? L"Файл заменён ссылкой после поиска"
                                     : platform::wideFromUtf8(strip.error.message);
  return answer;
}

}  // namespace

const platform::Folder* ListedStrip::reach(
    const std::shared_ptr<const CandidateModel::ListedFolder>& listed, std::wstring& whyNot) {
  if (reached_ != listed) {
    reached_ = listed;
    refusal_.clear();
    if (start_ == nullptr || *start_ != *listed->start) {
      chain_.clear();
      names_.clear();
    }
    std::size_t common = 0;
    while (common < names_.size() && common < listed->names.size() &&
           names_[common] == listed->names[common]) {
      ++common;
    }
    if (chain_.size() > common + 1) chain_.erase(chain_.begin() + common + 1, chain_.end());
    names_.resize(common);
    platform::SystemError error;
    if (chain_.empty()) {
      // The folder the user named: a link there is followed, as the search followed it.
      std::optional<platform::Folder> start = fileSystem_.OpenFolder(*listed->start, error);
      if (start) {
        chain_.push_back(std::move(*start));
        start_ = listed->start;
      }
    }
    for (std::size_t i = common; !chain_.empty() && i < listed->names.size(); ++i) {
      std::optional<platform::Folder> below =
          fileSystem_.OpenSubFolder(chain_.back(), listed->names[i], error);
      if (!below) break;
      chain_.push_back(std::move(*below));
      names_.push_back(listed->names[i]);
    }
    if (chain_.empty() || names_.size() != listed->names.size()) {
      refusal_ = reasonOf(error);
    } else {
      const std::optional<platform::FileIdentity> identity =
          fileSystem_.FolderIdentity(chain_.back(), error);
      if (!identity) {
        refusal_ = reasonOf(error);
      } else if (!(*identity == listed->identity)) {
        // Another folder under the same name: not to be held on to for the next files.
        refusal_ = kFolderMoved;
        chain_.pop_back();
        if (!names_.empty()) names_.pop_back();
        if (chain_.empty()) start_ = nullptr;
      }
    }
  }
  if (!refusal_.empty()) {
    whyNot = refusal_;
    return nullptr;
  }
  return &chain_.back();
}

StripAnswer ListedStrip::strip(const ListedFile& file) {
  if (file.folder == nullptr) return stripByPath(file.key);
  StripAnswer answer;
  const platform::Folder* folder = reach(file.folder, answer.whyNot);
  if (folder == nullptr) return answer;
  // The folder reached is the one the search checked the file in (its identity says so): a
  // file there with the index and change time the search saw has not been renamed, linked or
  // replaced since, and is taken as found; any other is looked at again by its name.
  if (file.state && folder->handle()) folder->handle()->foundAsItWas(*file.state);
  engine::StripOptions options;
  // Each step is recorded first, so that the next start finishes a file that a kill or a
  // crash left half shifted.
  options.keepRecord = true;
  options.links = platform::LinkPolicy::Refuse;
  // Whatever became of the file since the search (edited, touched, saved anew under its name),
  // what decides is whether it begins with the mark under the handle that rewrites it.
  return answerFrom(engine::stripFileBOM(
      fileSystem_, platform::FileLocation(file.key, folder->handle(), file.nameLength), options));
}

// A dropped or given file is reached by its path, as the list may be old: what decides is
// whether it begins with the mark under the handle that rewrites it. A file that is gone, or
// that could not be opened for want of a free handle, is told of as the probe tells it.
StripAnswer ListedStrip::stripByPath(const std::wstring& key) {
  engine::StripOptions options;
  options.keepRecord = true;
  const engine::StripResult strip =
      engine::stripFileBOM(fileSystem_, platform::FileLocation(key), options);
  if (strip.outcome == engine::StripOutcome::Failed && !strip.rewritten) {
    if (!fileSystem_.FileExists(key)) return {false, platform::wideFromUtf8(kFileNotFound)};
    if (strip.error.tooManyOpenFiles) return {false, platform::wideFromUtf8(kNoFreeFileNumber)};
  }
  return answerFrom(strip);
}

}  // namespace window
