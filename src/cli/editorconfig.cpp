#include "cli/editorconfig.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "cli/console.h"
#include "cli/declaration_lines.h"
#include "cli/declaration_mirror.h"
#include "cli/retry.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Declarations are a few lines; anything much larger is no .editorconfig a person wrote.
constexpr std::uint32_t kMostBytes = 1 << 20;

// What governs the files of one folder.
struct FolderDeclarations {
  std::string error;  // a declaration here or above cannot be read
  bool any = false;   // a .editorconfig here or above governs
  // Some declaration here or above may name charset; without one, the library is not asked.
  bool mentionsCharset = false;
  // What the declarations say for every file of the folder alike, when they do and the library
  // agrees: then it is not asked file by file.
  std::optional<CharsetForEveryFile> everyFile;
  platform::PathString mirrored;  // this folder in the mirror, when any
  // The sections of every declaration here and above, when each is named by an ending alone:
  // then the library is asked once for each set of sections that names match, not per file.
  std::optional<SectionEndings> endings;
  // What the library said, by endingKey: shared with the folders below that have no
  // declarations of their own, for a section named by an ending matches at any depth alike.
  struct Answers {
    std::mutex lock;
    std::map<std::string, std::string> charsets;
  };
  std::shared_ptr<Answers> answers;
};

using Governing = std::shared_ptr<const FolderDeclarations>;

// One folder's own .editorconfig as read on the way up.
struct OwnFile {
  fs::path folder;
  std::optional<std::string> bytes;  // nothing: there is none
  std::string shown;
  std::string error;
  bool endsSearch = false;
};

}  // namespace

bool editorconfigAvailable() {
#ifdef BOMCUT_HAVE_EDITORCONFIG
  return true;
#else
  return false;
#endif
}

struct Declarations::Impl {
  explicit Impl(platform::FileSystemObject& files) : fileSystem(files) {}

  // The bytes of the declarations at `file`; nothing, with error empty, when there are none.
  std::optional<std::string> read(const platform::PathString& file, std::string& error);
  OwnFile readOwn(const fs::path& folder);
  // The declarations that govern the folder's files, the lock held.
  Governing governing(const fs::path& folder);
  void everyFileAlike(FolderDeclarations& made, const OwnFile& own, const Governing& above);
  // The declarations that govern the files of the folder as named; nothing, with the reason in
  // error, when the folder cannot be had. Kept to the end of the run.
  Governing governingNamed(const platform::PathString& named, std::string& error);

  platform::FileSystemObject& fileSystem;
  DeclarationMirror mirror;
  std::shared_mutex lock;  // shared to look up, whole to read declarations
  std::map<platform::PathString, Governing> byFolder;  // by the folder's real path
  std::map<platform::PathString, Governing> byNamed;   // by the folder as the file was named
};

std::optional<std::string> Declarations::Impl::read(const platform::PathString& file,
                                                    std::string& error) {
  platform::SystemError failed;
  // As the probe opens files: never waits for a writer to a FIFO, never reads a device.
  const std::unique_ptr<platform::File> opened = retryWhileBusy(
      [&] {
        failed = {};
        return fileSystem.OpenFileForProbeAt(platform::FileLocation(file),
                                             platform::LinkPolicy::Follow, failed);
      },
      [&](const std::unique_ptr<platform::File>& opened) {
        return opened == nullptr && failed.busy;
      });
  if (opened == nullptr) {
    if (!failed.notFound)
      error = failed.busy ? "being rewritten by another program" : failed.message;
    return std::nullopt;
  }
  std::uint64_t size = 0;
  if (!opened->size(size)) {
    error = opened->lastError().message;
    return std::nullopt;
  }
  if (size > kMostBytes) {
    error = "larger than " + std::to_string(kMostBytes >> 20) + " MiB";
    return std::nullopt;
  }
  std::string bytes;
  for (;;) {
    // A file that has grown past the limit since its size was asked is refused all the same.
    const std::size_t had = bytes.size();
    bytes.resize(had + 8192);
    std::uint32_t got = 0;
    if (!opened->readAt(had, reinterpret_cast<std::uint8_t*>(bytes.data() + had), 8192, got)) {
      error = opened->lastError().message;
      return std::nullopt;
    }
    bytes.resize(had + got);
    if (got == 0) break;
    if (bytes.size() > kMostBytes) {
      error = "larger than " + std::to_string(kMostBytes >> 20) + " MiB";
      return std::nullopt;
    }
  }
  return bytes;
}

