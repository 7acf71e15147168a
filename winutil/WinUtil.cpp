// The folder browser and the control helpers over the window layer.
#include "winutil/WinUtil.h"

#include "platform/crt.h"
#include "platform/ui/Shell.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

/// Room of the string form's buffer, as the buffer form needs it plus one.
constexpr size_t STRING_BROWSE_ROOM = 261;

// Shared search behind the combo box and list box helpers. It stops at the first match, so with
// duplicate data the lowest index wins.
template <class List> int SelectItemByData(List* list, std::uintptr_t value, bool select) {
    if (list == nullptr) {
        return -1;
    }
    int found = -1;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (list->GetItemData(i) == value) {
            found = i;
            break;
        }
    }
    if (select) {
        // found is still -1 when nothing matched, and SetCurSel(-1) clears the selection.
        list->SetCurSel(found);
    }
    return found;
}

} // namespace

bool BrowseForFolder(char* path, HWND owner, const char* title, UINT extraFlags) {
    BROWSEINFOA info;
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = path;
    info.lpszTitle = title != nullptr ? title : BROWSE_DEFAULT_TITLE;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | extraFlags;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (item == nullptr) {
        return false;
    }
    bool found = SHGetPathFromIDListA(item, path) != FALSE;
    // The shell allocates the item list and the caller must free it, whether or not a path was
    // obtained from it.
    CoTaskMemFree(item);
    return found;
}

bool BrowseForFolder(std::string& path, HWND owner, const char* title, UINT extraFlags) {
    // Takes the larger of the two sizes, so a longer text still fits with its terminator: 300
    // characters give a buffer of 301. The zero fill terminates the copied text.
    std::vector<char> buffer(std::max(STRING_BROWSE_ROOM, path.size() + 1), '\0');
    std::memcpy(buffer.data(), path.data(), path.size());
    bool found = BrowseForFolder(buffer.data(), owner, title, extraFlags);
    path.assign(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
    return found;
}

void SetTextNoRedraw(HWND window, const char* text) {
    CWnd* object = CWnd::FromHandle(window);
    if (object == nullptr) {
        return;
    }
    LPARAM textParam = reinterpret_cast<LPARAM>(text != nullptr ? text : "");
    DWORD style = object->GetStyle();
    // A hidden window paints nothing, so its style can be left alone.
    if ((style & WS_VISIBLE) == 0) {
        // The qualified call goes straight to the base class and so bypasses an override in the
        // window's own class.
        object->CWnd::DefWindowProc(WM_SETTEXT, 0, textParam);
        return;
    }
    object->ModifyStyle(WS_VISIBLE, 0);
    object->CWnd::DefWindowProc(WM_SETTEXT, 0, textParam);
    // Removes every style bit and adds the saved ones, which restores the exact style, WS_VISIBLE
    // included, even if the text change altered other bits.
    object->ModifyStyle(~DWORD{0}, style);
}

int SelectComboItemByData(CComboBox* combo, std::uintptr_t value, bool select) {
    return SelectItemByData(combo, value, select);
}

int SelectListItemByData(CListBox* list, std::uintptr_t value, bool select) {
    return SelectItemByData(list, value, select);
}

HTREEITEM FindTreeItem(const char* text, CTreeCtrl* tree, HTREEITEM parent) {
    if (text == nullptr || tree == nullptr) {
        return nullptr;
    }
    HTREEITEM item = parent != nullptr ? tree->GetChildItem(parent) : tree->GetRootItem();
    for (; item != nullptr; item = tree->GetNextSiblingItem(item)) {
        if (crt::mbsicmp(tree->GetItemText(item).c_str(), text) == 0) {
            return item;
        }
    }
    return nullptr;
}

CDocument* GetMdiActiveDocument() {
    return nullptr;
}

CView* GetMdiActiveView() {
    return nullptr;
}

CView* FindMdiViewOfClass(const CRuntimeClass*) {
    return nullptr;
}
