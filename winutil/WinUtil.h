// Window helpers: the folder browser and small operations on controls.
#pragma once

#include "platform/ui/Window.h"

#include <cstdint>
#include <string>

/// Title of the folder browser when the caller gives none.
inline constexpr const char* BROWSE_DEFAULT_TITLE = "Select Folder";

/// Shows the folder browser for file-system directories (not below the domain level) owned by
/// owner, titled title ("Select Folder" when null). path is a buffer of at least MAX_PATH
/// characters: it receives the chosen folder's display name, then its full path, which has no
/// trailing backslash except for a drive's root. True when a folder was chosen and its path
/// obtained; false when the user cancelled (path untouched) or the choice has no file-system
/// path (path then holds the display name). Nothing is shown or recorded on failure.
/// extraFlags are BIF_ flags added to the browser's: BIF_BROWSEINCLUDEFILES lets a file (a CD
/// image) be chosen as well, whose full path then comes back the same way.
bool BrowseForFolder(char* path, HWND owner, const char* title, UINT extraFlags = 0);

/// The same on a growable string, which is used as the buffer (room for 261 characters, its
/// text kept) and then ends at the first zero character: after a confirmed choice it holds the
/// display name even when the path could not be obtained.
bool BrowseForFolder(std::string& path, HWND owner, const char* title, UINT extraFlags = 0);

/// Sets the text of a window without its own text handler and without painting it: a visible
/// window is hidden by its style bit for the change and given back its style afterwards.
void SetTextNoRedraw(HWND window, const char* text);

/// The index of the first item whose data equals value, or -1. With select set, that item
/// becomes the selection, or the selection is cleared when no item matches. -1 for a null box.
int SelectComboItemByData(CComboBox* combo, std::uintptr_t value, bool select);

/// The same for a list box.
int SelectListItemByData(CListBox* list, std::uintptr_t value, bool select);

/// The first child of parent (the top-level items when parent is null), in order, whose label
/// equals text ignoring letter case; only that one level is searched. Null when none matches or
/// text or tree is null.
HTREEITEM FindTreeItem(const char* text, CTreeCtrl* tree, HTREEITEM parent);

class CDocument;
class CView;
struct CRuntimeClass;

/// The document of the active view of the main window's active child frame. This program's main
/// window is never a multiple-document frame, so the answer is always null.
CDocument* GetMdiActiveDocument();

/// The active view of the main window's active child frame; always null, as above.
CView* GetMdiActiveView();

/// The first view of GetMdiActiveDocument() of the class or one derived from it; always null,
/// since there is no active document.
CView* FindMdiViewOfClass(const CRuntimeClass* viewClass);