OwnFile Declarations::Impl::readOwn(const fs::path& folder) {
  OwnFile own;
  own.folder = folder;
  const fs::path file = folder / ".editorconfig";
  own.shown = utf8(file.native());
  std::string error;
  own.bytes = read(file.native(), error);
  if (error.empty() && own.bytes) own.endsSearch = mirror.endsSearch(*own.bytes, own.shown, error);
  if (!error.empty()) {
    own.error = error.rfind(own.shown, 0) == 0 ? error : own.shown + " cannot be read: " + error;
  }
  return own;
}

Governing Declarations::Impl::governing(const fs::path& folder) {
  // Up from the folder to one already known, to root = true or to the root of the file system,
  // reading each folder's own file; then down again, each folder governed as its own file and
  // those above say. A loop, not a recursion: a tree may be deeper than a thread's stack.
  std::vector<OwnFile> up;
  Governing above;
  for (fs::path at = folder;;) {
    if (const auto known = byFolder.find(at.native()); known != byFolder.end()) {
      above = known->second;
      break;
    }
    up.push_back(readOwn(at));
    if (!up.back().error.empty() || up.back().endsSearch) break;
    const fs::path parent = at.parent_path();
    if (parent.empty() || parent == at) break;
    at = parent;
  }
  for (auto own = up.rbegin(); own != up.rend(); ++own) {
    auto made = std::make_shared<FolderDeclarations>();
    if (!own->error.empty()) {
      made->error = own->error;
    } else if (above != nullptr && !above->error.empty()) {
      made->error = above->error;
    } else {
      const bool aboveAny = above != nullptr && above->any;
      const bool here = own->bytes.has_value();
      made->any = here || aboveAny;
      made->mentionsCharset =
          (here && mayDeclareCharset(*own->bytes)) || (aboveAny && above->mentionsCharset);
      std::string error;
      if (aboveAny) {
        made->mirrored = platform::joinPath(above->mirrored, own->folder.filename().native());
      } else if (here) {
        made->mirrored = mirror.newChain(error);
      }
      if (here && error.empty()) mirror.place(made->mirrored, *own->bytes, own->shown, error);
      if (!error.empty()) made->error = error;
      if (!made->mentionsCharset) made->everyFile = CharsetForEveryFile{};
      if (made->any) {
        std::optional<SectionEndings> endings =
            aboveAny ? above->endings : std::optional<SectionEndings>(SectionEndings{});
        if (endings && here) {
          if (std::optional<SectionEndings> ownEndings = sectionsByEnding(*own->bytes)) {
            endings->insert(endings->end(), ownEndings->begin(), ownEndings->end());
          } else {
            endings.reset();
          }
        }
        made->endings = std::move(endings);
        made->answers = !here && aboveAny && above->answers
                            ? above->answers
                            : std::make_shared<FolderDeclarations::Answers>();
      }
      if (made->any && made->mentionsCharset && error.empty()) everyFileAlike(*made, *own, above);
    }
    above = made;
    byFolder.emplace(own->folder.native(), above);
  }
  return above;
}

