/*
 * Drives the main window's commands as a user would, by clicks, keys, drops and start paths, and
 * checks the list, the status bar, the enabled controls and the bytes on disk. A search or a run
 * pumps messages between its steps, so a test that looks inside one posts its probe or its stop
 * first and then clicks; the posted work runs within the click, which returns when the command has
 * ended. CommandsTest lays out the files for each test and turns the window's controls into one
 * comparable value. List positions count from 1, while the vectors of paths count from 0.
 */
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <set>

#include "platform/fake_file_system.h"
#include "platform/pending_events.h"
#include "platform/win32_handles.h"
#include "platform/win32_text.h"
#include "search/folder_search.h"
#include "services/close_lock.h"
#include "test_files.h"
#include "window/message_loop.h"
#include "window_fixture.h"

namespace {

using testing_support::Bytes;
using testing_support::readBytes;
using window::MainWindow;
using window_testing::InsidePump;

// The mark's three bytes and then "hi". A file counts as untouched when it still equals kMarked
// and as done when it equals kStripped, the same bytes without the first three.
const Bytes kMarked = {0xEF, 0xBB, 0xBF, 'h', 'i'};
const Bytes kStripped = {'h', 'i'};

// Counted in a global because the pending events handler is set as a plain function, which can
// carry no state of its own.
int pumps = 0;
// Still pumps for real after counting, so the command under test meets the same messages as it
// would with the usual handler.
void countingPump() {
  ++pumps;
  window::pumpPendingMessages();
}

// The window's state, its command buttons, the list and the close lock as one value. It is filled
// by position, both in states() and in the expected values, so a field moved or added here has to
// move in each of those too.
struct ControlStates {
  MainWindow::State state;
  bool find, stopSearch, clear, removeBom, restoreBom, stopProcessing, list, closeLocked;
  bool operator==(const ControlStates&) const = default;
};

// Lets a failed comparison name each field instead of dumping raw bytes; gtest finds it by the
// argument's type.
std::ostream& operator<<(std::ostream& out, const ControlStates& s) {
  return out << "state " << static_cast<int>(s.state) << " find " << s.find << " stopSearch "
             << s.stopSearch << " clear " << s.clear << " removeBom " << s.removeBom
             << " restoreBom " << s.restoreBom << " stopProcessing " << s.stopProcessing << " list "
             << s.list << " closeLocked " << s.closeLocked;
}

class CommandsTest : public window_testing::MainWindowTest {
 protected:
  // The base goes first, since it makes the window whose folder box is filled at the end. The mask
  // box is left as it stands.
  void SetUp() override {
    MainWindowTest::SetUp();
    // The order matters, as tests pick files by index: 0 lies in the folder itself, 1 and 2 lie
    // below "sub", and 3 lies in a folder with a Cyrillic name.
    marked = {folder.write("a.txt", kMarked), folder.write("sub/b.txt", kMarked),
              folder.write("sub/deeper/c.txt", kMarked),
              folder.write(std::filesystem::u8path("Папка/Привет.txt"), kMarked)};
    // Files that a search has to pass over: one without the mark, one with nothing in it, and
    // below them one that has the mark but not the extension.
    folder.write("plain.txt", testing_support::bytesOf("plain"));
    folder.write("empty.txt", {});
    otherMask = folder.write("marked.doc", kMarked);
    setText(IDC_TEXT1, folder.path().native());
  }

  // The rows as shown, in list order. Compared with keys(), it also shows the order and any words
  // put before a path, such as those of a failed entry.
  std::vector<std::wstring> texts() {
    std::vector<std::wstring> result;
    for (int i = 1; i <= window_->list().Count(); ++i) result.push_back(window_->list().text(i));
    return result;
  }
  // The close lock is read from the system menu: looked up by id, not by position, the parked id
  // is found just while the lock has put it there, and a failed lookup means that close is free.
  ControlStates states() {
    bool parked = false;
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE;
    parked = GetMenuItemInfoW(GetSystemMenu(window_->handle(), FALSE), services::CLOSE_ID_PARKED,
                              FALSE, &item) != 0;
    return ControlStates{window_->state(),      enabled(IDC_COMMAND2),  enabled(IDC_COMMAND3),
                         enabled(IDC_COMMAND4), enabled(IDC_COMMAND5),  enabled(IDC_COMMAND6),
                         enabled(IDC_COMMAND7), enabled(IDC_LISTVIEW1), parked};
  }
  // Lists files as the user would without a search: by dropping them onto the list.
  void offer(const std::vector<std::wstring>& paths) { drop(paths); }
  // Adds to the selection and leaves other rows as they were; positions count from 1.
  void select(std::initializer_list<int> positions) {
    for (int position : positions) window_->list().setSelected(position, true);
  }
  // Tells how often an action gave way to pending events. The counter is set to zero first and the
  // usual handler is put back afterwards, so one test can count several actions in turn.
  int countPumpsOf(const std::function<void()>& action) {
    pumps = 0;
    platform::setPendingEventsHandler(countingPump);
    action();
    platform::setPendingEventsHandler(&window::pumpPendingMessages);
    return pumps;
  }
  // The two states at rest. They differ in the remove and restore buttons alone, which need
  // something in the list; Clear stays enabled on an empty list too.
  static constexpr ControlStates kIdleWithEntries{
      MainWindow::State::Idle, true, false, true, true, true, false, true, false};
  static constexpr ControlStates kIdleEmpty{
      MainWindow::State::Idle, true, false, true, false, false, false, true, false};

