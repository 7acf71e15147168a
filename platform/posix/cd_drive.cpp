// Drives of the table whose root is a CD image file: which paths lie on one, and the file
// operations served from the image.
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace cdimage {
namespace {

struct tcOpened {
    std::unique_ptr<tcImage> image; ///< null for a root that is no image, or a bad one
    std::string error;              ///< why a bad image could not be opened
};

std::mutex& RootsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Every root asked about, kept for the process's life: a drive's image stays open while any
// stream over it may be.
std::map<std::string, tcOpened>& Roots() {
    static std::map<std::string, tcOpened> roots;
    return roots;
}

// The names of hostPath below root ("" for the root itself), split at '/'.
std::vector<std::string> NamesBelow(const std::string& hostPath, std::size_t rootSize) {
    std::vector<std::string> names;
    std::size_t pos = rootSize;
    while (pos < hostPath.size()) {
        while (pos < hostPath.size() && hostPath[pos] == '/')
            ++pos;
        const std::size_t end = std::min(hostPath.find('/', pos), hostPath.size());
        if (end > pos)
            names.push_back(hostPath.substr(pos, end - pos));
        pos = end;
    }
    return names;
}

} // namespace

tcImage* ImageForRoot(const std::string& hostRoot, std::string* error) {
    std::lock_guard<std::mutex> lock(RootsMutex());
    auto [at, added] = Roots().try_emplace(hostRoot);
    tcOpened& opened = at->second;
    if (added) {
        struct stat info;
        if (::stat(hostRoot.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            opened.image = tcImage::Open(hostRoot, opened.error);
    }
    if (error)
        *error = opened.error;
    return opened.image.get();
}

bool OnImage(const std::string& hostPath, tcImage** image, std::vector<std::string>* components) {
    if (hostPath.empty() || hostPath[0] != '/')
        return false;
    const drives::tcDriveTable& table = host::Table();
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const drives::tcDrive* drive = table.Find(letter);
        if (!drive || drive->root == "/")
            continue;
        const std::string& root = drive->root;
        const bool covers = hostPath.compare(0, root.size(), root) == 0 &&
                            (hostPath.size() == root.size() || hostPath[root.size()] == '/');
        if (!covers)
            continue;
        tcImage* found = ImageForRoot(root);
        if (!found)
            continue;
        if (image)
            *image = found;
        if (components)
            *components = NamesBelow(hostPath, root.size());
        return true;
    }
    return false;
}

FILE* OpenOnImage(const std::string& hostPath, bool write) {
    tcImage* image = nullptr;
    std::vector<std::string> names;
    if (!OnImage(hostPath, &image, &names)) {
        errno = ENOENT;
        return nullptr;
    }
    if (write) {
        errno = EROFS;
        return nullptr;
    }
    std::string error;
    return image->OpenStream(names, error);
}

int StatOnImage(const std::string& hostPath, tcEntry& out) {
    tcImage* image = nullptr;
    std::vector<std::string> names;
    if (!OnImage(hostPath, &image, &names))
        return ENOENT;
    std::string error;
    return image->Stat(names, out, error);
}

} // namespace cdimage
