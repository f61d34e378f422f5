// Holds a file open without sharing, as another program can, for the command-line tests under
// Wine: hold_file PATH READY_MARKER RELEASE_MARKER. The first marker is written once the file
// is held; the file is let go once the second one exists, or after ten minutes: a hang guard
// only, for a test that ended without making it, and far beyond the time a test holds a file
// for while Wine starts its runs one by one on a loaded machine.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 64;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(marker);
  for (int waited = 0; waited < 12000; ++waited) {
    if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(50);
  }
  CloseHandle(held);
  return 0;
}
