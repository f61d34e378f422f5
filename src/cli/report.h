#pragma once

#include "cli/identity_claims.h"
#include "cli/options.h"
#include "cli/task.h"

namespace cli {

// What the run has printed so far, for the progress line and the summary.
struct RunCounts {
  long changed = 0, found = 0, failed = 0, seen = 0;
  long wide = 0;     // beginning with a UTF-16 or UTF-32 mark
  long notText = 0;  // to get the mark, but not UTF-8 text (and not among wide)
};

// Prints the line of each finished task, in the order it is given them, and counts. The
// printing thread's.
class Reporter {
 public:
  Reporter(const Options& options, IdentityClaims& claims) : options_(options), claims_(claims) {}

  void report(const Task& task);
  const RunCounts& counts() const { return counts_; }

 private:
  const Options& options_;
  IdentityClaims& claims_;
  RunCounts counts_;
};

}  // namespace cli
