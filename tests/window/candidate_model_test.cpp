#include "window/candidate_model.h"
#include "window/hash_multiset.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

std::wstring upper(const std::wstring& key) {
  std::wstring result = key;
  for (auto& c : result) c = static_cast<wchar_t>(std::towupper(c));
  return result;
}

struct Reference {
  std::wstring key, text;
  bool selected = false;
  std::wstring reason;  // empty: none
  std::uint32_t color = 0;
  std::uint64_t foundIndex = 0;  // 0: not found in a walk; else its folder's identity
  bool folderRow = false;
};

void expectSame(const window::CandidateModel& model, const std::vector<Reference>& reference) {
  ASSERT_EQ(model.Count(), static_cast<int>(reference.size()));
  int selected = 0, folderRows = 0;
  for (int i = 1; i <= model.Count(); ++i) {
    const Reference& r = reference[static_cast<std::size_t>(i - 1)];
    ASSERT_TRUE(model.key(i));
    EXPECT_EQ(*model.key(i), r.key) << "at " << i;
    EXPECT_EQ(*model.text(i), r.text) << "at " << i;
    EXPECT_EQ(model.selected(i), r.selected) << "at " << i;
    EXPECT_EQ(model.reason(i) ? *model.reason(i) : std::wstring(), r.reason) << "at " << i;
    EXPECT_EQ(model.color(i, 0), r.color) << "at " << i;
    const window::CandidateModel::Found* found = model.found(i);
    EXPECT_EQ(found ? found->folder->identity.index : 0, r.foundIndex) << "at " << i;
    if (found) {
      EXPECT_EQ(found->nameLength, r.key.size() - 1) << "at " << i;
    }
    EXPECT_EQ(model.isFolderRow(i), r.folderRow) << "at " << i;
    selected += r.selected;
    folderRows += r.folderRow;
  }
  EXPECT_EQ(model.selectedCount(), selected);
  EXPECT_EQ(model.folderRowCount(), folderRows);
  EXPECT_EQ(model.fileCount(), model.Count() - folderRows);
  EXPECT_FALSE(model.key(0));
  EXPECT_FALSE(model.key(model.Count() + 1));
}

TEST(CandidateModel, KeysAreUniqueIgnoringLetterCase) {
  window::CandidateModel model(upper);
  EXPECT_TRUE(model.add(L"C:\\a.txt", L"C:\\a.txt"));
  EXPECT_FALSE(model.add(L"c:\\A.TXT", L"other"));
  EXPECT_EQ(model.Count(), 1);
  EXPECT_TRUE(model.removeAt(1));
  EXPECT_TRUE(model.add(L"c:\\A.TXT", L"c:\\A.TXT")) << "a removed key can come back";
  EXPECT_FALSE(model.removeAt(2));
  EXPECT_FALSE(model.setText(0, L"x"));
}

// Walks as the window makes them (removing at the walk's position, or skipping on), mixed
// with additions, texts and selections anywhere, against a plain vector.
TEST(CandidateModel, WalksAndEditsAnywhereMatchAPlainVector) {
  std::mt19937 random(7);
  window::CandidateModel model(upper);
  std::vector<Reference> reference;
  int next = 0;
  // Most entries come from a walk and keep where they were found; a few are folders' rows.
  auto addOne = [&] {
    const int number = next++;
    const std::wstring key = L"f" + std::to_wstring(number);
    Reference entry{key, key, false, {}, 0};
    if (number % 7 == 3) {
      ASSERT_TRUE(model.addFolderRow(key, key));
      entry.folderRow = true;
    } else if (number % 3 != 0) {
      auto found = std::make_unique<window::CandidateModel::Found>();
      auto folder = std::make_shared<window::CandidateModel::ListedFolder>();
      folder->identity.index = static_cast<std::uint64_t>(number) + 1;
      found->folder = std::move(folder);
      found->nameLength = key.size() - 1;
      ASSERT_TRUE(model.add(key, key, std::move(found)));
      entry.foundIndex = static_cast<std::uint64_t>(number) + 1;
    } else {
      ASSERT_TRUE(model.add(key, key));
    }
    reference.push_back(entry);
  };
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 50; ++i) addOne();
    for (int i = 0; i < 30; ++i) {
      const int position = 1 + static_cast<int>(random() % reference.size());
      switch (random() % 4) {
        case 3: {
          const std::wstring reason = L"Процесс не может получить доступ " + std::to_wstring(i);
          model.setReason(position, reason);
          model.setColor(position, 0x0000FF);
          reference[position - 1].reason = reason;
          reference[position - 1].color = 0x0000FF;
          break;
        }
        case 0: {
          const bool on = random() % 2;
          model.setSelected(position, on);
          reference[position - 1].selected = on;
          break;
        }
        case 1: {
          const std::wstring text = L"Ошибка обработки! " + reference[position - 1].key;
          model.setText(position, text);
          reference[position - 1].text = text;
          break;
        }
        default:
          model.removeAt(position);
          reference.erase(reference.begin() + (position - 1));
      }
    }
    // A Delete walk: selected entries leave, the walk goes on from the same position.
    int position = 1;
    while (position <= model.Count()) {
      if (model.selected(position)) {
        model.removeAt(position);
        reference.erase(reference.begin() + (position - 1));
      } else {
        ++position;
      }
    }
    expectSame(model, reference);
  }
  model.selectAll(true);
  for (auto& r : reference) r.selected = true;
  expectSame(model, reference);
  while (model.Count() > 0) model.removeAt(1);
  EXPECT_EQ(model.selectedCount(), 0);
  model.clear();
  addOne();
  reference = {reference.back()};
  reference[0].selected = false;
  expectSame(model, reference);
}

// Inserts and removals in any order, with many copies of a value and values that share their
// home slot or wrap round the table's end, against a plain count per value.
TEST(HashMultiset, MatchesAPlainCountWhateverTheOrder) {
  std::mt19937_64 random(11);
  window::HashMultiset set;
  std::unordered_map<std::uint64_t, int> counts;
  std::size_t size = 0;
  for (int step = 0; step < 200000; ++step) {
    // Few distinct values make runs, copies and wrap-arounds common. 0 is kept as 1, so the
    // count is of the value as kept.
    const std::uint64_t value = random() % 3 == 0 ? random() : random() % 97;
    const std::uint64_t kept = value == 0 ? 1 : value;
    if (random() % 5 < 3) {
      set.insert(value);
      ++counts[kept];
      ++size;
    } else {
      const bool had = counts[kept] > 0;
      EXPECT_EQ(set.eraseOne(value), had) << value;
      if (had) {
        --counts[kept];
        --size;
      }
    }
    if (step % 1000 == 0) {
      for (std::uint64_t probe = 1; probe < 97; ++probe) {
        ASSERT_EQ(set.contains(probe), counts[probe] > 0)
            << "value " << probe << " at step " << step;
      }
      ASSERT_EQ(set.contains(0), set.contains(1));
    }
  }
  EXPECT_EQ(set.size(), size);
  set.clear();
  EXPECT_FALSE(set.contains(5));
  EXPECT_FALSE(set.eraseOne(5));
}

}  // namespace