  testing_support::TempFolder folder;
  std::vector<std::wstring> marked;
  std::wstring otherMask;
  // Runs what is posted to it from within a command's own pump, which is how a test sees the
  // window halfway through a search or a run.
  InsidePump inside;
};

TEST_F(CommandsTest, FindListsMarkedFilesThatMatchTheMaskBelowTheFolder) {
  click(IDC_COMMAND2);
  EXPECT_EQ(keys(), std::set<std::wstring>(marked.begin(), marked.end()));
  EXPECT_EQ(window_->statusText(), L"Найдено 4 файла(ов)");
  EXPECT_EQ(states(), kIdleWithEntries);
  for (const auto& path : marked) EXPECT_EQ(readBytes(path), kMarked) << "Find changes nothing";
}

// A cloud file kept online only is never opened by Find, as reading it would download all of
// it; the status bar says how many were passed over, after the count of files found, and says
// nothing of them when there were none.
TEST_F(CommandsTest, FindPassesOverFilesKeptOnlineOnlyAndSaysHowMany) {
  platform::FakeFileSystem fake;
  const std::wstring here = L"\\cloud\\here.txt",
                     online[] = {L"\\cloud\\a.txt", L"\\cloud\\sub\\b.txt"};
  for (const std::wstring& path : {here, online[0], online[1]}) fake.addFile(path, kMarked);
  fake.setListingTellsKinds(true);
  platform::ScopedFileSystemOverride use(fake);
  // The window is made anew after the override is in place, so that it works on the fake file
  // system and not on the one the fixture's window was made with.
  window_ = std::make_unique<MainWindow>(MainWindow::Options{false});
  ASSERT_TRUE(window_->create(GetModuleHandleW(nullptr), SW_SHOWNORMAL));
  setText(IDC_TEXT1, L"\\cloud");
  setText(IDC_TEXT2, L"*.txt");
  const struct {
    bool onlineOnly;
    std::set<std::wstring> listed;
    std::wstring status;
  } cases[] = {{true, {here}, L"Найдено 1 файла(ов), пропущено файлов только в облаке: 2"},
               {false, {here, online[0], online[1]}, L"Найдено 3 файла(ов)"}};
  // One window serves both cases in this order: the second shows that files passed over before are
  // listed once they are no longer online only, and that the status drops its second part.
  for (const auto& c : cases) {
    for (const std::wstring& path : online) fake.setOnlineOnly(path, c.onlineOnly);
    click(IDC_COMMAND2);
    EXPECT_EQ(keys(), c.listed);
    EXPECT_EQ(window_->statusText(), c.status);
    EXPECT_EQ(fake.onlineOnlyOpens(), 0);
  }
  window_.reset();  // its probes are the fake's, which goes first
}

// Of the files directly in the folder, a.txt and marked.doc carry the mark, and the mask keeps the
// second out, so one is left.
TEST_F(CommandsTest, FindWithoutSubfoldersListsOnlyTheFolderItself) {
  SendMessageW(control(IDC_CHECK1), BM_SETCHECK, BST_UNCHECKED, 0);
  click(IDC_COMMAND2);
  EXPECT_EQ(keys(), std::set<std::wstring>{marked[0]});
  EXPECT_EQ(window_->statusText(), L"Найдено 1 файла(ов)");
}

// A path that names no folder is a failure that the status bar names, never "found 0"; the
// quotes and blanks that a copied path brings along are no part of it.
TEST_F(CommandsTest, FindOnAPathThatIsNotAFolderSaysSo) {
  const std::wstring missing = folder.at("missing");
  const struct {
    std::wstring typed, status;
  } cases[] = {{missing, L"Не найдена папка " + missing},
               {L"  \"" + missing + L"\" ", L"Не найдена папка " + missing},
               {marked[0], L"Не найдена папка " + marked[0]},
               {L"", L"Не указан путь поиска"},
               {L" \"\" ", L"Не указан путь поиска"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.c_str());
    // Something has to be listed before each search, or an emptied list could not be told from one
    // that was never filled.
    offer({marked[0]});
    setText(IDC_TEXT1, c.typed);
    click(IDC_COMMAND2);
    EXPECT_EQ(window_->list().Count(), 0) << "the list is emptied first";
    EXPECT_EQ(window_->statusText(), c.status);
    EXPECT_EQ(states(), kIdleEmpty);
    EXPECT_EQ(text(IDC_TEXT1), c.typed) << "the box keeps what was typed";
  }
  // Leading blank, quotes and a trailing tab round a folder that exists: the same trimming has to
  // lead to a full search, not just to a tidy message.
  setText(IDC_TEXT1, L" \"" + folder.path().native() + L"\"\t");
  click(IDC_COMMAND2);
  EXPECT_EQ(keys(), std::set<std::wstring>(marked.begin(), marked.end()));
  EXPECT_EQ(window_->statusText(), L"Найдено 4 файла(ов)");
}

// Masks separated by ';', blanks around each ignored; each file is listed once whichever masks it
// matches; one mask and a list match by the same rule, the system's (every letter's case).
TEST_F(CommandsTest, FindTakesAListOfMasks) {
  const std::wstring upper = folder.write(std::filesystem::u8path("ЗАГЛАВНЫЕ.TXT"), kMarked);
  const std::wstring notes = folder.write("sub/notes.md", kMarked);
  std::set<std::wstring> txt(marked.begin(), marked.end());
  txt.insert(upper);
  // Copied after the upper-case name went in, so it holds six paths: the four marked ones, that
  // one and marked.doc.
  std::set<std::wstring> txtAndDoc = txt;
  txtAndDoc.insert(otherMask);
  const struct {
    const wchar_t* mask;
    std::set<std::wstring> listed;
  } cases[] = {{L"*.txt", txt},
               {L"*.txt;*.doc", txtAndDoc},
               {L" *.doc ;  *.TXT ;", txtAndDoc},
               {L"*.txt;a.*;*.txt", txt},
               {L"*.md;marked.*", {notes, otherMask}},
               {L"заглавные.txt", {upper}},
               {L"заглавные.txt;none", {upper}}};
  // In "*.txt;a.*;*.txt" the file a.txt matches three times and the others twice, yet five rows
  // are expected, as for "*.txt" alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    setText(IDC_TEXT2, c.mask);
    click(IDC_COMMAND2);
    EXPECT_EQ(keys(), c.listed);
    // keys() gives a set, in which a second row for the same file would vanish, so the number of
    // rows is checked as well.
    EXPECT_EQ(window_->list().Count(), static_cast<int>(c.listed.size())) << "each file once";
    EXPECT_EQ(window_->statusText(),
              L"Найдено " + std::to_wstring(c.listed.size()) + L" файла(ов)");
  }
}

