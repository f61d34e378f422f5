#pragma once

#include <cstdint>
#include <vector>

#include "engine/range_deletion.h"
#include "platform/file_system.h"

namespace engine {

class RewriteRecord;
struct RecordState;

enum class ForwardOutcome {
  Inserted,
  NotText,  // a byte moved was not UTF-8 text: the file is as it was
  Failed,   // see the error: the file is as it was, or the error says which bytes are where
};

// Inserts `bytes` (at most kMostRecordedBytes of them) at the 0-based `offset` of a file the
// caller has opened exclusively, recording every step in `record`: the bytes from the offset on
// are carried forward block by block, each block taking the last bytes of the one before, and
// the last of them are appended at the end. The bytes from the offset on must be UTF-8 text
// (the repair of an insertion cut short checks them too): each block is checked before it is
// written, and a file that turns out not to be text is moved back, recorded as the insertion
// is. Bytes
// that another program appends meanwhile move with the rest; a file that another program cuts
// short meanwhile is not written to again. wideMark: see TextVerdict.
ForwardOutcome insertForward(platform::File& file, std::uint64_t offset,
                             const std::vector<std::uint8_t>& bytes, RewriteRecord& record,
                             platform::SystemError& error, const BetweenSteps& betweenSteps = {},
                             const char** wideMark = nullptr);

// Carry on a recorded forward insertion whose bytes before `written` are final and whose bytes
// from there on are as they were, `carry` holding the bytes that were before `written`; and one
// being moved back, whose bytes before `at` are as they were again, `carry` then holding those
// that were at `at` and `insertionCarry` those that were at base.until. No text is checked.
bool resumeForwardInsertion(platform::File& file, const RecordState& base, std::uint64_t written,
                            const std::vector<std::uint8_t>& carry, RewriteRecord& record,
                            platform::SystemError& error);
bool resumeForwardRevert(platform::File& file, const RecordState& base, std::uint64_t at,
                         const std::vector<std::uint8_t>& carry,
                         const std::vector<std::uint8_t>& insertionCarry, RewriteRecord& record,
                         platform::SystemError& error);

}  // namespace engine
