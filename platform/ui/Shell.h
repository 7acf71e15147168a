// The shell's folder browser: choose a directory and get its path.
#pragma once

#include "platform/ui/WinTypes.h"

/// The browser's answer for one chosen folder; free it with CoTaskMemFree.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
/// A file may be chosen as well as a folder (the window system decides which files it offers).
inline constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

/// What the browser shows and where it writes.
struct BROWSEINFOA {
    HWND hwndOwner = nullptr;
    LPCITEMIDLIST pidlRoot = nullptr; ///< not used: browsing starts at the top
    char* pszDisplayName = nullptr;   ///< MAX_PATH characters, receives the display name
    const char* lpszTitle = nullptr;  ///< title above the tree
    UINT ulFlags = 0;                 ///< BIF_ flags
    void* lpfn = nullptr;             ///< not used: there are no callbacks
    LPARAM lParam = 0;
    int iImage = 0;
};

/// Shows the modal folder browser. Null when the user cancelled. Otherwise the chosen folder (or
/// file, with BIF_BROWSEINCLUDEFILES), whose display name has been written to pszDisplayName
/// (cut to MAX_PATH - 1 characters).
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);

/// Writes the chosen folder's (or file's) full DOS path into path (MAX_PATH characters): no
/// trailing backslash except for a drive's root; a host folder is named by the drive whose root is
/// the longest prefix. FALSE, with path left as it was, when the folder is no file-system folder,
/// no drive covers it or the path does not fit.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, char* path);

/// Frees what SHBrowseForFolderA answered; null is allowed.
void CoTaskMemFree(void* memory);