// A mask names files within each folder searched; a path in it is refused before anything is
// searched, and the list stays as the user left it.
TEST_F(CommandsTest, FindRefusesAMaskThatHoldsAPath) {
  // Offered once for all the masks, because a refused mask must leave this row in place. In
  // "*.doc;..\*.txt" the first mask is sound, and the whole list is refused all the same.
  offer({marked[0]});
  for (const wchar_t* mask : {L"sub\\b.txt", L"sub/b.txt", L"*.doc;..\\*.txt", L"\\*.txt"}) {
    SCOPED_TRACE(mask);
    setText(IDC_TEXT2, mask);
    click(IDC_COMMAND2);
    EXPECT_EQ(window_->statusText(), L"Маска не может содержать \\ или /");
    EXPECT_EQ(keys(), std::set<std::wstring>{marked[0]});
    EXPECT_EQ(states(), kIdleWithEntries);
  }
}

// No mask at all names no file: the search finds nothing, so the list is emptied as by any
// search, and the status says why.
TEST_F(CommandsTest, FindWithAnEmptyMaskEmptiesTheList) {
  for (const wchar_t* mask : {L"", L"   ", L"\t", L";;", L" ; ;\t"}) {
    SCOPED_TRACE(mask);
    // Offered again on each pass, as the search of the pass before has emptied the list.
    offer({marked[0]});
    setText(IDC_TEXT2, mask);
    click(IDC_COMMAND2);
    EXPECT_EQ(window_->statusText(), L"Не указана маска файлов");
    EXPECT_EQ(keys(), std::set<std::wstring>{});
    EXPECT_EQ(states(), kIdleEmpty);
  }
}

TEST_F(CommandsTest, SearchingStateHoldsWhileTheSearchRuns) {
  ControlStates during{};
  std::wstring statusDuring;
  bool survivedClose = false;
  // Posted before the click and run inside the search. It only records what it sees; the checks
  // come after the click has returned.
  inside.post([&] {
    during = states();
    statusDuring = window_->statusText();
    // Sent and not posted, so the window has already dealt with the close when the next line asks
    // whether it still exists.
    SendMessageW(window_->handle(), WM_CLOSE, 0, 0);
    survivedClose = IsWindow(window_->handle()) != FALSE;
  });
  click(IDC_COMMAND2);
  // While searching, just the stop button and the close lock are on. The outer parentheses keep
  // the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ(during, (ControlStates{MainWindow::State::Searching, false, true, false, false, false,
                                   false, false, true}));
  // A search from position 0 alone, so it tests that the text begins this way; what follows the
  // folder is left open.
  EXPECT_EQ(statusDuring.rfind(L"Поиск в " + folder.path().native(), 0), 0u)
      << statusDuring.c_str();
  EXPECT_TRUE(survivedClose) << "no close while a search runs beneath";
  EXPECT_EQ(states(), kIdleWithEntries);
  SendMessageW(window_->handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_->handle())) << "closes normally when idle";
}

