// Adding the mark: which files get it, judged whole through the handle that rewrites them before
// anything is written, and what a check without writing says of the same files.
#include <gtest/gtest.h>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
#include "engine/utf8_text.h"
#include "platform/fake_file_system.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::bytesOf;
using Operation = platform::FakeFileSystem::Operation;

const platform::PathString kFile = BOMCUT_PATH("/fake/a.csv");
const Bytes kMark = {0xEF, 0xBB, 0xBF};

Bytes marked(const Bytes& content) {
  Bytes result = kMark;
  result.insert(result.end(), content.begin(), content.end());
  return result;
}

struct TextCase {
  const char* name;
  Bytes bytes;
  bool text;
};

// Well-formed UTF-8 without NUL, at the edges of each rule; fed whole and a byte at a time.
TEST(Utf8TextCheck, TakesTextAndNothingElse) {
  const TextCase cases[] = {
      {"empty", {}, true},
      {"ASCII longer than a word", bytesOf("the quick brown fox jumps"), true},
      {"Cyrillic", bytesOf("Привет, мир"), true},
      {"highest two-byte", {0xDF, 0xBF}, true},
      {"lowest three-byte", {0xE0, 0xA0, 0x80}, true},
      {"last before the surrogates", {0xED, 0x9F, 0xBF}, true},
      {"four-byte", bytesOf("\xF0\x9F\x98\x80 smile"), true},
      {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, true},
      {"a NUL byte", bytesOf(std::string("ab\0cdefghijk", 12)), false},
      {"UTF-16 text without its mark", {'a', 0, 'b', 0}, false},
      {"overlong two-byte", {0xC0, 0x80}, false},
      {"overlong three-byte", {0xE0, 0x9F, 0xBF}, false},
      {"surrogate", {0xED, 0xA0, 0x80}, false},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
      {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, false},
      {"lone continuation", {'a', 0x80}, false},
      {"Latin-1", bytesOf("caf\xE9 au lait"), false},
      {"cut off at the end", {'a', 0xE2, 0x82}, false},
      {"lead without continuation", {0xE2, 'a', 'b'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Utf8TextCheck whole;
    whole.feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(whole.whole(), c.text);
    engine::Utf8TextCheck piecewise;
    for (std::uint8_t byte : c.bytes) piecewise.feed(&byte, 1);
    EXPECT_EQ(piecewise.whole(), c.text);
  }
}

// The check takes long ASCII runs many bytes a step: a byte that ends a run is found wherever
// it lies in the step, and whatever follows the run is judged as before.
TEST(Utf8TextCheck, FindsWhatEndsAnAsciiRunAtEveryPlace) {
  const struct {
    const char* name;
    Bytes bytes;
    bool text;
  } enders[] = {
      {"NUL", {0}, false},
      {"Latin-1", {0xE9}, false},
      {"two-byte character", {0xC3, 0xA9}, true},
      {"DEL", {0x7F}, true},
  };
  for (const auto& ender : enders) {
    for (std::size_t at = 0; at + ender.bytes.size() <= 300; ++at) {
      Bytes bytes(300, 'a');
      std::copy(ender.bytes.begin(), ender.bytes.end(), bytes.begin() + at);
      engine::Utf8TextCheck check;
      check.feed(bytes.data(), bytes.size());
      EXPECT_EQ(check.whole(), ender.text) << ender.name << " at " << at;
    }
  }
}

struct AddCase {
  const char* name;
  Bytes content;
  engine::AddOutcome outcome;
  const char* wideMark;
};

// Without a record the whole file is judged before anything is written; with one (as the
// command line and the window add) the bytes are judged as they move forward, and a file that
// is not text is moved back, its modification time with it.
TEST(AddFileBOM, WhichFilesGetTheMark) {
  Bytes longText;
  // More than two of the recorded add's blocks: the later ones are judged while they move.
  while (longText.size() < 2 * std::size_t(engine::kSampledBlockSize) + 5000) {
    const Bytes line = bytesOf("строка текста, line of text\n");
    longText.insert(longText.end(), line.begin(), line.end());
  }
  Bytes badFarIn = longText;
  badFarIn.push_back(0xFF);  // in the last block only
  const AddCase cases[] = {
      {"empty", {}, engine::AddOutcome::Added, nullptr},
      {"one byte", bytesOf("a"), engine::AddOutcome::Added, nullptr},
      {"long text", longText, engine::AddOutcome::Added, nullptr},
      {"marked already", marked(bytesOf("x")), engine::AddOutcome::AlreadyMarked, nullptr},
      {"UTF-16 LE", {0xFF, 0xFE, 'a', 0}, engine::AddOutcome::NotText, "UTF-16 LE"},
      {"UTF-16 BE", {0xFE, 0xFF, 0, 'a'}, engine::AddOutcome::NotText, "UTF-16 BE"},
      {"UTF-32 LE", {0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}, engine::AddOutcome::NotText, "UTF-32 LE"},
      {"UTF-32 BE", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}, engine::AddOutcome::NotText, "UTF-32 BE"},
      {"not UTF-8 in its last block", badFarIn, engine::AddOutcome::NotText, nullptr},
      {"half a mark", {0xEF, 0xBB}, engine::AddOutcome::NotText, nullptr},
      // Sparse, on a full volume: it is not text, which is told before space is (before, a
      // recorded add failed for want of space).
      {"sparse, NUL bytes", Bytes(1 << 20, 0), engine::AddOutcome::NotText, nullptr},
  };
  {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      platform::FakeFileSystem fake;
      fake.addFile(kFile, c.content);
      if (std::string(c.name).rfind("sparse", 0) == 0) {
        fake.setAllocated(kFile, 0);
        fake.setFreeSpace(4096);
      }
      const platform::FileTime old{1'700'000'000, 5};
      fake.setModificationTime(kFile, old);

      platform::SystemError error;
      const char* wideMark = nullptr;
      const auto would = engine::wouldAddFileBOM(fake, testing_support::inHeldFolder(fake, kFile),
                                                 platform::LinkPolicy::Follow, error, &wideMark);
      ASSERT_TRUE(would) << error.message;
      EXPECT_EQ(*would, c.outcome);
      EXPECT_EQ(fake.calls(Operation::Write), 0);

      const engine::AddResult result =
          engine::addFileBOM(fake, testing_support::inHeldFolder(fake, kFile));
      EXPECT_EQ(result.outcome, c.outcome) << result.error.message;
      EXPECT_EQ(fake.content(kFile),
                c.outcome == engine::AddOutcome::Added ? marked(c.content) : c.content);
      // The record is written, and a file found out late is moved back.
      if (c.outcome != engine::AddOutcome::Added) {
        EXPECT_EQ(fake.modificationTime(kFile), old);
      }
      EXPECT_STREQ(result.wideMark, c.wideMark);
      EXPECT_STREQ(wideMark, c.wideMark);
      EXPECT_EQ(fake.openFiles(), 0);
    }
  }
}

TEST(AddFileBOM, AFileThatChangedSinceItWasProbedIsLeftAsItIs) {
  platform::FakeFileSystem fake;
  fake.addFile(kFile, bytesOf("a,b\n"));
  const engine::FileProbe probe = engine::probeFile(
      fake, testing_support::inHeldFolder(fake, kFile), platform::LinkPolicy::Follow);
  ASSERT_FALSE(probe.error);
  fake.addFile(kFile, bytesOf("a,b\nc,d\n"));  // saved again by another program

  engine::StripOptions options;
  options.expected = probe.state;
  const engine::AddResult result =
      engine::addFileBOM(fake, testing_support::inHeldFolder(fake, kFile), options);
  EXPECT_EQ(result.outcome, engine::AddOutcome::Failed);
  EXPECT_EQ(result.error.message, engine::kChangedSinceFound);
  EXPECT_EQ(fake.content(kFile), bytesOf("a,b\nc,d\n"));
}

TEST(AddFileBOM, KeepingTheTime) {
  const platform::FileTime old{-9'000'000'000, 123};
  const Bytes text = bytesOf("a;b");
  const struct {
    const char* name;
    std::optional<Operation> failing;
    int atCall;
    engine::AddOutcome outcome;
    bool rewritten;
  } cases[] = {
      {"kept", std::nullopt, 0, engine::AddOutcome::Added, true},
      {"time cannot be read: nothing is written", Operation::GetTime, 1, engine::AddOutcome::Failed,
       false},
      {"time cannot be set: nothing is written", Operation::SetTime, 1, engine::AddOutcome::Failed,
       false},
      {"time not restored: rewritten, but failed", Operation::SetTime, 2,
       engine::AddOutcome::Failed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFile(kFile, text);
    fake.setModificationTime(kFile, old);
    if (c.failing) fake.addFault({*c.failing, c.atCall});

    engine::StripOptions options;
    options.keepModificationTime = true;
    const engine::AddResult result =
        engine::addFileBOM(fake, testing_support::inHeldFolder(fake, kFile), options);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.rewritten, c.rewritten);
    EXPECT_EQ(fake.content(kFile), c.rewritten ? marked(text) : text);
    if (!c.failing) {
      EXPECT_EQ(fake.modificationTime(kFile), old);
    }
  }
}

// A file added to (or judged) through the folder a walk holds, with faults.
struct AddRun {
  engine::AddResult result;
  std::optional<engine::AddOutcome> would;  // what the check without writing said
  const char* wouldWideMark = nullptr;
  Bytes after;
  int reads = 0;
  int sizeQueries = 0;
  int writes = 0;
};

AddRun addWithFaults(const Bytes& content,
                     const std::vector<platform::FakeFileSystem::Fault>& faults, bool check) {
  platform::FakeFileSystem fake;
  fake.addFile(kFile, content);
  for (const auto& fault : faults) fake.addFault(fault);
  const platform::FileLocation file = testing_support::inHeldFolder(fake, kFile);
  AddRun run;
  if (check) {
    platform::SystemError error;
    run.would = engine::wouldAddFileBOM(fake, file, platform::LinkPolicy::Refuse, error,
                                        &run.wouldWideMark);
  } else {
    run.result = engine::addFileBOM(fake, file);
  }
  run.after = fake.content(kFile);
  run.reads = fake.calls(Operation::Read);
  run.sizeQueries = fake.calls(Operation::GetSize);
  run.writes = fake.calls(Operation::Write);
  EXPECT_EQ(fake.openFiles(), 0);
  return run;
}

Bytes textOfBlocks(std::size_t size) {
  const Bytes line = bytesOf("строка текста, line of text\n");
  Bytes text;
  while (text.size() < size) text.insert(text.end(), line.begin(), line.end());
  text.resize(size - size % 2);  // whole characters: the line's Cyrillic takes two bytes each
  return text;
}

Bytes wide(Bytes mark) {
  for (int i = 0; i < 1000; ++i) mark.insert(mark.end(), {'a', 0, 0, 0});
  return mark;
}

struct AddFaultCase {
  const char* name;
  Bytes content;
  engine::AddOutcome outcome;
  const char* wideMark;
};

std::vector<AddFaultCase> addFaultCases() {
  const Bytes text = textOfBlocks(3 * 262144 + 100);
  return {
      {"text", text, engine::AddOutcome::Added, nullptr},
      {"marked text", marked(text), engine::AddOutcome::AlreadyMarked, nullptr},
      {"UTF-16 LE", wide({0xFF, 0xFE}), engine::AddOutcome::NotText, "UTF-16 LE"},
      {"UTF-32 LE", wide({0xFF, 0xFE, 0, 0}), engine::AddOutcome::NotText, "UTF-32 LE"},
  };
}

// A read may give fewer bytes than asked for, at any read: the mark and the mark of a wider
// encoding are still judged from all their bytes, by the rewrite and by the check alike.
TEST(AddUnderInjectedFaults, AShortReadAtAnyReadChangesNothingOfTheOutcome) {
  for (const AddFaultCase& c : addFaultCases()) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (check ? ", checked" : ", added"));
      const AddRun clean = addWithFaults(c.content, {}, check);
      ASSERT_EQ(check ? *clean.would : clean.result.outcome, c.outcome);
      for (int read = 1; read <= clean.reads; ++read) {
        SCOPED_TRACE("read " + std::to_string(read) + " gives one byte");
        const AddRun run = addWithFaults(
            c.content, {{Operation::Read, read, platform::FakeFileSystem::FaultKind::Short, 1}},
            check);
        if (check) {
          ASSERT_TRUE(run.would);
          EXPECT_EQ(*run.would, c.outcome);
          EXPECT_STREQ(run.wouldWideMark, c.wideMark);
        } else {
          EXPECT_EQ(run.result.outcome, c.outcome) << run.result.error.message;
          EXPECT_STREQ(run.result.wideMark, c.wideMark);
        }
        EXPECT_TRUE(run.after == clean.after);
      }
    }
  }
}

// The size is asked before anything is written (later, the record's looks at the file give
// it): a size that cannot be had at any of these points leaves the file as it was found.
TEST(AddUnderInjectedFaults, ASizeQueryFailingAtAnyPointLeavesTheFileAsItWas) {
  const Bytes text = textOfBlocks(3 * 262144 + 100);
  const AddRun clean = addWithFaults(text, {}, false);
  ASSERT_EQ(clean.result.outcome, engine::AddOutcome::Added);
  ASSERT_GT(clean.sizeQueries, 0);
  for (int query = 1; query <= clean.sizeQueries; ++query) {
    SCOPED_TRACE("size query " + std::to_string(query) + " fails");
    const AddRun run = addWithFaults(text, {{Operation::GetSize, query}}, false);
    EXPECT_EQ(run.result.outcome, engine::AddOutcome::Failed);
    EXPECT_TRUE(run.after == text);
    EXPECT_EQ(
        run.result.error.message.find("; the file was put back as it was") != std::string::npos,
        run.writes > 0)
        << run.result.error.message;
  }
}

}  // namespace
