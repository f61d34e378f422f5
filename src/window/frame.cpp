/*
 * Paints and runs a group box whose window is a real parent, so its window procedure has to do
 * what a plain container would not. Painting reads the caption, font and enabled state afresh each
 * time, and the font handle sits in a window property shared by the message handlers and the
 * painter. Setting the font, enabling, resizing or a theme change leads back to painting through
 * invalidation.
 */
#include "window/frame.h"

#include <uxtheme.h>
#include <vssym32.h>

namespace window {
namespace {

constexpr wchar_t kFrameClass[] = L"BomcutFrame";
constexpr wchar_t kFontProperty[] = L"BomcutFrameFont";

void paint(HWND frame) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(frame, &paint);
  RECT client;
  GetClientRect(frame, &client);
  HFONT font = static_cast<HFONT>(GetPropW(frame, kFontProperty));
  HGDIOBJ previousFont =
      SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));

  wchar_t caption[128] = {};
  // The buffer holds 127 characters and the terminator; a longer caption is cut.
  GetWindowTextW(frame, caption, 128);
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption, lstrlenW(caption), &extent);

  RECT border = client;
  // The top line runs through the middle of the caption: for text 16 pixels high it starts at 8.
  border.top += extent.cy / 2;
  RECT label{8, 0, 8 + extent.cx + 4, extent.cy};
  RECT text{10, 0, 10 + extent.cx + 2, extent.cy};
  const bool enabled = IsWindowEnabled(frame) != FALSE;
  // Drawn as the system's own group box is, with visual styles when they are on.
  if (HTHEME theme = OpenThemeData(frame, L"BUTTON")) {
    const int state = enabled ? GBS_NORMAL : GBS_DISABLED;
    DrawThemeBackground(theme, dc, BP_GROUPBOX, state, &border, nullptr);
    // Filled after the border and before the text: it cuts the gap in the line, and drawn last it
    // would wipe out the caption.
    FillRect(dc, &label, GetSysColorBrush(COLOR_BTNFACE));
    DrawThemeText(theme, dc, BP_GROUPBOX, state, caption, -1, DT_LEFT | DT_SINGLELINE, 0, &text);
    CloseThemeData(theme);
  } else {
    DrawEdge(dc, &border, EDGE_ETCHED, BF_RECT);
    FillRect(dc, &label, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    TextOutW(dc, 10, 0, caption, lstrlenW(caption));
  }

  SelectObject(dc, previousFont);
  EndPaint(frame, &paint);
}

LRESULT CALLBACK frameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint(frame);
      return 0;
    case WM_SETFONT:
      // Only the handle is kept and the frame never deletes it, so the sender must keep the font
      // alive until it sends another.
      SetPropW(frame, kFontProperty, reinterpret_cast<HANDLE>(wParam));
      if (LOWORD(lParam)) InvalidateRect(frame, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(frame, kFontProperty));
    case WM_ENABLE:
      InvalidateRect(frame, nullptr, TRUE);
      return 0;
    case WM_SIZE:
    case WM_THEMECHANGED:
      InvalidateRect(frame, nullptr, TRUE);
      return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      // The parent's answer goes back to the control, which needs it as its background brush or
      // notification result.
      return SendMessageW(GetParent(frame), message, wParam, lParam);
    case WM_NCDESTROY:
      RemovePropW(frame, kFontProperty);
      break;
  }
  return DefWindowProcW(frame, message, wParam, lParam);
}

void registerFrameClass() {
  // The static's initializer runs once, so later frames reuse the class.
  static const bool registered = [] {
    WNDCLASSW frameClass{};
    frameClass.lpfnWndProc = frameProc;
    frameClass.hInstance = GetModuleHandleW(nullptr);
    frameClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frameClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    frameClass.lpszClassName = kFrameClass;
    return RegisterClassW(&frameClass) != 0;
  }();
  (void)registered;
}

}  // namespace

HWND createFrame(HWND parent, int id, const wchar_t* caption, const RECT& pixels) {
  registerFrameClass();
  // WS_EX_CONTROLPARENT lets Tab handling step into the frame's children.
  return CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, caption,
                         WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, pixels.left,
                         pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace window
