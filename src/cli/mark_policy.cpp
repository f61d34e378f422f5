/*
 * Decides what happens to the mark of one file and turns the engine's answer into a MarkWork.
 * workOnMark picks a direction from the options or from the .editorconfig declaration and hands
 * over to strip or add. Both settle what the probe already shows, then answer --check, then refuse
 * a file met in another program's rewrite, and only after that call the engine, trying again while
 * the file is busy. stripUnprobed goes without a probe: a callback given to the engine claims the
 * file by its identity in the middle of the rewrite. Nothing is kept here between calls.
 */
#include "cli/mark_policy.h"

#include "cli/retry.h"

namespace cli {
namespace {

using Result = MarkWork::Result;

// The wideMark pointer is stored, not its text, so what it points to must outlive the MarkWork.
MarkWork made(Result result, std::string reason = {}, const char* wideMark = nullptr) {
  MarkWork work;
  work.result = result;
  work.reason = std::move(reason);
  work.wideMark = wideMark;
  return work;
}

// The probe's state goes along as `expected`, which ties the rewrite to the file as it was probed;
// stripUnprobed, having no probe, clears it again.
engine::StripOptions rewriteOptions(const Options& options, platform::LinkPolicy links,
                                    const engine::FileProbe& probe) {
  engine::StripOptions rewrite;
  rewrite.links = links;
  rewrite.keepModificationTime = options.keepDate;
  rewrite.keepRecord = true;
  rewrite.durable = options.durable;
  rewrite.expected = probe.state;
  return rewrite;
}

// `rewritten` is tested first because the file's bytes have changed by then: even a busy error
// must not be told as if the file were untouched.
std::string failedAfterRewrite(bool rewritten, const platform::SystemError& error) {
  if (rewritten) return "rewritten, but the modification time could not be kept: " + error.message;
  // Still held after the tries: another run (or program) is rewriting it.
  if (error.busy) return "being rewritten by another program";
  return error.message;
}

// What it shows is what another program's rewrite left, not what was there when this run came
// to it: a second run at once would take a second mark.
constexpr const char* kBeingRewritten = "being rewritten by another program when it was found";

MarkWork strip(platform::FileSystemObject& fileSystem, const Options& options,
               const platform::FileLocation& file, platform::LinkPolicy links,
               const engine::FileProbe& probe, bool metARewrite, const std::string& should) {
  // Covers files with no mark and files with a UTF-16 or UTF-32 mark alike; whyUnchanged tells
  // them apart.
  if (!engine::isBOM(probe.bytes)) {
    return made(Result::Unchanged, whyUnchanged(probe, false), probe.wideMark);
  }
  // Answered before metARewrite is looked at: a check writes nothing, so a file met during another
  // rewrite is still listed.
  if (options.check) return made(Result::Found, should);
  if (metARewrite) return made(Result::Failed, kBeingRewritten);
  // The file rewritten must be the file probed, as it was then: under a name that another
  // program has since given to another file, or after another program (or another run) has
  // changed it, the mark that decides is not the one that was found.
  const engine::StripOptions rewrite = rewriteOptions(options, links, probe);
  const engine::StripResult result =
      retryWhileBusy([&] { return engine::stripFileBOM(fileSystem, file, rewrite); },
                     [](const engine::StripResult& result) {
                       // Another try is due only while the file is held and still unrewritten.
                       // Once the bytes have changed, a failure is final.
                       return result.outcome == engine::StripOutcome::Failed && !result.rewritten &&
                              result.error.busy;
                     },
                     BusyPatience::Long);
  switch (result.outcome) {
    case engine::StripOutcome::Stripped:
      return made(Result::Changed);
    case engine::StripOutcome::NotMarked:
      // Another program took the mark off since the probe: the file is as it should be.
      return made(Result::Unchanged, "no mark");
    case engine::StripOutcome::Failed:
      break;
  }
  return made(Result::Failed, failedAfterRewrite(result.rewritten, result.error));
}

MarkWork add(platform::FileSystemObject& fileSystem, const Options& options,
             const platform::FileLocation& file, platform::LinkPolicy links,
             const engine::FileProbe& probe, bool metARewrite, const std::string& should) {
  // These two tests come before --check, so a check and a real run agree on them. A file with a
  // wide mark is refused here, since a UTF-8 mark must not go in front of UTF-16 or UTF-32 text.
  if (engine::isBOM(probe.bytes)) return made(Result::Unchanged, whyUnchanged(probe, true));
  if (probe.wideMark != nullptr) return made(Result::NotText, {}, probe.wideMark);
  // The probe settles only files that begin with a mark. For the others the engine is asked
  // whether the mark would be added; an empty answer means that this failed, with the reason in
  // `error`.
  if (options.check) {
    platform::SystemError error;
    const char* wideMark = nullptr;
    const auto would = engine::wouldAddFileBOM(fileSystem, file, links, error, &wideMark);
    if (!would) return made(Result::Failed, error.message);
    switch (*would) {
      case engine::AddOutcome::Added:
        return made(Result::Found, should);
      case engine::AddOutcome::NotText:
        return made(Result::NotText, {}, wideMark);
      default:
        return made(Result::Unchanged, "has the mark already");
    }
  }
  if (metARewrite) return made(Result::Failed, kBeingRewritten);
  const engine::StripOptions rewrite = rewriteOptions(options, links, probe);
  const engine::AddResult result =
      retryWhileBusy([&] { return engine::addFileBOM(fileSystem, file, rewrite); },
                     [](const engine::AddResult& result) {
                       return result.outcome == engine::AddOutcome::Failed && !result.rewritten &&
                              result.error.busy;
                     },
                     BusyPatience::Long);
  switch (result.outcome) {
    case engine::AddOutcome::Added:
      return made(Result::Changed);
    case engine::AddOutcome::AlreadyMarked:
      return made(Result::Unchanged, "has the mark already");
    case engine::AddOutcome::NotText:
      return made(Result::NotText, {}, result.wideMark);
    case engine::AddOutcome::Failed:
      break;
  }
  return made(Result::Failed, failedAfterRewrite(result.rewritten, result.error));
}

}  // namespace

// The wide mark is tested first. `adding` changes only the wording for a file with the UTF-8 mark:
// "has the mark already" when true, "has the mark" when false.
std::string whyUnchanged(const engine::FileProbe& probe, bool adding) {
  if (probe.wideMark != nullptr) return std::string("begins with a ") + probe.wideMark + " mark";
  if (engine::isBOM(probe.bytes)) return adding ? "has the mark already" : "has the mark";
  return "no mark";
}

// Callers must look at probeInstead and duplicate before `work`: when either is set, `work` still
// holds its default, Failed without a reason.
UnprobedStrip stripUnprobed(platform::FileSystemObject& fileSystem, const Options& options,
                            const platform::FileLocation& file, platform::LinkPolicy links,
                            const std::function<bool(const platform::FileIdentity&)>& claim) {
  UnprobedStrip done;
  std::optional<platform::FileIdentity> claimed;
  bool another = false;
  engine::StripOptions rewrite = rewriteOptions(options, links, engine::FileProbe{});
  rewrite.expected.reset();
  // `claim` is asked once, on the first identity met; a later try only compares. If the first try
  // claims file A and finds it busy, and the next meets file B under the same name, `another`
  // becomes true and B is declined. The callback refers to locals of this function, so it must not
  // be kept beyond the call.
  rewrite.admit = [&](const platform::FileIdentity& identity) {
    if (!claimed) {
      claimed = identity;
      done.duplicate = !claim(identity);
      return !done.duplicate;
    }
    // Tried again after another program let go of it: only the file claimed may be rewritten.
    another = !(identity == *claimed);
    return !another;
  };
  // Busy before anything is claimed, the file is probed instead, as every other mode meets a
  // file another program holds.
  const engine::StripResult result =
      retryWhileBusy([&] { return engine::stripFileBOM(fileSystem, file, rewrite); },
                     [&](const engine::StripResult& result) {
                       // Without a claim there is no second try, and the result goes to
                       // probeInstead below. A declined file is not tried again either: the
                       // refusal is an answer, not a wait.
                       return claimed && result.outcome == engine::StripOutcome::Failed &&
                              !result.rewritten && !result.declined && result.error.busy;
                     },
                     BusyPatience::Long);
  if (!claimed) {
    done.probeInstead = true;
    return done;
  }
  if (done.duplicate) return done;
  // Tested before the outcome, so that a declined stranger is reported as a changed file and not
  // by whatever the engine returned for it.
  if (another) {
    done.work = made(Result::Failed, engine::kChangedSinceFound);
    return done;
  }
  switch (result.outcome) {
    case engine::StripOutcome::Stripped:
      done.work = made(Result::Changed);
      return done;
    case engine::StripOutcome::NotMarked: {
      // The outcome already says that there is no UTF-8 mark, so only the wide mark is passed on:
      // the reason is "begins with a ... mark" if there is one, "no mark" otherwise.
      engine::FileProbe seen;
      seen.wideMark = result.wideMark;
      done.work = made(Result::Unchanged, whyUnchanged(seen, false), result.wideMark);
      return done;
    }
    case engine::StripOutcome::Failed:
      break;
  }
  done.work = made(Result::Failed, failedAfterRewrite(result.rewritten, result.error));
  return done;
}

MarkWork workOnMark(platform::FileSystemObject& fileSystem, const Options& options,
                    Declarations* declarations, const platform::FileLocation& file,
                    platform::LinkPolicy links, const engine::FileProbe& probe, bool metARewrite) {
  // Here the whole run goes one way, so `should` is empty and a file found by --check carries no
  // reason. Without declarations the --add option decides, even when editorconfig is set.
  if (!options.editorconfig || declarations == nullptr) {
    return options.add ? add(fileSystem, options, file, links, probe, metARewrite, {})
                       : strip(fileSystem, options, file, links, probe, metARewrite, {});
  }
  const CharsetDeclaration declared = declarations->forFile(file);
  // A declaration that could not be read fails the file before anything is written, rather than
  // falling back to a default direction.
  if (!declared.error.empty()) return made(Result::Failed, declared.error);
  switch (declared.mark) {
    case CharsetDeclaration::Mark::Remove:
      return strip(fileSystem, options, file, links, probe, metARewrite,
                   "should not begin with the mark (charset = utf-8)");
    case CharsetDeclaration::Mark::Add:
      return add(fileSystem, options, file, links, probe, metARewrite,
                 "should begin with the mark (charset = utf-8-bom)");
    case CharsetDeclaration::Mark::Leave:
      break;
  }
  // A declared charset of "latin1", for example, gives "charset = latin1 in .editorconfig". The
  // wide mark is handed on although the file is left alone.
  MarkWork left =
      made(Result::Unchanged,
           declared.charset.empty() ? "no charset declared in .editorconfig"
                                    : "charset = " + declared.charset + " in .editorconfig",
           probe.wideMark);
  return left;
}

}  // namespace cli
