#pragma once

#include <functional>
#include <string>

#include "cli/editorconfig.h"
#include "cli/options.h"
#include "engine/bom_probe.h"
#include "platform/file_system.h"

namespace cli {

// What became of one file.
struct MarkWork {
  enum class Result {
    Unchanged,  // as it should be, or not to be changed: `reason` says why
    Found,      // with --check: to be changed; `reason` says how, when the run has no one way
    Changed,
    NotText,  // to get the mark, but not UTF-8 text: left alone
    Failed,   // `reason` says why
  } result = Result::Failed;
  std::string reason;
  const char* wideMark = nullptr;  // the UTF-16 or UTF-32 mark the file begins with, if any
};

// Decides, and carries out, what the run does with the mark of one file that `probe` read: takes
// it off (the default), puts it on (--add), or either as .editorconfig declares. Every file of
// a run over files is decided here. A file whose probe met another program's rewrite
// (metARewrite) is not rewritten: what it shows is what that rewrite left, not what was there.
// `declarations` are the run's, with --editorconfig.
MarkWork workOnMark(platform::FileSystemObject& fileSystem, const Options& options,
                    Declarations* declarations, const platform::FileLocation& file,
                    platform::LinkPolicy links, const engine::FileProbe& probe, bool metARewrite);

// A plain strip (no --check, --add or --editorconfig) decides everything under the one handle
// that rewrites, so a file is opened once. `claim` is asked with the identity of the file that
// handle met, before its bytes are read; a no leaves it as it is (a duplicate of the run).
struct UnprobedStrip {
  // The file could not be opened and identified: nothing was claimed, and the caller probes it
  // as for any other mode, which tells every failure as that mode does.
  bool probeInstead = false;
  bool duplicate = false;
  MarkWork work;
};
UnprobedStrip stripUnprobed(platform::FileSystemObject& fileSystem, const Options& options,
                            const platform::FileLocation& file, platform::LinkPolicy links,
                            const std::function<bool(const platform::FileIdentity&)>& claim);

// Why a file that the run leaves alone is left alone, in words for --verbose.
std::string whyUnchanged(const engine::FileProbe& probe, bool adding);

}  // namespace cli
