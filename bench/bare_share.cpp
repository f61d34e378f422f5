// The least a Windows program does to tell which files of a tree carry the mark: lists each
// folder, opens each file whose name ends as the mask says relative to its folder's handle,
// reads 3 bytes and closes it, on 8 threads. The window's search, measured beside it on the
// same share, is within its cost when their ratio is near 1. Writes the marked files' paths,
// one a line in UTF-8, as the window's benchmark writes its list.
//   bare_share FOLDER *.EXT LIST_FILE
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Walk {
  std::wstring suffix;  // the mask without its '*', compared without regard to case
  std::mutex mutex;
  std::condition_variable more;
  std::vector<std::wstring> folders;  // to be listed
  int busy = 0;                       // threads listing a folder
  std::vector<std::wstring> marked;
};

bool endsWith(const std::wstring& name, const std::wstring& suffix) {
  return name.size() >= suffix.size() &&
         CompareStringOrdinal(name.c_str() + name.size() - suffix.size(),
                              static_cast<int>(suffix.size()), suffix.c_str(),
                              static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

// Opens the file by its name in the folder held open, as the window's engine does.
HANDLE openInFolder(HANDLE folder, const std::wstring& name) {
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.c_str());
  objectName.Length = objectName.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE opened = nullptr;
  const NTSTATUS result = NtCreateFile(&opened, GENERIC_READ | SYNCHRONIZE, &attributes, &status,
                                       nullptr, FILE_ATTRIBUTE_NORMAL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       0x1 /* FILE_OPEN */,
                                       0x20 | 0x40 /* synchronous, not a folder */, nullptr, 0);
  return result >= 0 ? opened : INVALID_HANDLE_VALUE;
}

void listOne(Walk& walk, const std::wstring& path) {
  const HANDLE folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::wstring> below, marked;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (name != L"." && name != L"..") below.push_back(path + L"\\" + name);
        continue;
      }
      if (!endsWith(name, walk.suffix)) continue;
      const HANDLE file = openInFolder(folder, name);
      if (file == INVALID_HANDLE_VALUE) continue;
      unsigned char head[3] = {};
      DWORD got = 0;
      if (ReadFile(file, head, 3, &got, nullptr) && got == 3 && head[0] == 0xEF &&
          head[1] == 0xBB && head[2] == 0xBF) {
        marked.push_back(path + L"\\" + name);
      }
      CloseHandle(file);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  CloseHandle(folder);
  std::lock_guard<std::mutex> lock(walk.mutex);
  walk.folders.insert(walk.folders.end(), below.begin(), below.end());
  walk.marked.insert(walk.marked.end(), marked.begin(), marked.end());
  if (!below.empty()) walk.more.notify_all();
}

void work(Walk& walk) {
  std::unique_lock<std::mutex> lock(walk.mutex);
  for (;;) {
    walk.more.wait(lock, [&] { return !walk.folders.empty() || walk.busy == 0; });
    if (walk.folders.empty()) return;  // nothing left, and nobody who could find more
    const std::wstring path = std::move(walk.folders.back());
    walk.folders.pop_back();
    ++walk.busy;
    lock.unlock();
    listOne(walk, path);
    lock.lock();
    if (--walk.busy == 0 && walk.folders.empty()) walk.more.notify_all();
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 || argv[2][0] != L'*') {
    std::fprintf(stderr, "usage: bare_share FOLDER *.EXT LIST_FILE\n");
    return 2;
  }
  Walk walk;
  walk.suffix = argv[2] + 1;
  walk.folders.push_back(argv[1]);
  const auto start = GetTickCount64();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { work(walk); });
  for (std::thread& thread : threads) thread.join();
  std::sort(walk.marked.begin(), walk.marked.end());
  std::ofstream out(argv[3], std::ios::binary);
  for (const std::wstring& path : walk.marked) {
    std::string bytes(static_cast<std::size_t>(WideCharToMultiByte(
                          CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0,
                          nullptr, nullptr)),
                      '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    out << bytes << "\n";
  }
  std::printf("bare %.3f %zu\n", (GetTickCount64() - start) / 1000.0, walk.marked.size());
  return out ? 0 : 1;
}
