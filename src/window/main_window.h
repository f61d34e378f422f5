#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/bom_probe.h"
#include "engine/repair.h"
#include "search/probed_search.h"
#include "window/candidate_list.h"
#include "window/control_ids.h"
#include "window/message_loop.h"
#include "window/repair_at_start.h"
#include "window/run_worker.h"

namespace window {

inline constexpr COLORREF kFailedColor = RGB(255, 0, 0);
inline constexpr wchar_t kNoMask[] = L"Не указана маска файлов";

// The status at the end of a run: how many files it processed and what stayed in the list.
std::wstring runStatus(int stripped, int unprocessed, int folderRows);

std::wstring windowText(HWND control);

// The folder that a text names: without the blanks and double quotes around it.
std::wstring folderPathFrom(const std::wstring& text);

// Form1: the program's only window, with its controls, its commands and the candidate list.
class MainWindow final : public search::ProbedSearchHost {
 public:
  enum class State { Idle, Repairing, Searching, Processing };

  struct Options {
    // The program ends when the window is closed; tests keep their thread's queue clean.
    bool quitOnClose = true;
  };

  explicit MainWindow(Options options) : options_(options) {}
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window, runs the load sequence and shows it.
  bool create(HINSTANCE instance, int show);
  HWND handle() const { return window_; }
  HWND control(int id) const;
  HACCEL accelerators() const { return accelerators_; }
  CandidateList& list() { return list_; }
  State state() const { return state_; }
  std::wstring statusText() const;
  // What the status bar's tip adds to its text: each path that came to nothing, and why.
  const std::wstring& statusDetails() const { return statusDetails_; }
  int dotsPerInch() const { return dpi_; }
  HFONT font() const { return font_; }

  // Offers one file known by its path (dropped, or named on the command line) to the list:
  // listed when it begins with the mark and is not listed yet.
  void onFindFile(const std::wstring& FileName);
  // The same for a file found in a walk and probed there, only through the folder it was
  // found in: a link there is passed over, and the list keeps where the file was and how it
  // stood.
  void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) override;
  // Shows the folder that the search has entered.
  void onFindFOlder(const std::wstring& FolderName) override;
  // Lists the folder as a failed row, with the system's reason.
  void onUnreadableFolder(const std::wstring& FolderName,
                          const platform::SystemError& error) override;
  // The paths that the program was started with (Send To, a drop on its icon), taken up once
  // the window runs its loop: every folder is searched into the list, files are added as
  // dropped ones, and the status bar says which paths named nothing or no marked file.
  void openPaths(std::vector<std::wstring> paths);
  // Says in the status bar what the start found cut short by an earlier run and repaired, and
  // which files it could not repair; nothing when there was none.
  void showRepairs(const std::vector<engine::RepairReport>& reports);
  // Shown first, the window repairs what an earlier run left cut short, saying how far it has
  // come, with Find and "Убрать BOM" shut meanwhile; then it takes up the paths it was given.
  void repairThenOpen(std::vector<std::wstring> paths);

  // True while a processing run is active; the stop button clears it to end the run.
  bool processing = false;

