// The baseline of the Windows strip benchmark: the least a program does to take the mark off
// every .txt file of a tree in place, with nothing to guard a file against a kill or a swap.
// It walks by path, opens each file unshared, shifts its bytes down and cuts its end. Prints
// the files it stripped and the seconds its walk and strips took.
//   plain_strip FOLDER
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool isText(const std::wstring& name) {
  return name.size() > 4 && CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".txt", 4,
                                                 TRUE) == CSTR_EQUAL;
}

bool stripOne(const std::wstring& path, std::vector<char>& buffer) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  unsigned char mark[3] = {};
  bool stripped = false;
  if (ReadFile(file, mark, 3, &got, nullptr) && got == 3 && mark[0] == 0xEF && mark[1] == 0xBB &&
      mark[2] == 0xBF) {
    LARGE_INTEGER at{};
    stripped = true;
    for (;;) {
      LARGE_INTEGER from;
      from.QuadPart = at.QuadPart + 3;
      if (!SetFilePointerEx(file, from, nullptr, FILE_BEGIN) ||
          !ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        stripped = false;
        break;
      }
      if (got == 0) break;
      DWORD put = 0;
      if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
          !WriteFile(file, buffer.data(), got, &put, nullptr) || put != got) {
        stripped = false;
        break;
      }
      at.QuadPart += got;
    }
    stripped = stripped && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  }
  CloseHandle(file);
  return stripped;
}

long walk(const std::wstring& folder, std::vector<char>& buffer) {
  long stripped = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      stripped += walk(path, buffer);
    } else if (isText(name)) {
      stripped += stripOne(path, buffer) ? 1 : 0;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return stripped;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain_strip FOLDER\n");
    return 64;
  }
  std::vector<char> buffer(1 << 16);
  const auto start = std::chrono::steady_clock::now();
  const long stripped = walk(argv[1], buffer);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%ld stripped in %.4f s\n", stripped, took.count());
  return 0;
}