void Declarations::Impl::everyFileAlike(FolderDeclarations& made, const OwnFile& own,
                                        const Governing& above) {
  const bool aboveAny = above != nullptr && above->any;
  std::optional<CharsetForEveryFile> alike =
      aboveAny ? above->everyFile : std::optional<CharsetForEveryFile>(CharsetForEveryFile{});
  // [*] matches every name below its folder, but not a path that a line break cuts.
  if (!alike || made.mirrored.find_first_of(BOMCUT_PATH("\r\n")) != platform::PathString::npos) {
    if (!own.bytes) return;
    alike.reset();
  }
  if (!own.bytes) {
    // Declared above, where the library agreed, and nothing here to change it.
    made.everyFile = alike;
    return;
  }
  const auto ownAlike = charsetForEveryFile(*own.bytes);
  // A charset for every file here overrides whatever those above declared for some.
  alike = !ownAlike ? std::nullopt : ownAlike->declared ? ownAlike : alike;
  if (!alike) return;
  // The library, asked once for the folder, must say the same, or it is asked for every file.
  std::string error;
  const std::string said =
      mirror.charsetOf(platform::joinPath(made.mirrored, BOMCUT_PATH("any")), error);
  if (error.empty() && said == (alike->declared ? alike->value : std::string())) {
    made.everyFile = alike;
  }
}

Governing Declarations::Impl::governingNamed(const platform::PathString& named,
                                             std::string& error) {
  // Each file's caller holds what governs it for as long as it asks. A plain pointer kept per
  // thread from one file to the next read freed memory in the Windows builds (MinGW's
  // thread-local storage), one run in a few under load: a look-up under the shared lock is cheap.
  {
    const std::shared_lock<std::shared_mutex> looking(lock);
    if (const auto known = byNamed.find(named); known != byNamed.end()) return known->second;
  }
  // As the system resolves it when it opens the file: a link and then ".." lead out of the
  // folder the path seems to name. Asked before the lock, which the other workers need.
  std::error_code failed;
  const fs::path real = fs::canonical(named.empty() ? fs::path(".") : fs::path(named), failed);
  if (failed) {
    error = "its folder cannot be had: " + failed.message();
    return nullptr;
  }
  const std::lock_guard<std::shared_mutex> held(lock);
  if (const auto known = byNamed.find(named); known != byNamed.end()) return known->second;
  const Governing found = governing(real);
  byNamed.emplace(named, found);
  return found;
}

Declarations::Declarations(platform::FileSystemObject& fileSystem)
    : impl_(std::make_unique<Impl>(fileSystem)) {}

Declarations::~Declarations() = default;

CharsetDeclaration Declarations::forFile(const platform::FileLocation& file) {
  CharsetDeclaration declaration;
  if (!editorconfigAvailable()) {
    declaration.error = "--editorconfig is not available in this build";
    return declaration;
  }
  const std::size_t nameStart =
      file.folder != nullptr ? file.nameStart : platform::lastPartStart(file.path);
  const Governing governing =
      impl_->governingNamed(file.path.substr(0, nameStart), declaration.error);
  if (governing == nullptr) return declaration;
  if (!governing->error.empty()) {
    declaration.error = governing->error;
    return declaration;
  }
  if (!governing->any || !governing->mentionsCharset) return declaration;
  if (governing->everyFile) {
    declaration.charset = governing->everyFile->value;
  } else {
    const platform::PathString name = file.path.substr(nameStart);
    std::optional<std::string> key;
    if (governing->endings &&
        governing->mirrored.find_first_of(BOMCUT_PATH("\r\n")) == platform::PathString::npos) {
      key = endingKey(*governing->endings, utf8(name));
    }
    const platform::PathString mirrored = platform::joinPath(governing->mirrored, name);
    if (key && governing->answers) {
      // Held while the library is asked, so that the workers ask it once for each key, not
      // once each as they meet it together.
      FolderDeclarations::Answers& answers = *governing->answers;
      const std::lock_guard<std::mutex> asking(answers.lock);
      if (const auto found = answers.charsets.find(*key); found != answers.charsets.end()) {
        declaration.charset = found->second;
      } else {
        declaration.charset = impl_->mirror.charsetOf(mirrored, declaration.error);
        if (declaration.error.empty()) answers.charsets.emplace(*key, declaration.charset);
      }
    } else {
      declaration.charset = impl_->mirror.charsetOf(mirrored, declaration.error);
    }
  }
  if (declaration.charset == "utf-8") declaration.mark = CharsetDeclaration::Mark::Remove;
  if (declaration.charset == "utf-8-bom") declaration.mark = CharsetDeclaration::Mark::Add;
  return declaration;
}

}  // namespace cli
