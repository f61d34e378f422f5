// The strip as it meets other programs: the mark is judged through the handle that rewrites,
// the modification time is kept on that handle, and a host that must end can have a rewrite
// finished from inside its event pump.
#include <gtest/gtest.h>

#include <functional>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
#include "platform/fake_file_system.h"
#include "platform/pending_events.h"
#include "window/bom_routines.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using Operation = platform::FakeFileSystem::Operation;

const platform::PathString kFile = BOMCUT_PATH("/fake/a.txt");

TEST(StripUnderTheHandle, WhatAnotherProgramLeftDecides) {
  const Bytes text = testing_support::bytesOf("abcdef");
  const Bytes marked = {0xEF, 0xBB, 0xBF, 'a', 'b', 'c', 'd', 'e', 'f'};
  const struct {
    const char* name;
    Bytes leftByOther;
    bool stripped;
    Bytes after;
  } cases[] = {
      {"stripped it already", text, false, text},
      {"saved other text", testing_support::bytesOf("xyz"), false, testing_support::bytesOf("xyz")},
      {"emptied it", {}, false, {}},
      {"saved new marked text", {0xEF, 0xBB, 0xBF, 'x'}, true, {'x'}},
  };
  // The window's routine by path, and the strip of a file a walk found in its folder.
  for (const bool walked : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (walked ? ", found by a walk" : ", by path"));
      platform::FakeFileSystem fake;
      fake.addFile(kFile, marked);
      platform::ScopedFileSystemOverride use(fake);
      // Another program that gets to the file after the probe and before the rewrite's open.
      fake.beforeExclusiveOpen([&] { fake.addFile(kFile, c.leftByOther); });

      if (walked) {
        EXPECT_EQ(engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFile)).outcome,
                  c.stripped ? engine::StripOutcome::Stripped : engine::StripOutcome::NotMarked);
      } else {
        EXPECT_EQ(window::removeFileBOM(kFile), c.stripped);
      }
      EXPECT_EQ(fake.content(kFile), c.after);
      EXPECT_EQ(fake.openFiles(), 0);
    }
  }
}

TEST(StripUnderTheHandle, NotMarkedIsNoFailureAndWritesNothing) {
  platform::FakeFileSystem fake;
  fake.addFile(kFile, testing_support::bytesOf("plain"));
  const engine::StripResult result =
      engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFile));
  EXPECT_EQ(result.outcome, engine::StripOutcome::NotMarked);
  EXPECT_EQ(fake.calls(Operation::Write), 0);
  EXPECT_EQ(fake.calls(Operation::Truncate), 0);
}

TEST(StripKeepingTheTime, TheTimeComesBackOnTheSameHandle) {
  const platform::FileTime old{-9'000'000'000, 123};  // long before any clock's epoch
  platform::FakeFileSystem fake;
  fake.addFile(kFile, {0xEF, 0xBB, 0xBF, 'a', 'b'});
  fake.setModificationTime(kFile, old);

  engine::StripOptions options;
  options.keepModificationTime = true;
  const engine::StripResult result =
      engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFile), options);
  EXPECT_EQ(result.outcome, engine::StripOutcome::Stripped);
  EXPECT_EQ(fake.content(kFile), (Bytes{'a', 'b'}));
  EXPECT_EQ(fake.modificationTime(kFile).whole, old.whole);
  EXPECT_EQ(fake.modificationTime(kFile).fraction, old.fraction);
}

TEST(StripKeepingTheTime, ATimeThatCannotBeKeptIsAFailure) {
  const Bytes marked = {0xEF, 0xBB, 0xBF, 'a'};
  const struct {
    const char* name;
    Operation failing;
    int atCall;
    bool rewritten;
    Bytes after;
  } cases[] = {
      {"unreadable time: nothing is written", Operation::GetTime, 1, false, marked},
      // Another owner's file that the user may write: the date cannot be set, so it is not
      // rewritten at all.
      {"time cannot be set: nothing is written", Operation::SetTime, 1, false, marked},
      {"time not restored: rewritten, but failed", Operation::SetTime, 2, true, {'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFile(kFile, marked);
    fake.addFault({c.failing, c.atCall});

    engine::StripOptions options;
    options.keepModificationTime = true;
    const engine::StripResult result =
        engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFile), options);
    EXPECT_EQ(result.outcome, engine::StripOutcome::Failed);
    EXPECT_EQ(result.rewritten, c.rewritten);
    EXPECT_FALSE(result.error.message.empty());
    EXPECT_EQ(fake.content(kFile), c.after);
    EXPECT_EQ(fake.openFiles(), 0);
  }
}

