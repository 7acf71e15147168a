// Drives of the table whose root is a CD image file: which paths lie on one, and the file
// operations served from the image.
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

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

int ListOnImage(const std::string& hostPath, std::vector<crt::finddata_t>& out) {
    tcImage* image = nullptr;
    std::vector<std::string> names;
    if (!OnImage(hostPath, &image, &names))
        return ENOENT;
    std::vector<tcEntry> entries;
    std::string error;
    if (const int failure = image->List(names, entries, error))
        return failure;
    out.clear();
    out.reserve(entries.size() + 2);
    const auto add = [&out](const std::string& name, bool directory, std::uint64_t size,
                            std::int64_t time) {
        if (name.size() >= sizeof(crt::finddata_t::name))
            return;
        crt::finddata_t& data = out.emplace_back();
        std::memcpy(data.name, name.c_str(), name.size() + 1);
        data.attrib = crt::A_RDONLY | (directory ? crt::A_SUBDIR : 0);
        data.size = directory ? 0 : size;
        data.time_access = data.time_write = time;
    };
    add(".", true, 0, 0);
    add("..", true, 0, 0);
    for (const tcEntry& entry : entries)
        add(entry.name, entry.directory, entry.size, entry.time);
    return 0;
}

} // namespace cdimage

namespace drives {

namespace {

/// Where the link at path points, as written; empty when it cannot be read.
std::string LinkTarget(const char* path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path, target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

} // namespace

// A drive or --cd names an image by the path the user gave, link or not; the image's own words
// say what is wrong with what is there (or is not), so that no caller falls back to a message
// about host directories.
std::string CdImageFault(const char* hostPath) {
    if (!hostPath || *hostPath == '\0')
        return {};
    const std::string given(hostPath);
    struct stat info;
    if (::stat(hostPath, &info) != 0) {
        const int missing = errno;
        struct stat link;
        if (::lstat(hostPath, &link) == 0 && S_ISLNK(link.st_mode))
            return given + ": a link to '" + LinkTarget(hostPath) + "', which cannot be opened (" +
                   std::strerror(missing) + ")";
        if (cdimage::HasImageEnding(given))
            return given + ": " + std::strerror(missing);
        return {};
    }
    if (S_ISDIR(info.st_mode))
        return {};
    if (!S_ISREG(info.st_mode))
        return given + ": not an image file (not a regular file)";
    char resolved[PATH_MAX];
    if (!::realpath(hostPath, resolved))
        return given + ": " + std::strerror(errno);
    std::string error;
    cdimage::ImageForRoot(resolved, &error);
    return error;
}

} // namespace drives
