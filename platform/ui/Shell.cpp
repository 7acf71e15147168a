// The folder browser over the backend, with host folders named by the drive table.
#include "platform/ui/Shell.h"

#include "platform/drives.h"
#include "platform/ui/Backend.h"

#include <cstring>
#include <string>

// Turns the backend's answer to a folder choice into a heap item that the caller passes on for its
// path and then frees. A path starting with '/' is a host path and is translated to a DOS path;
// others are copied as they are. The browser must run first, since it creates the items.
struct ITEMIDLIST {
    bool hasPath = false;
    std::string path;
};

namespace {

/// Copies text into a MAX_PATH buffer, cutting what does not fit.
void CopyBounded(char* buffer, const std::string& text) {
    // One place is kept for the terminator.
    size_t count = std::min<size_t>(text.size(), MAX_PATH - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

} // namespace

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
    if (info == nullptr) {
        return nullptr;
    }
    ui::tcBrowseResult result = ui::GetBackend().BrowseForFolder(
        info->hwndOwner, info->lpszTitle != nullptr ? info->lpszTitle : "", info->ulFlags);
    if (!result.chosen) {
        return nullptr;
    }
    if (info->pszDisplayName != nullptr) {
        CopyBounded(info->pszDisplayName, result.displayName);
    }
    return new ITEMIDLIST{result.hasPath, result.path};
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, char* path) {
    if (path == nullptr) {
        return FALSE;
    }
    if (item == nullptr || !item->hasPath || item->path.empty()) {
        return FALSE;
    }
    if (item->path.front() == '/') {
        // Translated into a local buffer first, so a failure leaves the caller's path untouched.
        char dos[MAX_PATH];
        if (drives::HostToDosPath(item->path.c_str(), dos, sizeof dos) != 0) {
            return FALSE;
        }
        CopyBounded(path, dos);
        return TRUE;
    }
    // Refused rather than cut, because a shortened path would name a different folder.
    if (item->path.size() >= MAX_PATH) {
        return FALSE;
    }
    CopyBounded(path, item->path);
    return TRUE;
}

void CoTaskMemFree(void* memory) {
    // Accepts just items from SHBrowseForFolderA, as the cast fixes the type.
    delete static_cast<ITEMIDLIST*>(memory);
}