// A file of three blocks and a little, stripped through the folder a walk holds, with faults.
struct StripRun {
  engine::StripResult result;
  Bytes after;
  int reads = 0;
  int sizeQueries = 0;
  int writes = 0;
};

StripRun stripWithFaults(const Bytes& content,
                         const std::vector<platform::FakeFileSystem::Fault>& faults) {
  platform::FakeFileSystem fake;
  fake.addFile(kFile, content);
  for (const auto& fault : faults) fake.addFault(fault);
  StripRun run;
  run.result = engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFile));
  run.after = fake.content(kFile);
  run.reads = fake.calls(Operation::Read);
  run.sizeQueries = fake.calls(Operation::GetSize);
  run.writes = fake.calls(Operation::Write);
  EXPECT_EQ(fake.openFiles(), 0);
  return run;
}

Bytes bigMarkedFile() {
  Bytes content(3 * engine::COPY_BLOCK_SIZE + 100);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13);
  content[0] = 0xEF;
  content[1] = 0xBB;
  content[2] = 0xBF;
  return content;
}

bool saysPutBack(const engine::StripResult& result) {
  return result.error.message.find("; the file was put back as it was") != std::string::npos;
}

// A read may give fewer bytes than asked for, at any read of the strip: the mark is still
// judged from all three of its bytes, and the bytes removed are kept whole, so that a write
// failing later puts the file back as it was, as does a put-back whose own reads come short.
TEST(StripUnderInjectedFaults, AShortReadAtAnyReadChangesNothingOfTheOutcome) {
  using Fault = platform::FakeFileSystem::Fault;
  const Bytes content = bigMarkedFile();
  const Bytes stripped(content.begin() + 3, content.end());
  const StripRun clean = stripWithFaults(content, {});
  ASSERT_EQ(clean.result.outcome, engine::StripOutcome::Stripped);
  // The last write of the copy fails: every block before it goes back.
  const Fault lastWriteFails{Operation::Write, clean.writes};
  const StripRun failing = stripWithFaults(content, {lastWriteFails});
  ASSERT_TRUE(saysPutBack(failing.result)) << failing.result.error.message;
  ASSERT_GT(failing.reads, clean.reads) << "the put-back reads too";

  for (int read = 1; read <= failing.reads; ++read) {
    SCOPED_TRACE("read " + std::to_string(read) + " gives one byte");
    const Fault shortRead{Operation::Read, read, platform::FakeFileSystem::FaultKind::Short, 1};
    if (read <= clean.reads) {
      const StripRun run = stripWithFaults(content, {shortRead});
      EXPECT_EQ(run.result.outcome, engine::StripOutcome::Stripped) << run.result.error.message;
      EXPECT_TRUE(run.after == stripped);
    }
    // The short read moves the later blocks by one pass: the fault strikes the last write all
    // the same.
    const Fault lastWrite{Operation::Write, clean.writes + (read > 2 && read <= clean.reads)};
    const StripRun run = stripWithFaults(content, {shortRead, lastWrite});
    EXPECT_EQ(run.result.outcome, engine::StripOutcome::Failed);
    EXPECT_TRUE(saysPutBack(run.result)) << run.result.error.message;
    EXPECT_TRUE(run.after == content);
  }
}