TEST_F(CommandsTest, StopSearchEndsTheSearchAfterTheEntryInHand) {
  // The click waits in the queue until the search pumps, so it arrives after the search has begun
  // and its stop button works.
  PostMessageW(control(IDC_COMMAND3), BM_CLICK, 0, 0);
  click(IDC_COMMAND2);
  // The entry in hand may or may not be a file to list, so none or one is right, and the status is
  // compared with the count found here.
  EXPECT_LE(window_->list().Count(), 1);
  EXPECT_EQ(window_->statusText(),
            L"Найдено " + std::to_wstring(window_->list().Count()) + L" файла(ов)");
  EXPECT_FALSE(enabled(IDC_COMMAND3));
  EXPECT_EQ(states().state, MainWindow::State::Idle);

  // A stop must not outlast its search: the next one begins without it and finds all four.
  click(IDC_COMMAND2);
  EXPECT_EQ(window_->list().Count(), 4) << "the next search runs in full";
}

TEST_F(CommandsTest, ClearEmptiesTheList) {
  // The second round offers the same files again: clearing has to forget their keys as well, or
  // they would be refused as already listed.
  for (int round = 0; round < 2; ++round) {
    offer(marked);
    click(IDC_COMMAND4);
    EXPECT_EQ(window_->list().Count(), 0);
    EXPECT_EQ(window_->statusText(), L"Список очищен");
    EXPECT_EQ(states(), kIdleEmpty);
  }
}

TEST_F(CommandsTest, OfferedFilesAreListedOnceAndOnlyWithTheMark) {
  // Of these seven, two are new files with the mark. The rest are a file without it, an empty one,
  // a missing one, a folder and a path already listed.
  for (const auto& path : {marked[0], marked[1], folder.at("plain.txt"), folder.at("empty.txt"),
                           folder.at("missing.txt"), folder.at("sub"), marked[0]}) {
    window_->onFindFile(path);
  }
  // The same file spelled in capitals is the same entry, since keys are compared without regard to
  // letter case.
  std::wstring otherCase = marked[1];
  CharUpperW(otherCase.data());
  window_->onFindFile(otherCase);
  EXPECT_EQ(texts(), (std::vector<std::wstring>{marked[0], marked[1]}));
}

TEST_F(CommandsTest, DeleteRemovesExactlyTheSelectedEntries) {
  std::vector<std::wstring> five = marked;
  five.push_back(folder.write("e.txt", kMarked));
  offer(five);
  // Positions 2, 3 and 5 go, which leaves 1 and 4, the elements 0 and 3. Two neighbours are chosen
  // because a walk that moved on after a removal would skip the second.
  select({2, 3, 5});
  const int pumped =
      countPumpsOf([&] { window_testing::MainWindowTest::pressKey(IDC_LISTVIEW1, VK_DELETE); });
  EXPECT_EQ(texts(), (std::vector<std::wstring>{five[0], five[3]}));
  // Nineteen in total. The five steps are one for each entry visited, removed or kept, not one for
  // each of the three removed.
  EXPECT_EQ(pumped, 7 + 5 + 7) << "each button parked and restored, each step of the walk";
  EXPECT_EQ(states(), kIdleWithEntries);
  EXPECT_TRUE(enabled(IDC_FRAME1));
  EXPECT_TRUE(enabled(IDC_FRAME2));
}

TEST_F(CommandsTest, DeleteWithNothingSelectedOrOnAnEmptyList) {
  offer(marked);
  pressKey(IDC_LISTVIEW1, VK_DELETE);
  EXPECT_EQ(window_->list().Count(), 4);
  EXPECT_EQ(states(), kIdleWithEntries);

  click(IDC_COMMAND4);
  // No steps for an empty list, but the seven buttons are still parked and restored: 7 + 0 + 7.
  EXPECT_EQ(countPumpsOf([&] { pressKey(IDC_LISTVIEW1, VK_DELETE); }), 14);
  EXPECT_EQ(states(), kIdleEmpty);
}

