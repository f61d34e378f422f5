#include "window/repair_status.h"

#include <gtest/gtest.h>

namespace {

using Outcome = engine::RepairReport::Outcome;

engine::RepairReport report(const wchar_t* path, Outcome outcome) {
  engine::RepairReport made;
  made.path = path;
  made.outcome = outcome;
  made.detail = "bytes 0-3 hold the mark";
  return made;
}

// Finished and put back files are both repaired; a kept record and a failed write are not, and
// the first of those is named.
TEST(RepairStatusTest, CountsWhatWasRepairedAndNamesTheFirstFileThatWasNot) {
  const struct {
    std::vector<engine::RepairReport> reports;
    std::wstring status;
  } cases[] = {
      {{}, L""},
      {{report(LR"(C:\a.csv)", Outcome::Finished)},
       L"Восстановлено после прерванной обработки: 1 файла(ов)"},
      {{report(LR"(C:\a.csv)", Outcome::Finished), report(LR"(C:\b.csv)", Outcome::PutBack)},
       L"Восстановлено после прерванной обработки: 2 файла(ов)"},
      {{report(LR"(C:\a.csv)", Outcome::Kept)},
       LR"(Не удалось восстановить 1 файла(ов): C:\a.csv)"},
      {{report(LR"(C:\a.csv)", Outcome::Finished), report(LR"(C:\b.csv)", Outcome::Failed),
        report(LR"(C:\c.csv)", Outcome::Kept)},
       LR"(Восстановлено после прерванной обработки: 1 файла(ов). )"
       LR"(Не удалось восстановить 2 файла(ов): C:\b.csv …)"},
  };
  for (const auto& c : cases) EXPECT_EQ(window::repairStatus(c.reports), c.status);
}

}  // namespace
