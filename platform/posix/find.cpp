// Directory searches with DOS wildcards: findfirst, findnext, findclose.
#include "platform/crt.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace crt {
namespace {

// Lists directories for DOS-style searches, on the host or on a CD image. findfirst splits the
// pattern, opens the directory and stores a search under a new handle; findnext continues it
// through NextMatch, and findclose drops it. Host entries are read one at a time, while an image's
// directory is listed in full at the start.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// '*' matches any run of characters and '?' any one, letters compared without case.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
    // Only the latest '*' is remembered; on a mismatch it takes one more character and matching
    // resumes behind it. With "*.EXE" and "a.b.exe", the first dot matches, "b" fails against "E",
    // and the star grows to "a.b" before the rest fits.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// As on DOS, a pattern ending in ".*" also matches names without any dot ("*.*" is everything).
bool MatchDosPattern(std::string_view pattern, std::string_view name) {
    if (MatchWildcard(pattern, name))
        return true;
    // "SETUP.*" is tried again as "SETUP", so it finds a file named "setup".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return MatchWildcard(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// A search has either an open stream or the entries of an image; a null stream marks the second
// kind. Destroying it closes the stream.
struct tcSearch {
    DIR* stream = nullptr;
    std::vector<finddata_t> imageEntries; ///< a directory on a CD image, read whole
    std::size_t nextImageEntry = 0;
    std::string directory;
    std::string pattern;
    ~tcSearch() {
        if (stream)
            ::closedir(stream);
    }
};

std::map<std::intptr_t, std::unique_ptr<tcSearch>>& Searches() {
    static std::map<std::intptr_t, std::unique_ptr<tcSearch>> searches;
    return searches;
}

void FillEntry(const tcSearch& search, const char* name, finddata_t& data) {
    data = finddata_t{};
    // The structure was zeroed just before, so copying at most size - 1 characters leaves the name
    // terminated.
    std::strncpy(data.name, name, sizeof data.name - 1);
    // Relative to the open directory: the kernel need not walk the directory's path again.
    const int dir = ::dirfd(search.stream);
    struct stat info;
    const bool followed = ::fstatat(dir, name, &info, 0) == 0;
    // A link to nothing is listed as the file it would be, so that opening it fails.
    if (!followed && ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // The device bit needs a followed entry; otherwise a link to nothing, which is no regular file
    // either, would be listed as a device.
    if (S_ISDIR(info.st_mode))
        data.attrib |= A_SUBDIR;
    else if (followed && !S_ISREG(info.st_mode))
        data.attrib |= A_DEVICE;
    if ((info.st_mode & S_IWUSR) == 0)
        data.attrib |= A_RDONLY;
    data.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    data.time_access = info.st_atime;
    data.time_write = info.st_mtime;
}

// The next entry of the search that matches its pattern; names that cannot fit the entry's
// buffer are passed over.
bool NextMatch(tcSearch& search, finddata_t& data) {
    while (!search.stream && search.nextImageEntry < search.imageEntries.size()) {
        // The index advances before the test, so the next call resumes behind this entry whether
        // it matched or not.
        const finddata_t& entry = search.imageEntries[search.nextImageEntry++];
        if (MatchDosPattern(search.pattern, entry.name)) {
            data = entry;
            return true;
        }
    }
    if (!search.stream)
        return false;
    while (const dirent* entry = ::readdir(search.stream)) {
        if (std::strlen(entry->d_name) >= sizeof data.name)
            continue;
        // readdir also reports "." and "..", which are listed like other names when the pattern
        // fits, as "*.*" does.
        if (MatchDosPattern(search.pattern, entry->d_name)) {
            FillEntry(search, entry->d_name, data);
            return true;
        }
    }
    return false;
}

} // namespace

std::intptr_t findfirst(const char* pattern, finddata_t* data) {
    if (!pattern || !data) {
        errno = EINVAL;
        return -1;
    }
    const std::string_view text = pattern;
    const std::size_t cut = text.find_last_of("\\/");
    std::string directory;
    std::string namePattern;
    // The separator stays with the directory, so "\*.*" searches "\" and not an empty path.
    // "D:*.SAV" has none and splits after the colon into "D:" and "*.SAV".
    if (cut != std::string_view::npos) {
        directory = std::string(text.substr(0, cut + 1));
        namePattern = std::string(text.substr(cut + 1));
    } else if (text.size() >= 2 && text[1] == ':') {
        directory = std::string(text.substr(0, 2));
        namePattern = std::string(text.substr(2));
    } else {
        directory = ".";
        namePattern = std::string(text);
    }
    host::tcResolved resolved;
    if (const int error = host::Resolve(directory.c_str(), resolved)) {
        errno = error;
        return -1;
    }
    auto search = std::make_unique<tcSearch>();
    search->directory = resolved.host;
    search->pattern = namePattern;
    if (cdimage::OnImage(search->directory)) {
        if (const int error = cdimage::ListOnImage(search->directory, search->imageEntries)) {
            errno = error;
            return -1;
        }
    } else if (!(search->stream = ::opendir(search->directory.c_str()))) {
        // opendir has already set errno.
        return -1;
    }
    // Returning here destroys the search and closes its stream, so a failed findfirst leaves no
    // handle to close.
    if (namePattern.empty() || !NextMatch(*search, *data)) {
        errno = ENOENT;
        return -1;
    }
    static std::intptr_t lastHandle = 0;
    const std::intptr_t handle = ++lastHandle;
    Searches()[handle] = std::move(search);
    return handle;
}

int findnext(std::intptr_t handle, finddata_t* data) {
    const auto found = Searches().find(handle);
    if (found == Searches().end() || !data) {
        errno = EINVAL;
        return -1;
    }
    // Running out of matches does not end the search; its handle stays valid until findclose.
    if (!NextMatch(*found->second, *data)) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int findclose(std::intptr_t handle) {
    // Erasing the entry runs the destructor of tcSearch, and a second close of the same handle
    // finds nothing and gives EINVAL.
    if (Searches().erase(handle) == 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

} // namespace crt