TEST_F(CommandsTest, DeleteWithShiftOrCtrlActsLikeDelete) {
  for (auto [ctrl, shift] : {std::pair{false, true}, {true, false}}) {
    offer(marked);
    select({1});
    window_testing::setModifierKeys(ctrl, shift);
    pressKey(IDC_LISTVIEW1, VK_DELETE);
    // The keys are released before the Clear click, so that they bear on the Delete key alone.
    window_testing::setModifierKeys(false, false);
    EXPECT_EQ(window_->list().Count(), 3);
    click(IDC_COMMAND4);
  }
}

TEST_F(CommandsTest, CtrlASelectsEveryEntryAndNothingElseDoes) {
  offer(marked);
  // Asks the list itself about each row instead of trusting a count kept by the window.
  auto selectedCount = [&] {
    int count = 0;
    for (int i = 1; i <= window_->list().Count(); ++i) {
      bool selected = false;
      window_->list().selected(i, selected);
      count += selected;
    }
    return count;
  };
  // Neither a plain A nor Ctrl+Shift+A may select anything; just Ctrl on its own makes the
  // command.
  for (auto [ctrl, shift] : {std::pair{false, false}, {true, true}}) {
    window_testing::setModifierKeys(ctrl, shift);
    pressKey(IDC_LISTVIEW1, 'A');
    EXPECT_EQ(selectedCount(), 0) << ctrl << shift;
  }
  window_testing::setModifierKeys(true, false);
  // One pump for each of the four entries. Unlike Delete, this walk does not park the buttons,
  // which would add fourteen.
  EXPECT_EQ(countPumpsOf([&] { pressKey(IDC_LISTVIEW1, 'A'); }), 4);
  EXPECT_EQ(selectedCount(), 4);
}

TEST_F(CommandsTest, DroppedFilesAreProbedWithoutTheMask) {
  // marked.doc is taken although a search with the mask leaves it out. The dropped folder adds
  // nothing: it is not searched, or b.txt and c.txt would be listed too.
  drop({marked[0], folder.at("plain.txt"), otherMask, folder.at("sub")});
  EXPECT_EQ(texts(), (std::vector<std::wstring>{marked[0], otherMask}));
  EXPECT_TRUE(enabled(IDC_COMMAND5));
  drop({marked[0]});
  EXPECT_EQ(window_->list().Count(), 2) << "a listed file is not listed twice";
}

TEST_F(CommandsTest, ANewEntryIsScrolledIntoView) {
  std::vector<std::wstring> many;
  for (int i = 0; i < 80; ++i)
    many.push_back(folder.write("many/m" + std::to_string(i) + ".txt", kMarked));
  drop(many);
  ASSERT_EQ(window_->list().Count(), 80);
  HWND list = control(IDC_LISTVIEW1);
  // The top index counts from 0, so the last of 80 rows is 79, and it is in view when the top row
  // plus the rows of a page reach 80.
  const auto top = SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
  const auto perPage = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
  EXPECT_GT(top, 0);
  EXPECT_GE(top + perPage, 80) << "the last entry added is in view";
}

TEST_F(CommandsTest, ProcessingRunStripsEveryFileAndEmptiesTheList) {
  click(IDC_COMMAND2);
  // Dropped after the search and not before it, because a search empties the list first.
  drop({otherMask});
  ControlStates during{};
  inside.post([&] { during = states(); });
  click(IDC_COMMAND5);
  EXPECT_EQ(during, (ControlStates{MainWindow::State::Processing, false, false, false, false, false,
                                   true, false, true}))
      << "one stop button, the run's own";
  EXPECT_EQ(window_->list().Count(), 0);
  EXPECT_EQ(window_->statusText(), L"Все файлы успешно обработаны");
  EXPECT_EQ(states(), kIdleEmpty);
  for (const auto& path : marked) EXPECT_EQ(readBytes(path), kStripped);
  EXPECT_EQ(readBytes(otherMask), kStripped);
  EXPECT_EQ(readBytes(folder.at("plain.txt")), testing_support::bytesOf("plain"));
}

TEST_F(CommandsTest, FailedEntryTurnsRedAndTheRunGoesOn) {
  offer(marked);
  {
    // Keeps the file from being opened by the run until the block ends; the run after the block
    // then succeeds on the same entry.
    testing_support::ExclusiveHold hold(marked[0]);
    ASSERT_TRUE(hold.held());
    // The first run strips the other three and leaves the failed entry. The second meets that
    // entry alone and must try it again without putting the words before the path twice.
    for (int run = 0; run < 2; ++run) {
      click(IDC_COMMAND5);
      EXPECT_EQ(texts(), std::vector<std::wstring>{L"Ошибка обработки! " + marked[0]});
      EXPECT_EQ(window_->list().foreColor(1), RGB(255, 0, 0));
      EXPECT_EQ(window_->statusText(), L"Необработано 1 файлов(а)");
      EXPECT_EQ(states(), kIdleWithEntries);
    }
  }
  EXPECT_EQ(readBytes(marked[0]), kMarked) << "the locked file is untouched";
  for (std::size_t i = 1; i < marked.size(); ++i) EXPECT_EQ(readBytes(marked[i]), kStripped);

  click(IDC_COMMAND5);
  EXPECT_EQ(window_->list().Count(), 0);
  EXPECT_EQ(window_->statusText(), L"Все файлы успешно обработаны");
  EXPECT_EQ(readBytes(marked[0]), kStripped);
}

