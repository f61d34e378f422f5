#include "services/close_lock.h"

namespace services {

std::int16_t setCloseButtonEnabled(HWND window, bool enable) {
  if (!IsWindow(window)) return -1;
  HMENU menu = GetSystemMenu(window, FALSE);

  // The item is found by the id it has in the opposite state, so a call that asks for the
  // state the item is already in finds nothing and changes nothing.
  const UINT expectedId = enable ? CLOSE_ID_PARKED : kScClose;
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;  // the 64-bit build refuses the 32-bit size
  item.fMask = MIIM_STATE;
  item.wID = expectedId;
  if (!GetMenuItemInfoW(menu, expectedId, FALSE, &item)) return 0;

  const UINT newId = enable ? kScClose : CLOSE_ID_PARKED;
  item.wID = newId;
  item.fMask = MIIM_ID;
  if (!SetMenuItemInfoW(menu, expectedId, FALSE, &item)) return -2;

  item.fState =
      enable ? (item.fState & ~static_cast<UINT>(MFS_GRAYED)) : (item.fState | MFS_GRAYED);
  item.fMask = MIIM_STATE;
  if (!SetMenuItemInfoW(menu, newId, FALSE, &item)) return -3;

  // Redraws the frame now, so the close button shows its new state without waiting for the
  // window to be activated again.
  SendMessageW(window, WM_NCACTIVATE, static_cast<WPARAM>(-1), 0);
  return 0;
}

}  // namespace services
