/*
 * Lets the user pick a folder in the shell's dialog and turns the item list it returns into a
 * path, through a NUL-filled buffer cut at its first NUL.
 */
#include "services/folder_picker.h"

#include <shlobj.h>

#include <memory>

namespace services {
namespace {

struct ItemListDeleter {
  // The shell leaves the list to its caller, to be freed with the COM task allocator.
  void operator()(ITEMIDLIST* items) const { CoTaskMemFree(items); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, ItemListDeleter>;

}  // namespace

std::wstring toCBuffer(const std::wstring& text) { return text.substr(0, 254) + L'\0'; }

// With no NUL, find gives npos and the whole text is kept.
std::wstring trimAtNul(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

std::wstring nulString(std::int16_t count) {
  return std::wstring(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
}

bool browseForFolder(std::wstring& path, HWND owner) {
  const std::wstring title = toCBuffer(L"Выбор каталога");
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;

  const ItemList items(SHBrowseForFolderW(&info));
  if (!items) {
    path.clear();
    return false;
  }
  // The call below is told no size: it expects room for MAX_PATH characters.
  std::wstring buffer = nulString(MAX_PATH);
  if (SHGetPathFromIDListW(items.get(), buffer.data()) == TRUE) {
    path = trimAtNul(buffer);
    return true;
  }
  path.clear();
  return false;
}

}  // namespace services