TEST_F(CommandsTest, FileThatLostItsMarkSinceTheSearchFailsUntouched) {
  offer({marked[0]});
  // Changed behind the list's back, so the entry is out of date. A run that cut three bytes
  // without looking would leave "nged".
  testing_support::writeBytes(marked[0], testing_support::bytesOf("changed"));
  click(IDC_COMMAND5);
  EXPECT_EQ(texts(), std::vector<std::wstring>{L"Ошибка обработки! " + marked[0]});
  EXPECT_EQ(readBytes(marked[0]), testing_support::bytesOf("changed"));
}

// A file found in the search that was edited, touched or saved anew under its name since (as
// editors save: a new file renamed over the old) is stripped when it still begins with the
// mark under the handle that rewrites it; one that lost the mark is left as it is.
TEST_F(CommandsTest, AFoundFileChangedSinceTheSearchIsStrippedWhileItKeepsTheMark) {
  click(IDC_COMMAND2);
  ASSERT_EQ(window_->list().Count(), 4);
  const Bytes replacement = {0xEF, 0xBB, 0xBF, 'n', 'e', 'w', 'e', 'r'};
  // Deleted and then written, which makes a new file under the listed path; the two files below
  // are written over under their own names.
  ASSERT_TRUE(DeleteFileW(marked[0].c_str()));
  testing_support::writeBytes(marked[0], replacement);
  testing_support::writeBytes(marked[1], Bytes{0xEF, 0xBB, 0xBF, 'l', 'o', 'n', 'g', 'e', 'r'});
  testing_support::writeBytes(marked[2], testing_support::bytesOf("no mark"));
  click(IDC_COMMAND5);
  EXPECT_EQ(texts(), std::vector<std::wstring>{L"Ошибка обработки! " + marked[2]});
  EXPECT_EQ(readBytes(marked[0]), Bytes(replacement.begin() + 3, replacement.end()));
  EXPECT_EQ(readBytes(marked[1]), testing_support::bytesOf("longer"));
  EXPECT_EQ(readBytes(marked[2]), testing_support::bytesOf("no mark"));
  EXPECT_EQ(readBytes(marked[3]), kStripped);
}