// A write that moves part of what it was given, in the put-back: the rest is written after it.
TEST(StripUnderInjectedFaults, AShortWriteInThePutBackIsCarriedOn) {
  using Fault = platform::FakeFileSystem::Fault;
  const Bytes content = bigMarkedFile();
  const auto part = platform::FakeFileSystem::FaultKind::Short;
  const struct {
    const char* name;
    std::vector<Fault> faults;
  } cases[] = {
      {"a block moved back in part", {{Operation::Write, 3}, {Operation::Write, 4, part, 1000}}},
      {"the mark written back in part", {{Operation::Write, 2}, {Operation::Write, 4, part, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StripRun run = stripWithFaults(content, c.faults);
    EXPECT_EQ(run.result.outcome, engine::StripOutcome::Failed);
    EXPECT_TRUE(saysPutBack(run.result)) << run.result.error.message;
    EXPECT_TRUE(run.after == content);
  }
}

// The size is asked before anything is written and before every block is written back: a size
// that cannot be had at any of these points leaves the file as it was found.
TEST(StripUnderInjectedFaults, ASizeQueryFailingAtAnyPointLeavesTheFileAsItWas) {
  const Bytes content = bigMarkedFile();
  const StripRun clean = stripWithFaults(content, {});
  ASSERT_GT(clean.sizeQueries, 2);
  for (int query = 1; query <= clean.sizeQueries; ++query) {
    SCOPED_TRACE("size query " + std::to_string(query) + " fails");
    const StripRun run = stripWithFaults(content, {{Operation::GetSize, query}});
    EXPECT_EQ(run.result.outcome, engine::StripOutcome::Failed);
    EXPECT_TRUE(run.after == content);
    EXPECT_EQ(saysPutBack(run.result), run.writes > 0) << run.result.error.message;
  }
}

int pumpCalls = 0;
void finishAtOnce() {
  ++pumpCalls;
  engine::finishRunningDeletion();
}

// The window's routine passes its event pump, a walk's strip what it is given; either way a
// handler inside that call (the end of the session) gets the whole file before it returns.
TEST(FinishRunningDeletion, AHandlerInsideThePumpGetsTheWholeFileBeforeItReturns) {
  Bytes content(engine::COPY_BLOCK_SIZE * 4 + 10);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  content[0] = 0xEF;
  content[1] = 0xBB;
  content[2] = 0xBF;
  for (const bool walked : {false, true}) {
    SCOPED_TRACE(walked ? "found by a walk" : "by path");
    platform::FakeFileSystem fake;
    fake.addFile(kFile, content);
    platform::ScopedFileSystemOverride use(fake);

    pumpCalls = 0;
    bool stripped = false;
    if (walked) {
      engine::StripOptions options;
      options.betweenSteps = finishAtOnce;
      stripped =
          engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFile), options).outcome ==
          engine::StripOutcome::Stripped;
    } else {
      const auto previous = platform::setPendingEventsHandler(finishAtOnce);
      stripped = window::removeFileBOM(kFile);
      platform::setPendingEventsHandler(previous);
    }

    EXPECT_TRUE(stripped);
    EXPECT_EQ(pumpCalls, 1);  // the passes after the handler ran without it
    EXPECT_TRUE(fake.content(kFile) == Bytes(content.begin() + 3, content.end()));
    // Outside a deletion it does nothing.
    engine::finishRunningDeletion();
  }
}

int globalPumps = 0;

// A rewrite calls only what it is given between its passes: the host's global pump is not run
// from a rewrite that was given nothing (a worker thread's), nor in place of what it was given.
TEST(BetweenSteps, ARewriteCallsWhatItIsGivenAndNothingElse) {
  const Bytes text(engine::COPY_BLOCK_SIZE * 2 + 10, 'a');
  const Bytes marked = [&] {
    Bytes bytes(3 + text.size(), 'a');
    bytes[0] = 0xEF;
    bytes[1] = 0xBB;
    bytes[2] = 0xBF;
    return bytes;
  }();
  for (const bool given : {false, true}) {
    for (const bool adding : {false, true}) {
      SCOPED_TRACE(std::string(adding ? "add" : "strip") + (given ? ", given a call" : ""));
      platform::FakeFileSystem fake;
      fake.addFile(kFile, adding ? text : marked);
      globalPumps = 0;
      const auto previous = platform::setPendingEventsHandler([] { ++globalPumps; });
      int calls = 0;
      engine::StripOptions options;
      if (given) options.betweenSteps = [&] { ++calls; };
      // The add keeps a record, whose blocks are made as small as the strip's.
      options.blockSize = engine::COPY_BLOCK_SIZE;
      const platform::FileLocation file = testing_support::inHeldFolder(fake, kFile);
      const bool done =
          adding
              ? engine::addFileBOM(fake, file, options).outcome == engine::AddOutcome::Added
              : engine::stripFileBOM(fake, file, options).outcome == engine::StripOutcome::Stripped;
      platform::setPendingEventsHandler(previous);
      EXPECT_TRUE(done);
      EXPECT_EQ(globalPumps, 0);
      // After each pass but the last: three blocks move, and the strip cuts, the add appends
      // the last bytes.
      EXPECT_EQ(calls, given ? 3 : 0);
    }
  }
}

}  // namespace