 private:
  static constexpr UINT kOpenPaths = WM_APP + 1;
  // Posted when the focus has moved: the system's own Tab handling sets the buttons' look after
  // the control that takes the focus has said so.
  static constexpr UINT kShowDefaultButton = WM_APP + 2;
  static constexpr UINT kRunFileDone = WM_APP + 3;
  static constexpr UINT kRepairDone = WM_APP + 4;
  static constexpr UINT_PTR kRepairTimer = 2;
  static constexpr UINT_PTR kRefreshTimer = 1;
  static constexpr UINT kRefreshMilliseconds = 200;

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void createControls();
  HWND addControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style,
                  float left, float top, float width, float height, int id, DWORD exStyle = 0);
  int px(float twips) const;
  // The window's resolution: its monitor's where the system tells each window its own.
  static int dpiOf(HWND window);
  // Places every control where the design has it at the window's current resolution, with
  // the dialog font of that resolution.
  void applyDpi();
  void widenToCaption(int id);
  void onDpiChanged(int dpi, const RECT& suggested);
  void load();
  void onResize();
  void onUnload();
  void onClose();
  bool onQueryEndSession();
  void onEndSession(bool ending);
  void onCommand(int id);
  LRESULT onNotify(const NMHDR& header, LPARAM lParam);
  LRESULT onListCustomDraw(NMLVCUSTOMDRAW& draw);
  void onListSelectionChanged(const NMLISTVIEW& change);
  void onListInfoTip(NMLVGETINFOTIPW& tip);

  void resetList();
  void updateBomButtons();
  // The text fits the bar; details, when there are any, are what the bar's tip shows.
  void setStatus(const std::wstring& text, const std::wstring& details = {});
  void createStatusTip();
  void onStatusTip(NMTTDISPINFOW& info);
  void onRepairProgress();
  void onRepairDone();
  void showStatus();
  bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
  // A control about to be disabled while it has the keyboard focus hands it on first: a
  // disabled control with the focus leaves the keyboard dead until the next click.
  void setEnabled(int id, bool enable);
  // Where the focus goes when the control that had it can no longer take it.
  HWND focusSuccessor(HWND leaving) const;
  // A command runs only while its button and the frame around it take input.
  bool commandAvailable(int id) const;
  void onActivate(bool active);
  void onEscape();
  static void refreshBusyView(void* self);

  // The list's own keys and drops.
  bool listTakesInput() const;
  void onListKeyDown(WORD key);
  void deleteSelectedEntries();
  void selectAllEntries();
  void onDropFiles(HDROP drop);
  // Adds the files as dropped ones; gives those that were neither listed nor listed already.
  struct Unlisted {
    std::vector<std::wstring> unmarked, unreadable;
  };
  Unlisted addGivenFiles(const std::vector<std::wstring>& paths);
  void onOpenPaths();
  std::shared_ptr<const CandidateModel::ListedFolder> listedFolder(
      const platform::FileLocation& file) const;
  // What Enter presses, in the form of the answer to DM_GETDEFID.
  LRESULT defaultButton() const;
  void showDefaultButton();
  void suspendButtons(bool restore);

  // Control states and commands.
  void enterBusyState(State busy);
  void enterSearchState();
  void leaveSearchState();
  void enterProcessState();
  void leaveProcessState();
  void find();
  bool masksUsable(std::wstring& refusal) const;
  void searchFolders(const std::vector<std::wstring>& folders);
  std::wstring searchStatus() const;
  void closeIfAsked();
  void stopSearchClick();
  void clearList();
  void stopProcessingClick();
  void removeBomRun();
  void handNextFile();
  void onRunFileDone();
  void endRun();
  // A modal box or a menu holds the run between two files while it is open.
  void holdRun();
  void releaseRun();
  void pickFolder();
  void showAbout();

  // Walks that let pending events run hold the window open: a close asked for meanwhile is
  // carried out once the last of them has ended.
  class WalkScope {
   public:
    explicit WalkScope(MainWindow& owner);
    ~WalkScope();
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

   private:
    MainWindow& owner_;
  };

  // Long loops change the list at every step; it and the status bar are repainted a few
  // times a second instead of after every change.
  class BatchedUpdates {
   public:
    explicit BatchedUpdates(MainWindow& owner);
    ~BatchedUpdates();
    BatchedUpdates(const BatchedUpdates&) = delete;
    BatchedUpdates& operator=(const BatchedUpdates&) = delete;

   private:
    MainWindow& owner_;
    bool wasDeferred_;
    BusyRefresh refresh_;
  };

  Options options_;
  HWND window_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  bool loaded_ = false;
  State state_ = State::Idle;
  int activeWalks_ = 0;
  bool closePending_ = false;
  bool deleteWalkRunning_ = false;
  float listViewWidth_ = 0;  // twips
  SIZE clientSize_{};        // at the last layout
  WNDPROC listViewProc_ = nullptr;
  struct Placed {
    HWND control;
    float left, top, width, height;  // twips, in the parent
  };
  std::vector<Placed> placed_;
  HWND focusBeforeDeactivation_ = nullptr;
  bool statusDeferred_ = false;
  bool statusStale_ = false;
  std::wstring status_;
  std::wstring statusDetails_;
  std::wstring statusTipText_;  // what the tip shows, kept while it shows it
  HWND statusTip_ = nullptr;
  std::unique_ptr<RepairAtStart> repair_;
  std::vector<std::wstring> pathsAfterRepair_;
  std::wstring startRepairs_;  // what the repair at start did, said with what the paths give
  CandidateList list_;
  // Files kept online only that the last search passed over unopened.
  std::size_t onlineOnly_ = 0;
  // Set by the search's stop button; cleared when a search starts.
  std::atomic<bool> stopSearch_{false};
  struct SearchSummary {
    bool searched = false;  // some folder was there to be searched
    std::wstring missing;   // the first folder that was not
    std::size_t onlineOnly = 0;
    // The search ended early on a failure of no one folder's: the list is not all there is.
    bool failed = false, outOfMemory = false;
  } lastSearch_;
  // During a search: the start folder as the walk names it, and the folder of the file listed
  // last, held only until the search ends.
  std::shared_ptr<const std::wstring> searchStart_;
  struct {
    std::shared_ptr<platform::FolderHandle> handle;
    std::shared_ptr<const CandidateModel::ListedFolder> listed;
  } lastFolder_;
  std::unordered_map<HWND, std::wstring> tags_;
  std::vector<std::wstring> pathsToOpen_;
  // The processing run in progress.
  struct Run {
    std::unique_ptr<RunWorker> worker;
    int position = 1;
    bool fileInHand = false;
    int stripped = 0;
  };
  Run run_;
  int holds_ = 0;               // boxes and menus open
  bool openPathsHeld_ = false;  // the start's paths wait for them to close
};

}  // namespace window