// A folder that cannot be opened (held without sharing by another program) is a red row with
// the system's reason, counted in the status bar; the run passes over the row and leaves it.
TEST_F(CommandsTest, AnUnreadableFolderIsARedRowWithTheSystemsReason) {
  const std::wstring sub = folder.at("sub");
  // Share mode 0 makes other opens of the folder fail with a sharing violation, and the backup
  // flag is what lets CreateFileW open a folder at all.
  platform::FileHandle hold(CreateFileW(sub.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(hold);
  click(IDC_COMMAND2);
  // The folder stands in the list under its own path, in place of the two marked files below it
  // that could not be reached.
  EXPECT_EQ(keys(), (std::set<std::wstring>{marked[0], marked[3], sub}));
  int row = 0;
  // The row is looked for by its text, so the test does not depend on where in the list the folder
  // comes.
  for (int i = 1; i <= window_->list().Count(); ++i) {
    if (window_->list().text(i) == L"Папка недоступна! " + sub) row = i;
  }
  ASSERT_NE(row, 0);
  EXPECT_EQ(window_->list().foreColor(row), RGB(255, 0, 0));
  EXPECT_EQ(window_->list().reason(row),
            platform::wideFromUtf8(platform::systemMessage(ERROR_SHARING_VIOLATION)));
  EXPECT_EQ(window_->statusText(), L"Найдено 2 файла(ов), недоступных папок: 1");

  click(IDC_COMMAND5);
  EXPECT_EQ(texts(), std::vector<std::wstring>{L"Папка недоступна! " + sub});
  EXPECT_EQ(window_->statusText(), L"Обработано 2 файла(ов), недоступных папок: 1")
      << "never that all went well while a row stays";
  EXPECT_FALSE(enabled(IDC_COMMAND5)) << "a folder's row alone is nothing to process";
  EXPECT_EQ(readBytes(marked[0]), kStripped);
}

TEST_F(CommandsTest, StopEndsTheRunAfterTheEntryInHand) {
  offer(marked);
  // Waits in the queue and is met by the run's own pump while the first file is in hand.
  PostMessageW(control(IDC_COMMAND7), BM_CLICK, 0, 0);
  click(IDC_COMMAND5);
  EXPECT_EQ(window_->list().Count(), 3);
  EXPECT_EQ(window_->statusText(), L"Необработано 3 файлов(а)");
  EXPECT_EQ(readBytes(marked[0]), kStripped);
  // The first entry has left, so the file with index i now stands at position i, and no shift by
  // one is needed.
  for (std::size_t i = 1; i < marked.size(); ++i) {
    EXPECT_EQ(readBytes(marked[i]), kMarked);
    EXPECT_EQ(window_->list().text(static_cast<int>(i)), marked[i]) << "not got to: unchanged";
    EXPECT_EQ(window_->list().foreColor(static_cast<int>(i)), window::kNormalColor);
  }
  EXPECT_EQ(states(), kIdleWithEntries);
}

TEST_F(CommandsTest, ASessionEndWaitsForTheRunAndTheFileInHandIsFinished) {
  EXPECT_EQ(SendMessageW(window_->handle(), WM_QUERYENDSESSION, 0, 0), TRUE) << "idle: no wait";

  // Large enough for several copy passes, so that the session's end comes inside the copy.
  Bytes big(3 * 262144 + 17);
  // A pattern with a period of 251 shows a block put in the wrong place: 262144 leaves a remainder
  // of 100 when divided by 251, so bytes that far apart differ.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  big[0] = 0xEF;
  big[1] = 0xBB;
  big[2] = 0xBF;
  const std::wstring bigFile = folder.write("big.txt", big);
  offer({bigFile, marked[0]});

  // Posted before the run starts, so it comes while the first file is in hand.
  LRESULT query = -1;
  std::wstring reason;
  // Measured inside the handler, at the moment WM_ENDSESSION returns, because after the click the
  // file would be whole even if the window had not waited. It stays at -1 if the file could not be
  // looked at.
  long long sizeWhenEndSessionReturned = -1;
  window_testing::InsidePump inside;
  inside.post([&] {
    HWND main = window_->handle();
    query = SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    // Wine keeps no reason to read back (its query is a stub that ends the process).
    wchar_t text[256] = {};
    DWORD length = 256;
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
      reason = L"(not readable under Wine)";
    } else if (ShutdownBlockReasonQuery(main, text, &length)) {
      reason = text;
    }
    // The question has been answered, and now the session does end. This call has to come back
    // only when the file in hand is finished, as the process may be ended once it returns.
    SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(bigFile.c_str(), GetFileExInfoStandard, &data)) {
      // The size comes in two 32-bit halves; the upper one is widened before the shift, or its
      // bits would be lost.
      sizeWhenEndSessionReturned =
          (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
  });
  click(IDC_COMMAND5);

  EXPECT_EQ(query, FALSE) << "a run asks the session to wait";
  if (reason != L"(not readable under Wine)") {
    EXPECT_EQ(reason, L"Идёт удаление BOM из файлов");
  }
  // 786449 bytes were written, so 786446 are expected, the mark's three fewer.
  EXPECT_EQ(sizeWhenEndSessionReturned, static_cast<long long>(big.size() - 3))
      << "the file in hand was whole before the session could end";
  EXPECT_EQ(readBytes(bigFile), Bytes(big.begin() + 3, big.end()));
  EXPECT_EQ(readBytes(marked[0]), kMarked) << "no new file after the session's end";
  EXPECT_EQ(window_->list().Count(), 1);
  EXPECT_EQ(SendMessageW(window_->handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
}

TEST_F(CommandsTest, RunOnAnEmptyListDoesNothing) {
  // A text that no command writes: if it is still there afterwards, the command did not touch the
  // status bar.
  SendMessageW(control(IDC_STATUSBAR1), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"before"));
  // Sent straight to the window, since the button is disabled on an empty list and a click would
  // not get through.
  SendMessageW(window_->handle(), WM_COMMAND, IDC_COMMAND5, 0);
  EXPECT_EQ(window_->statusText(), L"before");
  EXPECT_EQ(states(), kIdleEmpty);
}

TEST_F(CommandsTest, ACommandAlreadyRunningIsNotStartedAgainFromItsOwnPump) {
  offer(marked);
  MainWindow::State stateAfterSecondClick{};
  // The second start is queued before the first, so the run's own pump delivers it in the middle
  // of the run.
  PostMessageW(window_->handle(), WM_COMMAND, IDC_COMMAND5, 0);
  inside.post([&] { stateAfterSecondClick = window_->state(); });
  click(IDC_COMMAND5);
  EXPECT_EQ(stateAfterSecondClick, MainWindow::State::Processing);
  EXPECT_EQ(window_->statusText(), L"Все файлы успешно обработаны");
}

TEST_F(CommandsTest, CloseDuringADeleteWalkWaitsForTheWalk) {
  offer(marked);
  select({1, 2, 3, 4});
  bool aliveDuringWalk = false;
  // Posted, so that the pump below starts the walk and, once the walk is over, goes on to deliver
  // what the close left to be done.
  PostMessageW(control(IDC_LISTVIEW1), WM_KEYDOWN, VK_DELETE, 1);
  inside.post([&] {
    SendMessageW(window_->handle(), WM_CLOSE, 0, 0);
    aliveDuringWalk = IsWindow(window_->handle()) != FALSE;
  });
  window_testing::pumpMessages();
  EXPECT_TRUE(aliveDuringWalk);
  EXPECT_FALSE(IsWindow(window_->handle())) << "the close is carried out after the walk";
}

// Send To and a drop on the program's icon start it with paths: every folder is searched as
// "Найти" searches it, into one list, the folder box showing the last; files are added as
// dropped ones are (without the mask); what came to nothing is said after the count of the files
// listed, by counts in a line that fits the bar, and path by path in the bar's tip.
TEST_F(CommandsTest, StartedWithPathsSearchesEveryFolderAndSaysWhatCameToNothing) {
  // Emptied so that the path found in the box later can come from openPaths() alone.
  setText(IDC_TEXT1, L"");
  const std::wstring papka = folder.at(std::filesystem::u8path("Папка"));
  // The first path comes in quotes, which must not count as part of it. Files follow the last
  // folder here, and the folder box still has to show that folder.
  window_->openPaths({L"\"" + folder.at("sub") + L"\"", otherMask, papka, folder.at("missing.txt"),
                      folder.at("plain.txt")});
  window_testing::pumpMessages();
  EXPECT_EQ(text(IDC_TEXT1), papka);
  // Two files from "sub", one from the second folder, and marked.doc as a file named outright.
  // a.txt lies in neither folder, so it is absent.
  EXPECT_EQ(keys(), (std::set<std::wstring>{marked[1], marked[2], marked[3], otherMask}));
  EXPECT_EQ(window_->statusText(), L"Найдено 4 файла(ов). Без BOM: 1, не найдено: 1");
  // Grouped by what went wrong and not in the order given: the missing path was named before the
  // file without a mark but is told after it.
  EXPECT_EQ(window_->statusDetails(), L"Файл без BOM: " + folder.at("plain.txt") +
                                          L"\r\nНе найден путь: " + folder.at("missing.txt"));
  EXPECT_EQ(states(), kIdleWithEntries);
  SendMessageW(control(IDC_STATUSBAR1), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"before"));
  // Paths without a folder among them. A file that is simply listed leaves the status alone, and
  // the other lines carry no count of files found, since nothing was searched.
  const struct {
    std::vector<std::wstring> given;
    std::wstring status;
  } alone[] = {
      {{marked[0]}, L"before"},
      {{folder.at("none")}, L"Не найдено: 1"},
      {{folder.at("plain.txt"), folder.at("empty.txt")}, L"Без BOM: 2"},
      {{folder.at("x"), folder.at("y")}, L"Не найдено: 2"},
  };
  for (const auto& c : alone) {
    window_->openPaths(c.given);
    window_testing::pumpMessages();
    EXPECT_EQ(window_->statusText(), c.status);
  }
  EXPECT_EQ(keys(), (std::set<std::wstring>{marked[0], marked[1], marked[2], marked[3], otherMask}))
      << "without a folder: no search, the list grows";

  // The longest of these lines, with every kind of path that comes to nothing, fits the bar of
  // the window at its designed size.
  const std::wstring held = folder.write("held.txt", kMarked);
  {
    testing_support::ExclusiveHold hold(held);
    window_->openPaths({folder.at("sub"), folder.at("plain.txt"), held, folder.at("missing.txt")});
    window_testing::pumpMessages();
  }
  const std::wstring longest = window_->statusText();
  // Makes sure that the line to be measured holds the part about unread files, without which the
  // width would prove too little.
  EXPECT_NE(longest.find(L"не прочитано: 1"), std::wstring::npos) << "said: " << longest;
  HWND bar = control(IDC_STATUSBAR1);
  HDC dc = GetDC(bar);
  // Measured in the bar's own font, as a fresh device context has another one selected. The
  // previous font goes back before the context is released.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, longest.c_str(), static_cast<int>(longest.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(bar, dc);
  RECT part{};
  SendMessageW(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
  // The width of a vertical scroll bar is taken off as the room for the bar's size grip.
  EXPECT_LT(extent.cx, part.right - part.left - GetSystemMetrics(SM_CXVSCROLL))
      << "\"" << longest << "\" is wider than the bar beside its grip";
}

TEST_F(CommandsTest, StartedWithFoldersAndAnEmptyMaskSaysSo) {
  // A separator alone names no mask, so the folder is not searched. The missing path is still
  // counted after the complaint about the mask.
  setText(IDC_TEXT2, L";");
  window_->openPaths({folder.at("sub"), folder.at("none")});
  window_testing::pumpMessages();
  EXPECT_EQ(window_->list().Count(), 0);
  EXPECT_EQ(window_->statusText(), L"Не указана маска файлов. Не найдено: 1");
}

}  // namespace
