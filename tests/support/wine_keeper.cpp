// Keeps one Wine GUI process alive for a whole test run, so that Wine's desktop process and
// server are not started again for every test. It owns a hidden window and waits until it is
// ended from outside.
#include <windows.h>

int main() {
  HWND window = CreateWindowExW(0, L"STATIC", L"bomcut test keeper", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  MSG message;
  while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
